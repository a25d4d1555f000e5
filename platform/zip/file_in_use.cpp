#include "file_in_use.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace okv::zip {
namespace {

// A conflicting record or OFD lock anywhere in the file, even beyond its end
// (where engines often lock), as another process would meet it.
std::optional<std::string> recordLock(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // to the end of every possible offset
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return std::nullopt;
    if (probe.l_pid > 0) return "locked by process " + std::to_string(probe.l_pid);
    return std::string("locked by another program");
}

// flock locks are invisible to F_OFD_GETLK; try to take one without waiting
// and give it back at once.
std::optional<std::string> wholeFileLock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return std::nullopt;
    }
    if (errno == EWOULDBLOCK) return std::string("locked by another program");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> whyFileIsHeld(const std::filesystem::path& file) {
    std::optional<std::string> reason;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        reason = recordLock(fd);
        if (!reason) reason = wholeFileLock(fd);
        ::close(fd);
    }
    if (reason) return reason;
    // Opening for writing without truncating changes nothing, and is refused
    // for a program that is running.
    int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    else if (errno == ETXTBSY)
        return std::string("a running program");
    return std::nullopt;
}

}  // namespace okv::zip
