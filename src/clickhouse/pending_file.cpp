#include "clickhouse/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/random_text.h"

namespace tallowmere {

namespace {

// Where a save into `path` lands: the file a symbolic link points to, so the link stays a link.
std::string resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string target(real);
    std::free(real);
    return target;
}

// A hidden name beside `target`, short enough for any file name the target may have.
std::string besideName(const std::string& target) {
    std::filesystem::path at(target);
    std::string base = at.filename().string().substr(0, 200);
    return (at.parent_path() / ("." + base + "." + randomText(8) + ".part")).string();
}

}  // namespace

expected<pendingFile> pendingFile::create(const std::string& target) {
    std::string real = resolved(target);
    struct stat existing{};
    bool replaces = ::stat(real.c_str(), &existing) == 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = besideName(real);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return std::unexpected(wrap("creating " + target, error(systemText(errno))));
        pendingFile file(fd, std::move(path), std::move(real), target);
        // A file that is saved over keeps its permission bits, as it did when it was written in place.
        if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) {
            return std::unexpected(wrap("creating " + target, error(systemText(errno))));
        }
        return file;
    }
    return std::unexpected(wrap("creating " + target, error("no free name beside it")));
}

pendingFile::pendingFile(int fd, std::string path, std::string target, std::string shown)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)), shown_(std::move(shown)) {}

pendingFile::pendingFile(pendingFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      shown_(std::move(other.shown_)),
      placed_(other.placed_) {
    other.fd_ = -1;
    other.placed_ = true;  // the moved-from one owns no file
}

pendingFile::~pendingFile() { discard(); }

void pendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!placed_) ::unlink(path_.c_str());
    placed_ = true;
}

expected<void> pendingFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail(systemText(errno));
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

expected<void> pendingFile::place() {
    // Synced first, so that after a crash the target is the old file or the whole new one.
    if (::fsync(fd_) != 0) {
        error why = wrap("writing " + shown_, error(systemText(errno)));
        discard();
        return std::unexpected(why);
    }
    int closed = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (closed) {
        discard();
        return std::unexpected(wrap("closing " + shown_, error(systemText(closed))));
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        error why = wrap("replacing " + shown_, error(systemText(errno)));
        discard();
        return std::unexpected(why);
    }
    placed_ = true;
    return {};
}

}  // namespace tallowmere
