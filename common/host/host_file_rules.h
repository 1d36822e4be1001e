#pragma once
// Whom a run trusts with the name of a file: the decisions the file module of each host makes
// from what it learnt about a name, kept apart from the system calls so that one set of tests
// checks them on every host with answers of their own. `Id` is whatever the host names a user by
// (a uid; a security identifier's string).

#include "stop.h"

#include <cstdint>
#include <string_view>

namespace signupkit {

/// The file module's own refusals, beside the system's error codes (positive on both hosts).
enum class FileRefusal : int {
    None = 0,
    LinkOfAnotherUser = -1,        ///< "symbolic link owned by another user"
    HardLinkOfAnotherUser = -2,    ///< "hard link to another user's file"
    NotARegularFile = -3,          ///< "not a regular file"
    PrivateFileOfAnotherUser = -4, ///< "file owned by another user" (a file that holds passwords)
};

/// The text of a refusal, as the reason of its stop.
constexpr std::string_view refusal_text(FileRefusal refusal) {
    switch (refusal) {
    case FileRefusal::LinkOfAnotherUser:
        return "symbolic link owned by another user";
    case FileRefusal::HardLinkOfAnotherUser:
        return "hard link to another user's file";
    case FileRefusal::NotARegularFile:
        return "not a regular file";
    case FileRefusal::PrivateFileOfAnotherUser:
        return "file owned by another user";
    case FileRefusal::None:
        break;
    }
    return {};
}

/// The stop of a refusal: "Path/File access error" for what is not a file, else "Permission
/// denied".
constexpr StopKind refusal_stop_kind(FileRefusal refusal) {
    return refusal == FileRefusal::NotARegularFile ? StopKind::PathFileAccessError
                                                   : StopKind::PermissionDenied;
}

/// A host error that is one of the refusals above.
constexpr bool is_refusal(int error) {
    return error < 0 && error >= static_cast<int>(FileRefusal::PrivateFileOfAnotherUser);
}

template <class Id> struct Who {
    Id running_user;
    bool running_as_administrator = false; ///< root; an elevated administrator
    Id administrator{};                    ///< the id root's (or the system's) files have
};

/// A symbolic link (or reparse point) is followed only when the link itself belongs to the
/// running user, to the administrator, or to the owner of the directory that holds it: those
/// could have put its target there themselves (the kernel's protected_symlinks rule, here
/// applied in every directory, whatever the kernel's setting).
template <class Id>
FileRefusal link_refusal(const Who<Id>& who, const Id& link_owner, const Id& directory_owner) {
    if (link_owner == who.running_user || link_owner == who.administrator ||
        link_owner == directory_owner)
        return FileRefusal::None;
    return FileRefusal::LinkOfAnotherUser;
}

/// What an open learnt of a file that opened.
template <class Id> struct OpenedFacts {
    enum class Kind { Regular, Directory, CharacterDevice, Other } kind = Kind::Regular;
    std::uint64_t links = 1;
    Id owner{};
    Id directory_owner{};
    bool directory_sticky_and_open = false; ///< sticky, and others may add names (mode 1777)
};

enum class FileRole {
    Input,  ///< read (a record file, a text): a regular file only
    Output, ///< written: a regular file or a character device (/dev/null), never a FIFO
};

/// The refusal for a file that opened under a name the run may trust, or None. A file of more
/// than one link is used only when it belongs to the running user or to the directory's owner,
/// who could have written it anyway: another user's hard link is refused. The administrator's
/// own files are what a planter links for an administrator's run (a hard link to /etc/shadow),
/// so there only the directory owner's count, and none in a sticky directory that anyone may
/// add names to (/tmp), whose owner does not say who made the name.
template <class Id>
FileRefusal opened_refusal(const Who<Id>& who, FileRole role, const OpenedFacts<Id>& file) {
    using Kind = typename OpenedFacts<Id>::Kind;
    if (file.kind != Kind::Regular &&
        (role == FileRole::Input || file.kind != Kind::CharacterDevice))
        return FileRefusal::NotARegularFile;
    if (file.kind != Kind::Regular || file.links <= 1)
        return FileRefusal::None;
    bool trusted = who.running_as_administrator
                       ? file.owner == file.directory_owner && !file.directory_sticky_and_open
                       : file.owner == who.running_user || file.owner == file.directory_owner;
    return trusted ? FileRefusal::None : FileRefusal::HardLinkOfAnotherUser;
}

enum class PrivateAction {
    Keep,        ///< the owner's alone already
    MakePrivate, ///< the run's to use, but others may read or write it: taken away from them
    Refuse,      ///< another user's file: passwords never go into it
};

/// A file that is to hold passwords and existed before the run: used only when it belongs to
/// the running user or to the directory's owner, and then made owner-only.
template <class Id>
PrivateAction private_file_action(const Who<Id>& who, const Id& owner, const Id& directory_owner,
                                  bool others_have_access) {
    if (owner != who.running_user && owner != directory_owner)
        return PrivateAction::Refuse;
    return others_have_access ? PrivateAction::MakePrivate : PrivateAction::Keep;
}

} // namespace signupkit
