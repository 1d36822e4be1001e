/*
 * Gives the tests their Windows host through the Win32 API. make_owner_only writes a protected
 * access list with one entry for the user, and is_owner_only reads a file's list back and judges
 * it entry by entry; both get the user from current_user and free the copy. The capability queries
 * return false except read_only_binds, which tries a real open on a scratch file from
 * make_temp_dir.
 */
#include "test_host.h"

#include "host_signal.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <windows.h>
// These need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

namespace fs = std::filesystem;

namespace test_host {

fs::path make_temp_dir(const std::string& prefix) {
    // Rises with each attempt, so two names made by this process within one clock tick still
    // differ.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path dir = fs::temp_directory_path() /
                       (prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(GetTickCount64()) + "-" + std::to_string(++counter));
        // Fails when the name exists already, so a directory that is returned is new; after a
        // failure the next attempt takes another name.
        if (CreateDirectoryW(dir.c_str(), nullptr))
            return dir;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

void set_env(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str()); // an empty value removes it
}

std::pair<std::string, std::string> make_full_disk_file(const fs::path& path) {
    // The temporary stream creates the file, or empties it, and closes it at the end of the
    // statement.
    std::ofstream(path, std::ios::binary);
    return {"SIGNUPKIT_TEST_DISK_FULL", path.filename().string()};
}

void make_second_name(const fs::path& target, const fs::path& link) {
    // A hard link is made from a real path, which would resolve from the current directory. To
    // match a symbolic link, a relative target is taken from the link's directory: "a.txt" with
    // link "dir/b.txt" becomes "dir/a.txt".
    fs::path full_target = target.is_absolute() ? target : link.parent_path() / target;
    fs::create_hard_link(full_target, link);
}

namespace {
std::string narrow(const wchar_t* wide) {
    return fs::path(wide).string();
}

/// The SID of the user this process runs as (a copy that the caller frees with LocalFree).
PSID current_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    // Called without a buffer, this fails by design and only stores the size that the second call
    // needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    PSID copy = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        // Points into buffer, which goes when the function returns; hence the copy.
        PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        DWORD length = GetLengthSid(sid);
        copy = LocalAlloc(LMEM_FIXED, length);
        CopySid(length, copy, sid);
    }
    CloseHandle(token);
    return copy;
}
} // namespace

std::string access_of(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return "<no file>";
    wchar_t* text = nullptr;
    std::string access = "<no list>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        access = narrow(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return access;
}

void make_owner_only(const fs::path& path) {
    PSID user = current_user();
    if (!user)
        return;
    // Room for the list header, one entry and the user's SID. The entry type already counts the
    // SID's first four bytes, so a 28-byte SID gives 8 + 12 + 28 = 48 where 44 would do.
    DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
    std::string buffer(size, '\0');
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    SECURITY_DESCRIPTOR descriptor{};
    // SetFileSecurityW, which Wine applies (SetNamedSecurityInfoW it accepts and ignores).
    if (InitializeAcl(acl, size, ACL_REVISION) &&
        AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) &&
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
        SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
    LocalFree(user);
}

bool is_owner_only(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    PSID user = current_user();
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                             &system);
    // No list at all would let everyone in.
    bool owner_only = dacl != nullptr && user != nullptr;
    // The user must be named by an entry: an empty list, or one with the system alone, passes the
    // loop but still gives false.
    bool user_allowed = false;
    // Ends at the first entry that lets in someone else. User and system give true; user and
    // Everyone give false. Entries of other types than plain "allow" are passed over.
    for (DWORD i = 0; owner_only && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            owner_only = false;
        else if (static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
            if (EqualSid(sid, user))
                user_allowed = true;
            else if (!EqualSid(sid, system))
                owner_only = false;
        }
    }
    // A SID from AllocateAndInitializeSid goes back through FreeSid; the user copy and the
    // descriptor, which holds dacl, go through LocalFree.
    FreeSid(system);
    LocalFree(user);
    LocalFree(descriptor);
    return owner_only && user_allowed;
}

int error_code(Failure failure) {
    switch (failure) {
    case Failure::NoSuchFile:
        return ERROR_FILE_NOT_FOUND;
    case Failure::IsADirectory:
        return 336; // ERROR_DIRECTORY_NOT_SUPPORTED
    case Failure::DiskFull:
        return ERROR_DISK_FULL;
    case Failure::NoSuchDirectory:
        break;
    }
    return ERROR_PATH_NOT_FOUND;
}

bool has_posix_shell() {
    return false;
}

bool read_only_binds() {
    // A file marked read-only, opened for writing as the programs do.
    fs::path probe = make_temp_dir("signupkit-probe") / "read-only";
    std::ofstream(probe, std::ios::binary);
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool binds = handle == INVALID_HANDLE_VALUE;
    if (!binds)
        CloseHandle(handle);
    // Windows refuses to delete a read-only file, so the mark comes off before the directory is
    // removed. A failed removal does not change the answer.
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    fs::remove_all(probe.parent_path(), ignored);
    return binds;
}

bool has_pseudo_terminal() {
    return false; // a console cannot be given to a program under test, nor read back
}

bool has_broken_pipe_signal() {
    return false;
}

bool has_file_size_limit() {
    return false;
}

fs::path full_device() {
    return {};
}

// The join keeps the caller waiting until the handler has returned.
void request_stop_as_ctrl_c_does() {
    // Wine cannot send a console's Ctrl-C to a program: its handler is called as the system
    // would call it, on another thread.
    std::thread([] { signupkit::take_console_event(CTRL_C_EVENT); }).join();
}

bool ended_as_after_ctrl_c(int status) {
    // The code is 0xC000013A, which an int holds as -1073741510; both sides are made unsigned so
    // that the same bits compare equal.
    return static_cast<DWORD>(status) == static_cast<DWORD>(STATUS_CONTROL_C_EXIT);
}

} // namespace test_host
