/*
 * Names any level number: DUMP for exactly -8, otherwise the nearest named level at or below it
 * with a signed difference, values under INFO counting from DEBUG.
 */
#include "quorvane/level.h"

#include <fmt/format.h>

namespace quorvane {

namespace {

std::string named(const char* base, long long difference) {
    if (difference == 0) return base;
    // The + flag keeps the sign, so -10 gives "DEBUG-6".
    return fmt::format("{}{:+d}", base, difference);
}

}  // namespace

std::string levelName(level value) {
    long long number = static_cast<int>(value);
    if (value == level::dump) return "DUMP";
    if (number < static_cast<int>(level::info)) return named("DEBUG", number - static_cast<int>(level::debug));
    if (number < static_cast<int>(level::warn)) return named("INFO", number - static_cast<int>(level::info));
    if (number < static_cast<int>(level::error)) return named("WARN", number - static_cast<int>(level::warn));
    return named("ERROR", number - static_cast<int>(level::error));
}

}  // namespace quorvane
