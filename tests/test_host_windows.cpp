#include "test_host.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <windows.h>

namespace fs = std::filesystem;

namespace test_host {

fs::path make_temp_dir(const std::string& prefix) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path dir = fs::temp_directory_path() /
                       (prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(GetTickCount64()) + "-" + std::to_string(++counter));
        if (CreateDirectoryW(dir.c_str(), nullptr))
            return dir;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

void set_env(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str()); // an empty value removes it
}

std::pair<std::string, std::string> make_full_disk_file(const fs::path& path) {
    std::ofstream(path, std::ios::binary);
    return {"SIGNUPKIT_TEST_DISK_FULL", path.filename().string()};
}

void make_second_name(const fs::path& target, const fs::path& link) {
    fs::path full_target = target.is_absolute() ? target : link.parent_path() / target;
    fs::create_hard_link(full_target, link);
}

bool has_pseudo_terminal() {
    return false; // a console cannot be given to a program under test, nor read back
}

bool has_file_size_limit() {
    return false;
}

} // namespace test_host
