#include "config/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/random_text.h"

namespace tallowmere {

namespace {

constexpr int linkHops = 40;  // as many as the kernel follows in one path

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

// Opens a new file for writing; answers -1 with errno when anything (a link included) has the name.
int openFresh(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// A fresh file named `stem` and a random suffix; a name already taken is passed over for another.
expected<std::pair<int, std::string>> createUnique(const std::string& stem) {
    constexpr int tries = 100;
    for (int attempt = 1;; ++attempt) {
        std::string name = stem + randomText(6);
        int fd = openFresh(name);
        if (fd >= 0) return std::pair{fd, name};
        if (errno != EEXIST || attempt == tries) {
            return fail(fmt::format("creating {}XXXXXX: {}", stem, systemText(errno)));
        }
    }
}

// Makes a rename in `directory` last through a power cut. The file is already replaced when this runs, so a
// failure here is not the write's.
void syncDirectory(const std::filesystem::path& directory) {
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

expected<std::filesystem::path> linkTarget(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int hop = 0; hop < linkHops; ++hop) {
        std::error_code code;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, code)) || code) return at;
        std::filesystem::path names = std::filesystem::read_symlink(at, code);
        if (code) return fail(fmt::format("following {}: {}", path.string(), systemText(code.value())));
        at = names.is_absolute() ? names : at.parent_path() / names;
    }
    return fail(fmt::format("following {}: {}", path.string(), systemText(ELOOP)));
}

expected<int> createFresh(const std::string& path) {
    int fd = openFresh(path);
    if (fd < 0) return fail(fmt::format("creating {}: {}", path, systemText(errno)));
    return fd;
}

expected<std::string> writeTemporary(const std::string& path, std::string_view text) {
    auto created = createUnique(path + ".writing-");
    if (!created) return std::unexpected(created.error());
    auto [fd, name] = *created;
    // The mode is set again in case a umask took the owner's own bits away.
    int writeCode = ::fchmod(fd, 0600) == 0 ? writeBuffered(fd, text) : errno;
    int closeCode = ::close(fd) == 0 ? 0 : errno;
    if (!writeCode && !closeCode) return name;
    ::unlink(name.c_str());
    if (writeCode) return fail(fmt::format("writing {}: {}", name, systemText(writeCode)));
    return fail(fmt::format("closing {}: {}", name, systemText(closeCode)));
}

expected<void> replaceFile(const std::string& path, std::string_view text) {
    auto temporary = writeTemporary(path, text);
    if (!temporary) return std::unexpected(temporary.error());
    if (std::rename(temporary->c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary->c_str());
        return fail(fmt::format("moving {} over {}: {}", *temporary, path, systemText(code)));
    }
    syncDirectory(std::filesystem::path(path).parent_path());
    return {};
}

}  // namespace tallowmere
