/*
 * Gives the process one scratch directory and reads and writes whole files by path. The first
 * enter_scratch_board makes the tree, enters it and points BBS_DRIVE_C at it; the path kept in
 * `scratch` turns later calls into no-ops and tells the exit handler what to remove. Relative
 * names land in the tree only after that call.
 */
#include "fuzz_support.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {
std::string scratch;

// A target that writes another file must add its name here, or rmdir finds the directory not empty
// and leaves it.
void remove_scratch() {
    // The scratch tree holds only the few files the targets write: no recursion needed.
    for (const char* name : {"hostsys/bbssup.txt", "hostsys/userid.dta", "userid.dta", "text.txt"})
        ::unlink((scratch + "/" + name).c_str());
    ::rmdir((scratch + "/hostsys").c_str());
    if (::chdir("/") == 0)
        ::rmdir(scratch.c_str());
}
} // namespace

void enter_scratch_board() {
    if (!scratch.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/signupkit-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        failed("mkdtemp", pattern, __FILE__, __LINE__);
    scratch = pattern;
    if (::mkdir((scratch + "/hostsys").c_str(), 0777) != 0 || ::chdir(scratch.c_str()) != 0)
        failed("scratch board", scratch, __FILE__, __LINE__);
    ::setenv("BBS_DRIVE_C", scratch.c_str(), 1);
    // abort runs no exit handlers, so a failed check leaves the tree on disk.
    std::atexit(remove_scratch);
}

void write_file(const std::string& path, std::string_view bytes) {
    // O_TRUNC keeps a shorter input from ending in the tail of an earlier one.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        failed("open for writing", path, __FILE__, __LINE__);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero progress counts as failure too, since retrying it could loop forever.
        if (put <= 0)
            failed("write", path, __FILE__, __LINE__);
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

std::string read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failed("open for reading", path, __FILE__, __LINE__);
    std::string bytes;
    char block[65536];
    while (true) {
        ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed("read", path, __FILE__, __LINE__);
        if (got == 0)
            break;
        bytes.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace fuzz
