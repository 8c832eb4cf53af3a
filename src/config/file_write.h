// Writing a file so that a crash leaves either the old file or the new one whole, and so that nothing another
// program left in the folder is followed or written over.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tallowmere {

// Creates `directory` and its parents with mode 0755.
expected<void> makeDirectories(const std::filesystem::path& directory);

// The file `path` names once every link on the way is followed (it may not exist yet); a loop of links fails
// with "following %s: too many levels of symbolic links".
expected<std::filesystem::path> linkTarget(const std::filesystem::path& path);

// A new file at `path` opened for writing with mode 0600: never an existing file, never through a link.
// Failure: "creating %s: %w". The caller closes the descriptor.
expected<int> createFresh(const std::string& path);

// Writes `text` to a new file beside `path`, named `path` + ".writing-" and six random characters, through a
// 4096-byte buffer, synced and closed, and answers its name. A failure removes it. Failures: "creating %s: %w"
// (the name with XXXXXX for the random part), "writing %s: %w", "closing %s: %w".
expected<std::string> writeTemporary(const std::string& path, std::string_view text);

// Replaces the file at `path` (not a link: see `linkTarget`) with one holding `text`, written beside it by
// `writeTemporary` and renamed over it. A failure removes the temporary file and leaves the old one whole;
// the rename's is "moving %s over %s: %w".
expected<void> replaceFile(const std::string& path, std::string_view text);

}  // namespace tallowmere
