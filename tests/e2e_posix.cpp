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
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

namespace {
/// The whole of an output file. pread: a running program shares the file's offset.
std::string slurp(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t got;
    // Reading with read() would move the offset the program writes at, and its next output would
    // land in the wrong place. For a live program the result is a snapshot up to the present end.
    for (off_t at = 0; (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}
} // namespace

// The parent prepares the output files, the child arranges its own streams, environment, limits
// and user before exec, and the parent then waits and collects. The child has no way to throw to
// the test, so failed setup steps that are checked appear as exit code 126, and a failed chdir or
// exec as 127.
RunResult Board::run(std::string_view program, const RunOptions& options) const {
    std::string exe = program_path(program, options.test_copy || m_test_copy).string();
    if (options.drop_to_uid != 0) {
        // The build tree may sit below a directory the other user cannot enter (a clone in a
        // mktemp -d directory): run a copy from the board, which everyone can reach.
        fs::path copy = root / "programs" / program;
        fs::create_directories(copy.parent_path());
        fs::permissions(copy.parent_path(), fs::perms::all, fs::perm_options::add);
        // Overwriting on each run keeps a test copy and a normal build of the same name from being
        // mistaken for each other.
        fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        exe = copy.string();
    }
    // Files rather than pipes: a program with much output cannot block on a full pipe while the
    // parent is only waiting for it.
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
        // Later settings win: the drive, then the board's fixtures, then the caller's own
        // variables.
        setenv("BBS_DRIVE_C", drive.c_str(), 1);
        for (const auto& [key, value] : m_env)
            setenv(key.c_str(), value.c_str(), 1);
        for (const auto& [key, value] : options.env) {
            if (value.empty())
                unsetenv(key.c_str());
            else
                setenv(key.c_str(), value.c_str(), 1);
        }
        // Reading standard input meets end of file at once, so a program that asks for input does
        // not wait on the terminal of the test run.
        int null_fd = ::open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        if (!options.stdout_file.empty())
            out_fd = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(options.stdout_tty ? slave : out_fd, 1);
        // This replaces the standard output set just above. With the reading end closed, a write
        // raises SIGPIPE, or fails with EPIPE if the program ignores the signal. The default is
        // restored because an ignored signal stays ignored across exec.
        if (options.stdout_unread_pipe) {
            int ends[2];
            if (pipe(ends) != 0)
                _exit(126);
            close(ends[0]);
            dup2(ends[1], 1);
            close(ends[1]);
            std::signal(SIGPIPE, SIG_DFL);
        }
        dup2(err_fd, 2);
        // Must follow the redirections, as a dup2 would open the stream again.
        for (int stream : options.closed_streams)
            close(stream);
        // Limits survive exec and so bind the program itself. This one also covers captured
        // output, which goes to ordinary files.
        if (options.file_size_limit != 0) {
            std::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it: the program must ignore it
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
        // The uid goes last: once it is changed, the process lacks the privilege to change its
        // groups. Supplementary groups are dropped because they could still grant access that the
        // test expects to be refused.
        if (options.drop_to_uid != 0) {
            if (setgroups(0, nullptr) != 0 || setgid(options.drop_to_uid) != 0 ||
                setuid(options.drop_to_uid) != 0)
                _exit(126);
        }
        // These pointers refer into `exe` and `args`, so neither string storage may change before
        // execv.
        std::vector<char*> argv;
        argv.push_back(exe.data());
        std::vector<std::string> args = options.args;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    RunResult result;
    if (options.stdout_tty) {
        // While the parent holds the slave side open, reading the master would never end. The
        // output is drained before waiting, or a program could block on a full terminal buffer.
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
                // Reaps the killed child and fills in the status and usage read below.
                wait4(pid, &status, 0, &usage);
                break;
            }
            sched_yield();
        }
    } else {
        wait4(pid, &status, 0, &usage);
    }
    result.max_rss_kb = usage.ru_maxrss;
    // Exit code 3 stays 3; death by SIGKILL, signal 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child's change of out_fd does not reach the parent, so output sent to a chosen file or
    // an unread pipe leaves this text empty.
    if (!options.stdout_tty)
        result.out = slurp(out_fd);
    result.err = slurp(err_fd);
    std::fclose(out_file);
    std::fclose(err_file);
    return result;
}

struct Started::Process {
    // A pid of -1 after the start means killed at a deadline; exit_code stays negative until a
    // normal or signalled end has been collected.
    pid_t pid = -1;
    int exit_code = -1;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
};

Started::Started(const Board& board, std::string_view program, std::vector<std::string> args)
    : m_process(std::make_unique<Process>()) {
    if (!m_process->out || !m_process->err)
        throw std::runtime_error("cannot make the output files of a run");
    std::string exe = program_path(program).string();
    m_process->pid = fork();
    if (m_process->pid == 0) {
        if (chdir(board.work.c_str()) != 0)
            _exit(127);
        setenv("BBS_DRIVE_C", board.drive.c_str(), 1);
        dup2(fileno(m_process->out), 1);
        dup2(fileno(m_process->err), 2);
        std::vector<char*> argv{exe.data()};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
}

Started::~Started() {
    // Only a child not yet reaped is signalled, since the system may give a reaped pid to another
    // process.
    if (m_process->pid > 0 && m_process->exit_code < 0) {
        kill(m_process->pid, SIGKILL);
        waitpid(m_process->pid, nullptr, 0);
    }
    std::fclose(m_process->out);
    std::fclose(m_process->err);
}

std::string Started::out() const {
    return slurp(fileno(m_process->out));
}

std::string Started::err() const {
    return slurp(fileno(m_process->err));
}

int Started::wait(std::chrono::steady_clock::time_point deadline) {
    if (m_process->pid < 0)
        return -1; // killed at an earlier deadline
    while (m_process->exit_code < 0) {
        int status = 0;
        // Polled before the deadline is looked at, so a program that has already ended gives its
        // code even when the deadline is past.
        pid_t done = waitpid(m_process->pid, &status, WNOHANG);
        if (done == m_process->pid) {
            m_process->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(m_process->pid, SIGKILL);
            waitpid(m_process->pid, nullptr, 0);
            // Tells the destructor that there is nothing left to kill.
            m_process->pid = -1;
            return -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return m_process->exit_code;
}

// Only root can switch users; for others the 0 means "keep the current user" in RunOptions.
unsigned unprivileged_uid() {
    return geteuid() == 0 ? 65534 : 0;
}

} // namespace e2e
