#include "config/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tallowmere {

expected<fileLock> fileLock::take(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("locking {}: {}", path, systemText(errno)));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int code = errno;
        ::close(fd);
        return fail(fmt::format("locking {}: {}", path, systemText(code)));
    }
    return fileLock(fd);
}

fileLock::fileLock(fileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

fileLock& fileLock::operator=(fileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Closing the only descriptor of the open file releases the lock.
fileLock::~fileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tallowmere
