// Reading a file whole, and telling whether it is still the file that was read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace tallowmere {

// What the system says of a file that changes whenever the file is replaced or rewritten: all zero when
// there is no file.
struct fileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;  // last change of the contents, to the nanosecond
    long nanoseconds = 0;

    bool operator==(const fileIdentity&) const = default;
};

// A file's whole text, or none when there is no such file, and the identity of what was read.
struct fileText {
    std::optional<std::string> text;
    fileIdentity identity;
};

// The file at `path` (links followed), read whole; any failure but a missing file (a folder in its place, no
// permission) is "reading %s: %w".
expected<fileText> readIfThere(const std::string& path);

// The identity of the file at `path` now (links followed); all zero when it cannot be looked at.
fileIdentity identityOf(const std::string& path);

}  // namespace tallowmere
