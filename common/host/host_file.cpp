// The calls of host_file.h, the same on every host: each goes to the table of file operations
// in use.
#include "host_file.h"

namespace signupkit {

// The system's operations, defined by each host's sources (posix/, windows/; the lock call in
// host_file_lock_*.cpp), declared here by the types of the calls they serve.
namespace system_files {
decltype(signupkit::open_file) open_file;
decltype(signupkit::close_file) close_file;
decltype(signupkit::read_next) read_next;
decltype(signupkit::read_at) read_at;
decltype(signupkit::write_at) write_at;
decltype(signupkit::file_size) file_size;
decltype(signupkit::file_identity) file_identity;
decltype(signupkit::truncate_file) truncate_file;
decltype(signupkit::lock_file) lock_file;
} // namespace system_files

const FileOperations system_file_operations = {
    system_files::open_file,     system_files::close_file,    system_files::read_next,
    system_files::read_at,       system_files::write_at,      system_files::file_size,
    system_files::file_identity, system_files::truncate_file, system_files::lock_file,
};

namespace {
/// Constant-initialized: in place before any static constructor may replace it.
const FileOperations* in_use = &system_file_operations;
} // namespace

void use_file_operations(const FileOperations& operations) {
    in_use = &operations;
}

OpenedFile open_file(const std::string& path, std::initializer_list<FileAccess> tries,
                     FileCreation creation, FileFacts facts, FileRole role) {
    return in_use->open(path, tries, creation, facts, role);
}

void close_file(FileHandle handle) {
    in_use->close(handle);
}

std::size_t read_next(FileHandle handle, char* into, std::size_t count, HostError& error) {
    return in_use->read_next(handle, into, count, error);
}

std::size_t read_at(FileHandle handle, char* into, std::size_t count, std::uint64_t offset,
                    HostError& error) {
    return in_use->read_at(handle, into, count, offset, error);
}

std::size_t write_at(FileHandle handle, std::string_view bytes, std::uint64_t offset,
                     HostError& error) {
    return in_use->write_at(handle, bytes, offset, error);
}

HostError file_size(FileHandle handle, std::uint64_t& size) {
    return in_use->size(handle, size);
}

HostError file_identity(FileHandle handle, FileIdentity& identity) {
    return in_use->identity(handle, identity);
}

HostError truncate_file(FileHandle handle, std::uint64_t length) {
    return in_use->truncate(handle, length);
}

LockResult lock_file(FileHandle handle, LockKind kind, bool wait, HostError& error) {
    return in_use->lock(handle, kind, wait, error);
}

} // namespace signupkit
