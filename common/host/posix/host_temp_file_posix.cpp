// Scratch files on POSIX hosts: O_TMPFILE where the file system has it, else mkstemp and an
// unlink at once.

#include "host_temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace signupkit {

HostError create_temp_file(FileHandle& handle, std::string& directory) {
    const char* tmpdir = std::getenv("TMPDIR");
    directory = tmpdir && *tmpdir ? tmpdir : "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // File systems without O_TMPFILE refuse it (EOPNOTSUPP, EISDIR); a directory that is
        // missing or refused fails mkstemp the same way, and that failure is the one shown.
        std::string pattern = directory + "/signupkit-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::unlink(pattern.c_str());
    }
    handle = fd;
    return 0;
}

} // namespace signupkit
