// Data files as tables: the engine's format for a file name, the view a file becomes, and its statement.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tallowmere {

// The database the views of opened files live in.
inline constexpr std::string_view filesDatabase = "files";

// The engine's input format for a file, from its extension after a compression one (.gz, .zst, ...):
// "%s: no known format for its extension" otherwise.
expected<std::string> formatOfFile(std::string_view path);

// The path the engine can read as one file: absolute, and without the characters its file() reads as a
// pattern (a refusal saying so).
expected<std::string> plainPath(std::string_view path);

// The view name for the file at `path`: its file name, or with " (2)", " (3)", ... when `taken` holds it.
std::string viewNameFor(std::string_view path, const std::set<std::string>& taken);

// CREATE OR REPLACE VIEW of `name` in the files database over file(), the path in its comment.
std::string fileViewStatement(std::string_view name, std::string_view path, std::string_view format);

}  // namespace tallowmere
