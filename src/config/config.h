// The configuration file: where it is, reading and checking it, writing it atomically, and the lock every
// program sharing it takes around a change.
#pragma once

#include <string>
#include <vector>

#include "config/file_lock.h"
#include "config/file_read.h"
#include "core/error.h"
#include "core/records.h"
#include "core/server_kind.h"

namespace tallowmere {

// The configuration file's path: the home directory, ".config", "tallowmere.toml".
expected<std::string> configPath();

// A checked configuration and the identity of the file it was read from.
struct configRead {
    Config config;
    fileIdentity identity;
};

// The checked configuration in the file at `path`, with the file's identity; the empty configuration when
// there is no file yet.
expected<configRead> readConfig(const std::string& path, serverKinds kinds);

// The same, without the identity.
expected<Config> loadConfig(const std::string& path, serverKinds kinds);

// The checked configuration a TOML text describes.
expected<Config> parseConfig(std::string_view text, serverKinds kinds);

// A copy of `config` with every server's computed login and features, or the first failure found; each server
// is built on trial by its kind in `kinds`.
expected<Config> check(const Config& config, serverKinds kinds);

// Writes `config` to `path` through a fresh temporary file renamed over it, so the file is always whole; a
// failure removes the temporary file. A link at `path` stays: the file it names is the one replaced.
expected<void> writeConfig(const std::string& path, const Config& config);

// The lock on `path` + ".lock" that a change holds from reading the file to writing it back, so that changes
// made by several programs at once each start from the last one's file. Makes the folder if missing.
expected<fileLock> lockConfig(const std::string& path);

// The server names of `config`, in ascending order (for log records).
std::vector<std::string> serverNames(const Config& config);

}  // namespace tallowmere
