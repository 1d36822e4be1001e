// The POSIX side of the end-to-end helpers: scratch directories and running a program with
// fork and exec.

#include "e2e.h"

#include "test_host.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

Board::Board() {
    root = test_host::make_temp_dir("signupkit");
    drive = root / "drive";
    hostsys = drive / "hostsys";
    work = root / "work";
    fs::create_directories(hostsys);
    fs::create_directories(work);
    fs::permissions(root, fs::perms::all, fs::perm_options::add);
    fs::permissions(drive, fs::perms::all, fs::perm_options::add);
    fs::permissions(hostsys, fs::perms::all, fs::perm_options::add);
    fs::permissions(work, fs::perms::all, fs::perm_options::add);
}

namespace {
std::string slurp(int fd) {
    std::string text;
    char buffer[65536];
    lseek(fd, 0, SEEK_SET);
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}
} // namespace

RunResult Board::run(std::string_view program, const RunOptions& options) const {
    std::string exe = program_path(program).string();
    if (options.drop_to_uid != 0) {
        // The build tree may sit below a directory the other user cannot enter (a clone in a
        // mktemp -d directory): run a copy from the board, which everyone can reach.
        fs::path copy = root / "programs" / program;
        fs::create_directories(copy.parent_path());
        fs::permissions(copy.parent_path(), fs::perms::all, fs::perm_options::add);
        fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        exe = copy.string();
    }
    FILE* out_file = std::tmpfile();
    FILE* err_file = std::tmpfile();
    int out_fd = fileno(out_file), err_fd = fileno(err_file);
    int master = -1, slave = -1;
    if (options.stdout_tty && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0)
            _exit(127);
        setenv("BBS_DRIVE_C", drive.c_str(), 1);
        for (const auto& [key, value] : m_env)
            setenv(key.c_str(), value.c_str(), 1);
        for (const auto& [key, value] : options.env) {
            if (value.empty())
                unsetenv(key.c_str());
            else
                setenv(key.c_str(), value.c_str(), 1);
        }
        int null_fd = ::open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        if (!options.stdout_file.empty())
            out_fd = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(options.stdout_tty ? slave : out_fd, 1);
        dup2(err_fd, 2);
        if (options.file_size_limit != 0) {
            std::signal(SIGXFSZ, SIG_IGN); // kept across exec: the write fails instead
            struct rlimit limit {
                options.file_size_limit, options.file_size_limit
            };
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        if (options.address_space_limit != 0) {
            struct rlimit limit {
                options.address_space_limit, options.address_space_limit
            };
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(126);
        }
        if (options.drop_to_uid != 0) {
            if (setgroups(0, nullptr) != 0 || setgid(options.drop_to_uid) != 0 ||
                setuid(options.drop_to_uid) != 0)
                _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(exe.data());
        std::vector<std::string> args = options.args;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    if (options.stdout_tty) {
        close(slave);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(master, buffer, sizeof buffer)) > 0)
            result.out.append(buffer, static_cast<std::size_t>(got));
        close(master);
    }
    int status = 0;
    struct rusage usage {};
    if (options.kill_when) {
        // Busy polling: the programs are fast, and the kill should land early in the run.
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            if (options.kill_when()) {
                kill(pid, SIGKILL);
                result.killed = true;
                wait4(pid, &status, 0, &usage);
                break;
            }
            sched_yield();
        }
    } else {
        wait4(pid, &status, 0, &usage);
    }
    result.max_rss_kb = usage.ru_maxrss;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!options.stdout_tty)
        result.out = slurp(out_fd);
    result.err = slurp(err_fd);
    std::fclose(out_file);
    std::fclose(err_file);
    return result;
}

unsigned unprivileged_uid() {
    return geteuid() == 0 ? 65534 : 0;
}

} // namespace e2e
