#pragma once
// A fresh temporary working directory for a test, entered in SetUp and removed in TearDown.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "signupkit-unit-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        std::filesystem::current_path(m_dir);
        std::filesystem::create_directory(m_dir / "hostsys");
        setenv("BBS_DRIVE_C", m_dir.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::current_path(m_old);
        std::filesystem::remove_all(m_dir);
        unsetenv("BBS_DRIVE_C");
    }

public:
    static void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

protected:
    std::filesystem::path m_dir, m_old;
};
