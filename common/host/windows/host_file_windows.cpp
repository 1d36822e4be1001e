#include "host_file.h"

#include "host_text_windows.h"

#include <memory>
#include <string>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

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

/// A security identifier as its string form ("S-1-5-21-..."), the id the rules compare; empty
/// when it cannot be had.
std::string sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return {};
    std::string id = narrow(text);
    LocalFree(text);
    return id;
}

/// The user this process runs as, and the administrators' group, which owns what an elevated
/// administrator makes.
const Who<std::string>& running_user() {
    static const Who<std::string> who = [] {
        Who<std::string> found;
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            DWORD size = 0;
            GetTokenInformation(token, TokenUser, nullptr, 0, &size);
            auto user = std::make_unique<unsigned char[]>(size ? size : 1);
            if (GetTokenInformation(token, TokenUser, user.get(), size, &size))
                found.running_user = sid_text(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid);
            TOKEN_ELEVATION elevation{};
            DWORD length = sizeof elevation;
            found.running_as_administrator =
                GetTokenInformation(token, TokenElevation, &elevation, length, &length) &&
                elevation.TokenIsElevated;
            CloseHandle(token);
        }
        found.administrator = "S-1-5-32-544"; // BUILTIN\Administrators
        return found;
    }();
    return who;
}

/// The owner of an open file or of a named one, with whether anyone but its owner and the
/// system is allowed in by its access-control list (no list at all lets everyone in).
struct OwnerFacts {
    std::string owner;
    bool others_have_access = false;
};

OwnerFacts owner_facts(PSECURITY_DESCRIPTOR descriptor, PSID owner, PACL dacl) {
    OwnerFacts facts{sid_text(owner), dacl == nullptr};
    const std::string& user = running_user().running_user;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry) ||
            static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        std::string sid = sid_text(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart);
        if (sid != user && sid != facts.owner && sid != "S-1-5-18") // S-1-5-18: the system
            facts.others_have_access = true;
    }
    LocalFree(descriptor);
    return facts;
}

OwnerFacts owner_of(HANDLE handle) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    return owner_facts(descriptor, owner, dacl);
}

OwnerFacts owner_of(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    return owner_facts(descriptor, owner, dacl);
}

/// The folder that holds the last component of `path` ("." for a bare name).
std::wstring folder_of(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return L".";
    if (slash == 0 || (slash == 2 && path[1] == L':'))
        return path.substr(0, slash + 1); // a root: "\\", "C:\\"
    return path.substr(0, slash);
}

/// The refusal for a symbolic link or junction at `wide` that its owner rule does not allow.
/// Other reparse points (files kept in the cloud, deduplicated files) are the file itself.
HostError link_check(const std::wstring& wide) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    HANDLE link = CreateFileW(
        wide.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE)
        return static_cast<HostError>(GetLastError());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    bool is_link =
        GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
    std::string owner = is_link ? owner_of(link).owner : std::string();
    CloseHandle(link);
    if (!is_link)
        return 0;
    return static_cast<HostError>(
        link_refusal(running_user(), owner, owner_of(folder_of(wide)).owner));
}

/// The checks of a file that opened: its kind for `role`, another user's hard link, and for a
/// file that holds passwords its owner and its list.
HostError opened_check(HANDLE handle, const std::wstring& wide, FileRole role,
                       FileCreation creation, OpenedFile& opened) {
    using Kind = OpenedFacts<std::string>::Kind;
    OpenedFacts<std::string> facts;
    DWORD type = GetFileType(handle);
    facts.kind = type == FILE_TYPE_DISK   ? Kind::Regular
                 : type == FILE_TYPE_CHAR ? Kind::CharacterDevice
                                          : Kind::Other;
    FILE_STANDARD_INFO standard{};
    if (facts.kind == Kind::Regular &&
        GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        facts.links = standard.NumberOfLinks;
    std::string directory_owner;
    bool private_check = creation == FileCreation::Private && !opened.created;
    OwnerFacts file;
    if (facts.links > 1 || private_check) {
        file = owner_of(handle);
        facts.owner = file.owner;
        directory_owner = facts.directory_owner = owner_of(folder_of(wide)).owner;
    }
    if (FileRefusal why = opened_refusal(running_user(), role, facts); why != FileRefusal::None)
        return static_cast<HostError>(why);
    if (!private_check)
        return 0;
    PrivateAction action =
        private_file_action(running_user(), file.owner, directory_owner, file.others_have_access);
    if (action == PrivateAction::Refuse)
        return static_cast<HostError>(FileRefusal::PrivateFileOfAnotherUser);
    if (action == PrivateAction::Keep)
        return 0;
    // On the open handle, so that the list goes on the file that was checked (Wine applies a
    // list through this call, not through SetSecurityInfo).
    OwnerOnlyDescriptor owner_only;
    SECURITY_ATTRIBUTES* security = owner_only.attributes();
    if (!security || !SetKernelObjectSecurity(
                         handle, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         security->lpSecurityDescriptor))
        return static_cast<HostError>(GetLastError());
    opened.made_private = true;
    return 0;
}

/// The identity, size and kind of an open file: one query, the costly one.
bool full_facts(HANDLE handle, OpenedFile& opened) {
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

// The system's file operations, which the calls of host_file.h reach through the table of
// host_file.cpp.
namespace system_files {

OpenedFile open_file(const std::string& path, std::initializer_list<FileAccess> tries,
                     FileCreation creation, FileFacts facts, FileRole role) {
    std::wstring wide = widen(path);
    OpenedFile opened;
    opened.role = role;
    // A link's owner is judged before the open follows it; a dangling link that fails the rule
    // is refused here too, so nothing is created at its target.
    if (HostError refused = link_check(wide)) {
        opened.error = refused;
        return opened;
    }
    SECURITY_ATTRIBUTES* security = nullptr;
    std::unique_ptr<OwnerOnlyDescriptor> owner_only;
    if (creation == FileCreation::OwnerOnly || creation == FileCreation::Private) {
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
    // A file that holds passwords may have its list replaced.
    DWORD list_access = creation == FileCreation::Private ? READ_CONTROL | WRITE_DAC : 0;
    for (FileAccess access : tries) {
        HANDLE handle = CreateFileW(wide.c_str(), desired_access(access) | list_access, share,
                                    security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            opened.created = disposition == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS;
            if (opened.error)
                opened.first_refusal = opened.error;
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
    HANDLE handle = native(opened.handle);
    opened.regular = GetFileType(handle) == FILE_TYPE_DISK;
    HostError error = opened_check(handle, wide, role, creation, opened);
    if (!error && facts == FileFacts::Full && opened.regular && !full_facts(handle, opened))
        error = static_cast<HostError>(GetLastError());
    if (error) {
        CloseHandle(handle);
        OpenedFile failed;
        failed.error = error;
        failed.role = role;
        return failed;
    }
    return opened;
}

void close_file(FileHandle handle) {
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

} // namespace system_files

} // namespace signupkit
