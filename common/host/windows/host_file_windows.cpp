#include "host_file.h"

#include "host_text_windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <windows.h>

namespace signupkit {

namespace {
HANDLE native(FileHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

/// What a directory in place of a file gives on this host: CreateFile says only "access
/// denied", which would read as a permission problem.
constexpr HostError is_a_directory = 336; // ERROR_DIRECTORY_NOT_SUPPORTED

bool refused_for_access(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

DWORD desired_access(FileAccess access) {
    switch (access) {
    case FileAccess::ReadOnly:
        return GENERIC_READ;
    case FileAccess::WriteOnly:
        return GENERIC_WRITE;
    case FileAccess::ReadWrite:
        break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

/// A security descriptor whose protected list grants the user this process runs as, alone,
/// full access: what mode 0600 is on POSIX. Inherited entries of the directory do not apply.
class OwnerOnlyDescriptor {
public:
    OwnerOnlyDescriptor() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user = std::make_unique<unsigned char[]>(size);
        bool have_user = GetTokenInformation(token, TokenUser, m_user.get(), size, &size);
        CloseHandle(token);
        if (!have_user)
            return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(m_user.get())->User.Sid;
        DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        m_acl = std::make_unique<unsigned char[]>(acl_size);
        PACL acl = reinterpret_cast<PACL>(m_acl.get());
        m_ready = InitializeAcl(acl, acl_size, ACL_REVISION) &&
                  AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                  InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                  SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
                  SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &m_descriptor, FALSE};
    }
    /// nullptr when the list could not be made (the open then fails rather than create a file
    /// that others may read).
    SECURITY_ATTRIBUTES* attributes() { return m_ready ? &m_attributes : nullptr; }

private:
    std::unique_ptr<unsigned char[]> m_user;
    std::unique_ptr<unsigned char[]> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ready = false;
};

// Test hooks: they stand in for fixtures that POSIX makes from the file system itself.
struct TestHooks {
    /// SIGNUPKIT_TEST_IDENTITY_COUNT=FILE: the number of identity queries is written to FILE at
    /// the end of the run.
    std::wstring identity_count_file;
    unsigned long identity_queries = 0;
    /// Handles of the files named by SIGNUPKIT_TEST_DISK_FULL=NAME: their writes fail as on a
    /// full disk (POSIX tests use a link to /dev/full).
    std::set<FileHandle> full_disk;

    TestHooks() {
        if (const wchar_t* file = _wgetenv(L"SIGNUPKIT_TEST_IDENTITY_COUNT"))
            identity_count_file = file;
    }
    ~TestHooks() {
        if (identity_count_file.empty())
            return;
        if (FILE* out = _wfopen(identity_count_file.c_str(), L"wb")) {
            std::fprintf(out, "%lu\n", identity_queries);
            std::fclose(out);
        }
    }
};

TestHooks& hooks() {
    static TestHooks instance;
    return instance;
}

/// Read at every open, so that a test process can set it for one test.
bool on_full_disk(const std::wstring& path) {
    const wchar_t* name = _wgetenv(L"SIGNUPKIT_TEST_DISK_FULL");
    if (!name || !*name)
        return false;
    std::size_t slash = path.find_last_of(L"\\/");
    std::wstring base = slash == std::wstring::npos ? path : path.substr(slash + 1);
    return _wcsicmp(base.c_str(), name) == 0;
}

/// The identity, size and kind of an open file: one query, the costly one.
bool full_facts(HANDLE handle, OpenedFile& opened) {
    ++hooks().identity_queries;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    opened.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    opened.has_identity = true;
    opened.identity = FileIdentity{info.dwVolumeSerialNumber,
                                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return true;
}

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

/// One system call moves at most this much: DWORD counts, and a size that pipes take.
constexpr std::size_t max_transfer = 1u << 30;
} // namespace

OpenedFile open_file(const std::string& path, std::initializer_list<FileAccess> tries,
                     FileCreation creation, FileFacts facts) {
    std::wstring wide = widen(path);
    SECURITY_ATTRIBUTES* security = nullptr;
    std::unique_ptr<OwnerOnlyDescriptor> owner_only;
    if (creation == FileCreation::OwnerOnly) {
        owner_only = std::make_unique<OwnerOnlyDescriptor>();
        security = owner_only->attributes();
        if (!security) {
            OpenedFile failed;
            failed.error = static_cast<HostError>(GetLastError());
            return failed;
        }
    }
    // Others may read, write and rename the file meanwhile, as on POSIX: the board itself, under
    // its DOS emulator, keeps working on its files.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = creation == FileCreation::OpenExisting ? OPEN_EXISTING : OPEN_ALWAYS;
    OpenedFile opened;
    for (FileAccess access : tries) {
        HANDLE handle = CreateFileW(wide.c_str(), desired_access(access), share, security,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            opened.handle = reinterpret_cast<FileHandle>(handle);
            opened.access = access;
            break;
        }
        DWORD error = GetLastError();
        if (!opened.error)
            opened.error = static_cast<HostError>(error);
        if (!refused_for_access(error))
            break;
    }
    if (opened.handle == no_file) {
        if (opened.error == ERROR_ACCESS_DENIED) {
            DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                opened.error = is_a_directory;
        }
        return opened;
    }
    opened.error = 0;
    if (on_full_disk(wide))
        hooks().full_disk.insert(opened.handle);
    HANDLE handle = native(opened.handle);
    opened.regular = GetFileType(handle) == FILE_TYPE_DISK;
    if (facts == FileFacts::Full && opened.regular && !full_facts(handle, opened)) {
        HostError error = static_cast<HostError>(GetLastError());
        CloseHandle(handle);
        OpenedFile failed;
        failed.error = error;
        return failed;
    }
    return opened;
}

void close_file(FileHandle handle) {
    hooks().full_disk.erase(handle);
    // The system drops a closed handle's locks only in its own time: let go of lock_file's byte
    // first, so that a run waiting for it goes on at once (a handle without it: a harmless
    // failure).
    OVERLAPPED where{};
    where.OffsetHigh = 1u << 30;
    UnlockFileEx(native(handle), 0, 1, 0, &where);
    CloseHandle(native(handle));
}

std::size_t read_next(FileHandle handle, char* into, std::size_t count, HostError& error) {
    error = 0;
    DWORD got = 0;
    DWORD ask = static_cast<DWORD>(count < max_transfer ? count : max_transfer);
    if (!ReadFile(native(handle), into, ask, &got, nullptr)) {
        DWORD failure = GetLastError();
        if (failure == ERROR_HANDLE_EOF || failure == ERROR_BROKEN_PIPE)
            return 0; // the end of the file, or of a pipe whose writer is gone
        error = static_cast<HostError>(failure);
        return 0;
    }
    return got;
}

std::size_t read_at(FileHandle handle, char* into, std::size_t count, std::uint64_t offset,
                    HostError& error) {
    std::size_t got = 0;
    error = 0;
    while (got < count) {
        OVERLAPPED where = at_offset(offset + got);
        DWORD n = 0;
        std::size_t left = count - got;
        DWORD ask = static_cast<DWORD>(left < max_transfer ? left : max_transfer);
        if (!ReadFile(native(handle), into + got, ask, &n, &where)) {
            DWORD failure = GetLastError();
            if (failure != ERROR_HANDLE_EOF)
                error = static_cast<HostError>(failure);
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

std::size_t write_at(FileHandle handle, std::string_view bytes, std::uint64_t offset,
                     HostError& error) {
    std::size_t done = 0;
    error = 0;
    if (!bytes.empty() && hooks().full_disk.count(handle)) {
        error = ERROR_DISK_FULL;
        return 0;
    }
    while (done < bytes.size()) {
        std::size_t left = bytes.size() - done;
        if (left > max_transfer)
            left = max_transfer;
        OVERLAPPED where = at_offset(offset + done);
        DWORD put = 0;
        if (!WriteFile(native(handle), bytes.data() + done, static_cast<DWORD>(left), &put,
                       &where)) {
            error = static_cast<HostError>(GetLastError());
            break;
        }
        done += put;
    }
    return done;
}

HostError file_size(FileHandle handle, std::uint64_t& size) {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(native(handle), &length))
        return static_cast<HostError>(GetLastError());
    size = static_cast<std::uint64_t>(length.QuadPart);
    return 0;
}

HostError file_identity(FileHandle handle, FileIdentity& identity) {
    OpenedFile facts;
    if (!full_facts(native(handle), facts))
        return static_cast<HostError>(GetLastError());
    identity = facts.identity;
    return 0;
}

HostError truncate_file(FileHandle handle, std::uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(native(handle), FileEndOfFileInfo, &end, sizeof end))
        return static_cast<HostError>(GetLastError());
    return 0;
}

} // namespace signupkit
