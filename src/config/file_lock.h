// An advisory lock that programs sharing a file take in turn around reading it and writing it back.
#pragma once

#include <string>

#include "core/error.h"

namespace tallowmere {

// Holds an exclusive `flock` on a lock file until it is destroyed (or the process ends, however it ends).
class fileLock {
public:
    // Waits until the lock on the file at `path` is held. The file is made (mode 0600) if missing and kept
    // afterwards; a link at its name is refused. Failure: "locking %s: %w".
    static expected<fileLock> take(const std::string& path);

    fileLock(fileLock&& other) noexcept;
    fileLock& operator=(fileLock&& other) noexcept;
    fileLock(const fileLock&) = delete;
    fileLock& operator=(const fileLock&) = delete;
    ~fileLock();

private:
    explicit fileLock(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace tallowmere
