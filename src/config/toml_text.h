// The configuration's TOML form: decoding the file's text and encoding a configuration.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/records.h"

namespace tallowmere {

// The configuration the text gives, unchecked. Keys no field takes fail with "unknown keys ...", named by
// their dotted paths in the order they appear in the text.
expected<Config> decodeToml(std::string_view text);

// The file's text: the views table, then one sub-table per server in ascending order of name, every value a
// double-quoted string, nesting indented by two spaces per level.
std::string encodeToml(const Config& config);

// A TOML key as written in a dotted path: bare when it can be, else in double quotes.
std::string tomlKey(std::string_view key);

}  // namespace tallowmere
