// The Windows side of the end-to-end helpers: scratch directories and running a program with
// CreateProcess.

#include "e2e.h"
#include "e2e_windows.h"

#include "host_file.h"
#include "test_host.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

namespace fs = std::filesystem;

namespace e2e {

Board::Board() {
    root = test_host::make_temp_dir("signupkit");
    drive = root / "drive";
    hostsys = drive / "hostsys";
    work = root / "work";
    fs::create_directories(hostsys);
    fs::create_directories(work);
}

namespace {
/// One argument of a command line, quoted as the C runtime's parser reads it back.
std::wstring command_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring wide(const std::string& text) {
    return fs::path(text).wstring();
}

/// The environment block of this process with `changes` made (an empty value removes).
std::wstring environment_with(const std::map<std::wstring, std::wstring>& changes) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* block = GetEnvironmentStringsW();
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
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path.string() + ": " +
                                 signupkit::host_error_text(static_cast<int>(GetLastError())));
    return handle;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

PROCESS_INFORMATION start_process(std::string_view program, const std::wstring& exe,
                                  const std::wstring& command, const std::wstring& work_dir,
                                  STARTUPINFOW& startup, std::wstring* environment) {
    // Under Wine a new process now and then dies while it is being set up, before any code of
    // the program has run, and CreateProcess fails with ERROR_INTERNAL_ERROR (seen about once in
    // ten runs of the suite on a loaded machine). Nothing has happened then: start it again.
    constexpr int attempts = 3;
    DWORD error = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::wstring line = command; // CreateProcessW may write into the command line
        PROCESS_INFORMATION process{};
        if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                           environment ? CREATE_UNICODE_ENVIRONMENT : 0,
                           environment ? environment->data() : nullptr, work_dir.c_str(), &startup,
                           &process))
            return process;
        error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR)
            break;
        Sleep(10 * attempt);
    }
    throw std::runtime_error("CreateProcess failed for " + std::string(program) + ": " +
                             signupkit::host_error_text(static_cast<int>(error)) +
                             " (system error " + std::to_string(error) + ")");
}

RunResult Board::run(std::string_view program, const RunOptions& options) const {
    if (options.stdout_tty)
        throw std::runtime_error("no terminal to give a program on this host");
    if (options.drop_to_uid != 0)
        throw std::runtime_error("no other user to run as on this host");
    if (!options.stdout_file.empty())
        throw std::runtime_error("no standard output to a chosen file on this host");
    if (options.address_space_limit != 0)
        throw std::runtime_error("no address-space limit to set on this host");
    if (options.file_size_limit != 0)
        throw std::runtime_error("no file size limit on this host");
    std::wstring exe = program_path(program).wstring();
    std::wstring command = command_argument(exe);
    for (const std::string& argument : options.args)
        command += L" " + command_argument(wide(argument));

    std::map<std::wstring, std::wstring> changes;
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
    HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    try {
        process = start_process(program, exe, command, work.wstring(), startup, &environment);
    } catch (const std::runtime_error& failure) {
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
        // What a process that died while it started may have said.
        std::string said = file_text(err_path);
        throw std::runtime_error(failure.what() + (said.empty() ? "" : "; it wrote: " + said));
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);

    RunResult result;
    if (options.kill_when) {
        while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            if (options.kill_when()) {
                TerminateProcess(process.hProcess, 137);
                result.killed = true;
                break;
            }
            Sleep(0);
        }
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        result.max_rss_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.out = file_text(out_path);
    result.err = file_text(err_path);
    std::error_code ignored;
    fs::remove(out_path, ignored);
    fs::remove(err_path, ignored);
    return result;
}

unsigned unprivileged_uid() {
    return 0; // one user: the tests that run as another skip
}

} // namespace e2e
