// Reading a file whole, and writing one so that a crash leaves either the old file or the new one whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tallowmere {

// The whole text of the file at `path`, or none when there is no such file; any other failure (a folder in
// its place, no permission) is "reading %s: %w".
expected<std::optional<std::string>> readIfThere(const std::string& path);

// Creates `directory` and its parents with mode 0755.
expected<void> makeDirectories(const std::filesystem::path& directory);

// Writes `text` to `path` (created with mode 0600 or emptied), through a 4096-byte buffer, synced and closed.
// Failures: "creating %s: %w", "writing %s: %w", "closing %s: %w".
expected<void> writeWhole(const std::string& path, std::string_view text);

}  // namespace tallowmere
