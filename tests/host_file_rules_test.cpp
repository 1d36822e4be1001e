// Whom an open trusts, decided from stand-in answers: the same rules the file module of each
// host applies to what it learns of a name (uids on POSIX, security identifiers on Windows, where
// Wine cannot show links of another user).

#include "host_file_rules.h"

#include <gtest/gtest.h>

#include <string>

using namespace signupkit;

namespace {
using Facts = OpenedFacts<std::string>;
using Kind = Facts::Kind;
// The values stand for the user who runs, whether that user is the administrator, and who the
// administrator is. Plain strings serve as identities, so a row compares owners by name and needs
// no real accounts.
const Who<std::string> operator_run{"operator", false, "admin"};
// Here the first and last values agree and the flag is set. The rows that use this run show that
// ownership by the run itself counts for less when the run is the administrator's.
const Who<std::string> admin_run{"admin", true, "admin"};
} // namespace

// A link is followed when its owner is the run's user or the owner of the folder that holds it. A
// link of "attacker" in a folder of "admin" matches neither for the operator's run and is refused;
// the administrator's run gets no exemption.
TEST(FileRules, SymbolicLinkFollowedOnlyForItsOwner) {
    struct Case {
        const char* name;
        Who<std::string> who;
        // Both are strings, so swapping them still compiles. With the operator running, "operator"
        // in a folder of "board" passes because the run owns the link; the other way round, the
        // owner would be neither the run nor the folder's owner.
        std::string link_owner, directory_owner;
        FileRefusal expected;
    } cases[] = {
        {"the operator's own link (userid.dta to c:\\hostsys)", operator_run, "operator",
         "operator", FileRefusal::None},
        {"the operator's link in a board account's folder", operator_run, "operator", "board",
         FileRefusal::None},
        {"the folder owner's link", operator_run, "board", "board", FileRefusal::None},
        {"the administrator's link in a shared folder", operator_run, "admin", "admin",
         FileRefusal::None},
        {"another user's link in a shared folder", operator_run, "attacker", "admin",
         FileRefusal::LinkOfAnotherUser},
        {"another user's link in a board account's folder", operator_run, "attacker", "board",
         FileRefusal::LinkOfAnotherUser},
        {"another user's link, the administrator runs", admin_run, "attacker", "admin",
         FileRefusal::LinkOfAnotherUser},
        {"the folder owner's link, the administrator runs", admin_run, "operator", "operator",
         FileRefusal::None},
        {"an owner that could not be read is no one's", operator_run, "", "operator",
         FileRefusal::LinkOfAnotherUser},
    };
    for (const Case& c : cases) {
        // All rows share one expectation, so the name is what tells which row failed; the loop
        // goes on to the rest.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link_refusal(c.who, c.link_owner, c.directory_owner), c.expected);
    }
}

// The kind is judged against the role, and the owners matter only for a regular file with more
// than one name. With one name, a file of "board" in a folder of "admin" is accepted; with two, a
// file of "victim" in the operator's folder is refused.
TEST(FileRules, WhatOpenedMustSuitItsUse) {
    struct Case {
        const char* name;
        // The operator's own file passes with a second name even in a folder of "board". The
        // administrator's own file in another user's folder does not, since that user could have
        // made the name to lead the run to it.
        Who<std::string> who;
        // The role decides for a character device, which is refused as input and accepted as
        // output. A pipe is refused either way, and so is another user's linked file.
        FileRole role;
        // The facts run in order: kind, number of names, file owner, folder owner, and a flag for
        // a sticky shared folder that most rows leave at its default. That flag alone turns the
        // administrator's linked file in its own folder from accepted to refused.
        Facts file;
        FileRefusal expected;
    } cases[] = {
        {"a regular input",
         operator_run,
         FileRole::Input,
         {Kind::Regular, 1, "x", "y"},
         FileRefusal::None},
        {"a device as input (/dev/zero, NUL)",
         operator_run,
         FileRole::Input,
         {Kind::CharacterDevice, 1, "admin", "admin"},
         FileRefusal::NotARegularFile},
        {"a device as output (/dev/null, NUL)",
         operator_run,
         FileRole::Output,
         {Kind::CharacterDevice, 1, "admin", "admin"},
         FileRefusal::None},
        {"a FIFO or pipe as input",
         operator_run,
         FileRole::Input,
         {Kind::Other, 1, "x", "x"},
         FileRefusal::NotARegularFile},
        {"a FIFO or pipe as output",
         operator_run,
         FileRole::Output,
         {Kind::Other, 1, "x", "x"},
         FileRefusal::NotARegularFile},
        {"the operator's file with a second name",
         operator_run,
         FileRole::Output,
         {Kind::Regular, 2, "operator", "board"},
         FileRefusal::None},
        {"the folder owner's file with a second name",
         operator_run,
         FileRole::Output,
         {Kind::Regular, 3, "board", "board"},
         FileRefusal::None},
        {"another user's file linked into the operator's folder",
         operator_run,
         FileRole::Output,
         {Kind::Regular, 2, "victim", "operator"},
         FileRefusal::HardLinkOfAnotherUser},
        {"another user's file linked, as input",
         operator_run,
         FileRole::Input,
         {Kind::Regular, 2, "victim", "operator"},
         FileRefusal::HardLinkOfAnotherUser},
        {"the operator's file linked, the administrator runs",
         admin_run,
         FileRole::Output,
         {Kind::Regular, 2, "operator", "admin"},
         FileRefusal::HardLinkOfAnotherUser},
        {"the administrator's file linked into another's folder",
         admin_run,
         FileRole::Output,
         {Kind::Regular, 2, "admin", "attacker"},
         FileRefusal::HardLinkOfAnotherUser},
        {"the administrator's file linked into a sticky shared folder",
         admin_run,
         FileRole::Output,
         {Kind::Regular, 2, "admin", "admin", true},
         FileRefusal::HardLinkOfAnotherUser},
        {"the administrator's file linked in its own folder",
         admin_run,
         FileRole::Output,
         {Kind::Regular, 2, "admin", "admin"},
         FileRefusal::None},
        {"the folder owner's file, the administrator runs",
         admin_run,
         FileRole::Output,
         {Kind::Regular, 2, "operator", "operator"},
         FileRefusal::None},
        {"another user's file of one name",
         operator_run,
         FileRole::Output,
         {Kind::Regular, 1, "board", "admin"},
         FileRefusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(opened_refusal(c.who, c.role, c.file), c.expected);
    }
}

// Ownership is settled before access: a file of neither the run nor the folder's owner is refused
// even when it is owner-only. An accepted file is kept if private and otherwise made private.
TEST(FileRules, PasswordFilesAreTheRunsOrTheFoldersAndOwnerOnly) {
    struct Case {
        const char* name;
        std::string owner, directory_owner;
        // Access by the group alone is enough to set this, as the 0640 row shows.
        bool others_have_access;
        PrivateAction expected;
    } cases[] = {
        {"own, owner-only", "operator", "operator", false, PrivateAction::Keep},
        {"own, 0644", "operator", "board", true, PrivateAction::MakePrivate},
        {"the folder owner's, 0640", "board", "board", true, PrivateAction::MakePrivate},
        {"planted by another user, 0666", "attacker", "admin", true, PrivateAction::Refuse},
        {"another user's, owner-only", "attacker", "operator", false, PrivateAction::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            private_file_action(operator_run, c.owner, c.directory_owner, c.others_have_access),
            c.expected);
    }
}

TEST(FileRules, RefusalsAreStopsWithTheirReason) {
    EXPECT_EQ(refusal_stop_kind(FileRefusal::LinkOfAnotherUser), StopKind::PermissionDenied);
    EXPECT_EQ(refusal_stop_kind(FileRefusal::HardLinkOfAnotherUser), StopKind::PermissionDenied);
    EXPECT_EQ(refusal_stop_kind(FileRefusal::PrivateFileOfAnotherUser), StopKind::PermissionDenied);
    // This refusal concerns what the file is, not whose it is, so it maps to a different stop from
    // the three above.
    EXPECT_EQ(refusal_stop_kind(FileRefusal::NotARegularFile), StopKind::PathFileAccessError);
    EXPECT_EQ(refusal_text(FileRefusal::LinkOfAnotherUser), "symbolic link owned by another user");
    EXPECT_EQ(refusal_text(FileRefusal::HardLinkOfAnotherUser), "hard link to another user's file");
    EXPECT_EQ(refusal_text(FileRefusal::NotARegularFile), "not a regular file");
    // Refusals travel as plain integers like host error codes, so their values must stay distinct
    // from the codes a system call can give.
    EXPECT_TRUE(is_refusal(static_cast<int>(FileRefusal::NotARegularFile)));
    EXPECT_FALSE(is_refusal(0));
    EXPECT_FALSE(is_refusal(2)); // ENOENT, ERROR_FILE_NOT_FOUND
}
