// The Windows side of the end-to-end helpers: scratch directories and running a program with
// CreateProcess.

#include "e2e.h"

#include "host_file.h"
#include "host_text_windows.h"
#include "test_host.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

namespace fs = std::filesystem;

namespace e2e {

namespace {
/// One argument of a command line, quoted as the C runtime's parser reads it back.
std::wstring command_argument(const std::wstring& argument) {
    // An empty argument has to be quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    // Backslashes are literal unless a quote follows them, so a run of them is held back until the
    // next character is known.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two that read back as one, and one that
        // escapes the quote. Before other characters the run is copied unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Doubled so that the closing quote is not taken as escaped: the argument `a b\` ends in two
    // backslashes and then the quote.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

/// Arguments and the environment are UTF-8 in the tests, as in the programs.
std::wstring wide(const std::string& text) {
    return signupkit::widen(text);
}

/// The environment block of this process with `changes` made (an empty value removes).
std::wstring environment_with(const std::map<std::wstring, std::wstring>& changes) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a row of NUL-terminated strings ended by an empty one.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        std::size_t equals = entry.find(L'=', 1); // "=C:=C:\\..." entries start with '='
        if (equals != std::wstring::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : changes) {
        // Names are matched without regard to case, as Windows does.
        for (auto it = variables.begin(); it != variables.end();)
            it = _wcsicmp(it->first.c_str(), name.c_str()) == 0 ? variables.erase(it)
                                                                : std::next(it);
        if (!value.empty())
            variables[name] = value;
    }
    std::wstring out;
    for (const auto& [name, value] : variables)
        out += name + L"=" + value + L'\0';
    return out + L'\0';
}

HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
    // The program can use these handles as its standard streams only if they are inheritable.
    // Sharing for reading and writing lets file_text open an output file while the program still
    // writes to it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path.string() + ": " +
                                 signupkit::host_error_text(static_cast<int>(GetLastError())));
    return handle;
}

// A file that cannot be opened reads as empty text, so callers see no difference from a program
// that wrote nothing.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Starts `exe` in `work_dir` with `command`, `environment` and the standard handles given,
/// which it closes; the run's thread handle is closed too. `err_path` is the file of `err`.
HANDLE start_program(const std::wstring& exe, const std::wstring& command, std::wstring environment,
                     const fs::path& work_dir, HANDLE in, HANDLE out, HANDLE err,
                     const fs::path& err_path) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring dir = work_dir.wstring();
    // Under Wine a new process now and then dies while it is being set up, before any code of
    // the program has run, and CreateProcess fails with ERROR_INTERNAL_ERROR (about once in ten
    // runs of the suite on a loaded machine). Nothing has happened then: it is started again.
    constexpr int attempts = 3;
    DWORD error = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::wstring line = command; // CreateProcessW may write into the command line
        if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT, environment.data(), dir.c_str(), &startup,
                           &process)) {
            // Clears the error of an earlier attempt; otherwise a start that worked on the second
            // try would be reported as failed below.
            error = 0;
            break;
        }
        error = GetLastError();
        // Only the passing error is worth another try; others end the loop at once and are
        // reported.
        if (error != ERROR_INTERNAL_ERROR)
            break;
        // The pause grows, 10 ms after the first failure and 20 ms after the second.
        Sleep(10 * attempt);
    }
    // The program has its own copies by now. Ours must go on success and failure alike: later
    // programs would inherit them, and since they do not share deletion, the output files could
    // not be removed while they are open.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (error != 0) {
        std::string said = file_text(err_path); // what a process that died starting may have said
        throw std::runtime_error("CreateProcess failed for " + fs::path(exe).string() + ": " +
                                 signupkit::host_error_text(static_cast<int>(error)) +
                                 " (system error " + std::to_string(error) + ")" +
                                 (said.empty() ? "" : "; it wrote: " + said));
    }
    CloseHandle(process.hThread);
    // The caller owns this handle and has to close it.
    return process.hProcess;
}
} // namespace

RunResult Board::run(std::string_view program, const RunOptions& options) const {
    // Options this host cannot honour are refused rather than ignored, since a test could
    // otherwise pass without the condition it asks for ever having applied.
    if (options.stdout_tty)
        throw std::runtime_error("no terminal to give a program on this host");
    if (options.drop_to_uid != 0)
        throw std::runtime_error("no other user to run as on this host");
    if (!options.stdout_file.empty())
        throw std::runtime_error("no standard output to a chosen file on this host");
    if (options.stdout_unread_pipe)
        throw std::runtime_error("no unread pipe for standard output on this host");
    if (!options.closed_streams.empty())
        throw std::runtime_error("no closed standard streams on this host");
    if (options.address_space_limit != 0)
        throw std::runtime_error("no address-space limit to set on this host");
    if (options.file_size_limit != 0)
        throw std::runtime_error("no file size limit on this host");
    std::wstring exe = program_path(program, options.test_copy || m_test_copy).wstring();
    // The program's path is also the first argument, as C programs expect in argv[0].
    std::wstring command = command_argument(exe);
    for (const std::string& argument : options.args)
        command += L" " + command_argument(wide(argument));

    std::map<std::wstring, std::wstring> changes;
    // Later assignments replace earlier ones of the same name, so the caller's variables win over
    // the fixtures and those over the drive. Empty values are passed on, and environment_with
    // turns them into removals.
    changes[L"BBS_DRIVE_C"] = drive.wstring();
    for (const auto& [key, value] : m_env)
        changes[wide(key)] = wide(value);
    for (const auto& [key, value] : options.env)
        changes[wide(key)] = wide(value);
    std::wstring environment = environment_with(changes);

    fs::path out_path = root / ("stdout-" + std::to_string(GetTickCount64()));
    fs::path err_path = out_path;
    err_path += ".err";
    HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    // The NUL device gives end of file at once, so a program that reads its input does not wait.
    HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);

    HANDLE process = start_program(exe, command, environment, work, in, out, err, err_path);

    RunResult result;
    if (options.kill_when) {
        // A timeout of zero only asks whether the program has ended, so kill_when is polled as
        // often as the scheduler allows and can strike early in a short run.
        while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            if (options.kill_when()) {
                // The same code that the POSIX side reports for SIGKILL (128 + 9), so tests can
                // expect one value on both hosts.
                TerminateProcess(process, 137);
                result.killed = true;
                break;
            }
            Sleep(0);
        }
    }
    // Needed after a kill as well, because TerminateProcess returns before the process is gone.
    // The exit code and the output files are final only after this wait.
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    result.exit_code = static_cast<int>(code);
    // The counters stay available after the program ends, but only while the handle is open. They
    // are in bytes: a peak of 5242880 gives 5120 KiB.
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process, &memory, sizeof memory))
        result.max_rss_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    CloseHandle(process);
    result.out = file_text(out_path);
    result.err = file_text(err_path);
    // A file that cannot be deleted now is no failure of the run; the board's destructor tries
    // again with the whole tree.
    std::error_code ignored;
    fs::remove(out_path, ignored);
    fs::remove(err_path, ignored);
    return result;
}

// The handle is held until destruction, which keeps the process queryable after it ends. The
// output files lie under the board's root and are removed with it, so the board has to outlive
// this object.
struct Started::Process {
    HANDLE handle = nullptr;
    fs::path out, err;
    int exit_code = -1;
};

Started::Started(const Board& board, std::string_view program, std::vector<std::string> args)
    : m_process(std::make_unique<Process>()) {
    // Shared by all boards and never reset, so each started program gets its own pair of files,
    // run-1.out and run-1.err being the first.
    static int serial = 0;
    fs::path base = board.root / ("run-" + std::to_string(++serial));
    m_process->out = base.string() + ".out";
    m_process->err = base.string() + ".err";
    std::wstring exe = program_path(program).wstring();
    std::wstring command = command_argument(exe);
    for (const std::string& argument : args)
        command += L" " + command_argument(wide(argument));
    HANDLE out = inheritable_file(m_process->out, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(m_process->err, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    // Only the drive variable is changed; the fixtures a board keeps for run() are not passed
    // here.
    m_process->handle =
        start_program(exe, command, environment_with({{L"BBS_DRIVE_C", board.drive.wstring()}}),
                      board.work, in, out, err, m_process->err);
}

Started::~Started() {
    if (m_process->exit_code < 0) {
        TerminateProcess(m_process->handle, 137);
        // Waiting lets the system close the program's files and leave its working directory, which
        // could otherwise block the removal of the board.
        WaitForSingleObject(m_process->handle, INFINITE);
    }
    CloseHandle(m_process->handle);
}

std::string Started::out() const {
    return file_text(m_process->out);
}

std::string Started::err() const {
    return file_text(m_process->err);
}

int Started::wait(std::chrono::steady_clock::time_point deadline) {
    if (m_process->exit_code >= 0)
        return m_process->exit_code;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already past would be negative and turn into a huge unsigned wait. With 0 the
    // call just checks, so a program that has ended still gives its exit code.
    DWORD ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (WaitForSingleObject(m_process->handle, ms) != WAIT_OBJECT_0) {
        TerminateProcess(m_process->handle, 137);
        WaitForSingleObject(m_process->handle, INFINITE);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process->handle, &code);
    // Kept so that later calls return it at once and the destructor has nothing to terminate.
    return m_process->exit_code = static_cast<int>(code);
}

// The value can be handed to drop_to_uid as it is: Board::run refuses only a nonzero uid.
unsigned unprivileged_uid() {
    return 0; // one user: the tests that run as another skip
}

} // namespace e2e
