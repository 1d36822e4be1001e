// The test host: the system's file operations with faults in front of them, for the test
// copies of the programs (test-host-bin/) and the unit tests that link it. The shipped
// programs do not link it and read none of its variables. Set in the environment of a run (or
// of the test process, for an in-process test, since each is read when it applies):
//   SIGNUPKIT_TEST_DISK_FULL=NAME       writes to a file of that name (its last component, in
//                                       any letter case) fail with the host's full-disk error
//                                       (as a link to /dev/full makes them fail on POSIX)
//   SIGNUPKIT_TEST_NO_LOCKS=1           every lock call answers as a file system without locks
//   SIGNUPKIT_TEST_IDENTITY_COUNT=FILE  the number of identity queries (of the files opened
//                                       for writing, and file_identity calls) is written to
//                                       FILE when the process ends

#include "host_environment.h"
#include "host_file.h"
#include "test_host.h"

#include <set>
#include <string>

namespace signupkit {
namespace {

const FileOperations& system = system_file_operations;

bool names_match(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool is_set(std::string_view variable) {
    std::optional<std::string> value = environment_variable(variable);
    return value && !value->empty();
}

struct Faults {
    /// Handles of the files opened under SIGNUPKIT_TEST_DISK_FULL's name.
    std::set<FileHandle> full_disk;
    unsigned long identity_queries = 0;
    std::optional<std::string> identity_count_file =
        environment_variable("SIGNUPKIT_TEST_IDENTITY_COUNT");

    ~Faults() {
        if (!identity_count_file || identity_count_file->empty())
            return;
        OpenedFile out = system.open(*identity_count_file, {FileAccess::WriteOnly},
                                     FileCreation::Shared, FileFacts::Kind, FileRole::Output);
        if (out.handle == no_file)
            return;
        HostError error = system.truncate(out.handle, 0);
        if (!error)
            system.write_at(out.handle, std::to_string(identity_queries) + "\n", 0, error);
        system.close(out.handle);
    }
};

Faults& faults() {
    static Faults instance;
    return instance;
}

OpenedFile open(const std::string& path, std::initializer_list<FileAccess> tries,
                FileCreation creation, FileFacts facts, FileRole role) {
    OpenedFile opened = system.open(path, tries, creation, facts, role);
    if (opened.handle == no_file)
        return opened;
    if (facts == FileFacts::Full && opened.regular)
        ++faults().identity_queries;
    std::optional<std::string> full = environment_variable("SIGNUPKIT_TEST_DISK_FULL");
    std::size_t slash = path.find_last_of("\\/");
    std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (full && !full->empty() && names_match(name, *full))
        faults().full_disk.insert(opened.handle);
    return opened;
}

void close(FileHandle handle) {
    faults().full_disk.erase(handle);
    system.close(handle);
}

std::size_t write_at(FileHandle handle, std::string_view bytes, std::uint64_t offset,
                     HostError& error) {
    if (!bytes.empty() && faults().full_disk.count(handle)) {
        error = test_host::error_code(test_host::Failure::DiskFull);
        return 0;
    }
    return system.write_at(handle, bytes, offset, error);
}

HostError identity(FileHandle handle, FileIdentity& identity) {
    ++faults().identity_queries;
    return system.identity(handle, identity);
}

LockResult lock(FileHandle handle, LockKind kind, bool wait, HostError& error) {
    if (is_set("SIGNUPKIT_TEST_NO_LOCKS")) {
        error = 0;
        return LockResult::Unsupported;
    }
    return system.lock(handle, kind, wait, error);
}

const FileOperations fault_operations = {
    open,        close,    system.read_next, system.read_at, write_at,
    system.size, identity, system.truncate,  lock,
};

/// In place before main, so that every open of the run goes through it.
const bool installed = [] {
    faults();
    use_file_operations(fault_operations);
    return true;
}();

} // namespace
} // namespace signupkit
