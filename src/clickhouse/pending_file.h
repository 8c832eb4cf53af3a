// A file written under a name of its own beside the file it is meant to become, which takes that file's place
// only once it is whole: a failed or stopped save leaves an existing file as it was and nothing else behind.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tallowmere {

class pendingFile {
public:
    // Creates a fresh file in the folder of `target` (permission bits 0666 before the process's mask, or
    // those of an existing target): "creating %s: %w" with the target's path.
    static expected<pendingFile> create(const std::string& target);

    pendingFile(pendingFile&& other) noexcept;
    pendingFile& operator=(pendingFile&&) = delete;
    pendingFile(const pendingFile&) = delete;
    pendingFile& operator=(const pendingFile&) = delete;
    // Removes the file unless it has taken its target's place.
    ~pendingFile();

    // Appends all of `bytes`; a failure is the system's words.
    expected<void> write(std::string_view bytes);

    // Syncs and closes the file and renames it over the target: "writing %s: %w", "closing %s: %w" or
    // "replacing %s: %w" with the target's path. On a failure the file goes.
    expected<void> place();

    const std::string& path() const { return path_; }

private:
    pendingFile(int fd, std::string path, std::string target, std::string shown);
    void discard();

    int fd_ = -1;
    std::string path_;    // the file being written
    std::string target_;  // where it goes, symbolic links followed
    std::string shown_;   // the target as the user named it, for failure texts
    bool placed_ = false;
};

}  // namespace tallowmere
