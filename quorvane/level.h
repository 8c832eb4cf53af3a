// Log levels: signed integers, with DUMP below DEBUG.
#pragma once

#include <string>

namespace quorvane {

// The importance of a record; any int is a level, these are the named ones.
enum class level : int { dump = -8, debug = -4, info = 0, warn = 4, error = 8 };

// A level's name: "DUMP" for -8; otherwise the nearest named level at or below it with the signed difference,
// as "DEBUG-2" for -6 or "WARN+1" for 5 (values below INFO count from DEBUG).
std::string levelName(level value);

// The same as levelName.
inline std::string LevelName(level value) { return levelName(value); }

}  // namespace quorvane
