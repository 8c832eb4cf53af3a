#include "config/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tallowmere {

namespace {

fileIdentity identityFrom(const struct stat& status) {
    return {.device = status.st_dev,
            .inode = status.st_ino,
            .size = status.st_size,
            .seconds = status.st_mtim.tv_sec,
            .nanoseconds = status.st_mtim.tv_nsec};
}

// The rest of the open file `fd`, or the errno of a failure.
int readAll(int fd, std::string& text) {
    char chunk[4096];
    while (true) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        text.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

expected<fileText> readIfThere(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return fileText{};
    if (fd < 0) return fail(fmt::format("reading {}: {}", path, systemText(errno)));
    // The identity comes from the file that is read, so a file replaced meanwhile is noticed next time.
    struct stat status{};
    int code = ::fstat(fd, &status) == 0 ? 0 : errno;
    std::string text;
    if (!code) code = readAll(fd, text);
    ::close(fd);
    if (code) return fail(fmt::format("reading {}: {}", path, systemText(code)));
    return fileText{.text = std::move(text), .identity = identityFrom(status)};
}

fileIdentity identityOf(const std::string& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return {};
    return identityFrom(status);
}

}  // namespace tallowmere
