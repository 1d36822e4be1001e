#pragma once
// A fresh temporary working directory for a test, entered in SetUp and removed in TearDown.

#include "test_host.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        m_dir = test_host::make_temp_dir("signupkit-unit");
        std::filesystem::current_path(m_dir);
        std::filesystem::create_directory(m_dir / "hostsys");
        set_test_env("BBS_DRIVE_C", m_dir.string());
    }
    void TearDown() override {
        std::filesystem::current_path(m_old);
        std::filesystem::remove_all(m_dir);
        for (const std::string& name : m_env)
            test_host::set_env(name, "");
    }
    /// Sets a variable of the environment until the end of the test (no name: nothing).
    void set_test_env(const std::string& name, const std::string& value) {
        if (name.empty())
            return;
        test_host::set_env(name, value);
        m_env.push_back(name);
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
    std::vector<std::string> m_env;
};
