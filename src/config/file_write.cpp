#include "config/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tallowmere {

namespace {

// Writes all of `bytes`, retrying short writes and interruptions; answers the errno of a failure, or 0.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

int writeBuffered(int fd, std::string_view text) {
    constexpr size_t bufferSize = 4096;
    for (size_t at = 0; at < text.size(); at += bufferSize) {
        if (int code = writeAll(fd, text.substr(at, bufferSize))) return code;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

expected<void> makeDirectories(const std::filesystem::path& directory) {
    std::filesystem::path made;
    for (const auto& part : directory) {
        made /= part;
        if (::mkdir(made.c_str(), 0755) == 0 || errno == EEXIST) continue;
        return fail(systemText(errno));
    }
    struct stat status{};
    if (::stat(directory.c_str(), &status) != 0) return fail(systemText(errno));
    if (!S_ISDIR(status.st_mode)) return fail("not a directory");
    return {};
}

expected<std::optional<std::string>> readIfThere(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0) return fail(fmt::format("reading {}: {}", path, systemText(errno)));
    std::string text;
    char chunk[4096];
    int code = 0;
    while (true) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) code = errno;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    if (code) return fail(fmt::format("reading {}: {}", path, systemText(code)));
    return text;
}

expected<void> writeWhole(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("creating {}: {}", path, systemText(errno)));
    int writeCode = ::fchmod(fd, 0600) == 0 ? writeBuffered(fd, text) : errno;
    int closeCode = ::close(fd) == 0 ? 0 : errno;
    if (writeCode) return fail(fmt::format("writing {}: {}", path, systemText(writeCode)));
    if (closeCode) return fail(fmt::format("closing {}: {}", path, systemText(closeCode)));
    return {};
}

}  // namespace tallowmere
