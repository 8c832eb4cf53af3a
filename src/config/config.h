// The configuration file: where it is, reading and checking it, writing it atomically.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/server_kind.h"

namespace tallowmere {

// The configuration file's path: the home directory, ".config", "tallowmere.toml".
expected<std::string> configPath();

// The checked configuration in the file at `path`; the empty configuration when there is no file yet.
expected<Config> loadConfig(const std::string& path, serverKinds kinds);

// The checked configuration a TOML text describes.
expected<Config> parseConfig(std::string_view text, serverKinds kinds);

// A copy of `config` with every server's computed login and features, or the first failure found; each server
// is built on trial by its kind in `kinds`.
expected<Config> check(const Config& config, serverKinds kinds);

// Writes `config` to `path` through a temporary file renamed over it, so the file is always whole; a failure
// removes the temporary file.
expected<void> writeConfig(const std::string& path, const Config& config);

// The server names of `config`, in ascending order (for log records).
std::vector<std::string> serverNames(const Config& config);

}  // namespace tallowmere
