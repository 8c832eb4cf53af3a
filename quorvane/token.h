// Reading the key=value tokens of a console line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane {

// White space between tokens: space, tab, newline or carriage return.
inline bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the value that starts at `start` ends. A value that starts with a double quote ends after the next
// double quote that is not preceded by an odd number of backslashes (or at the end of the line when there is
// none); any other value ends at white space.
std::size_t findValueEnd(std::string_view line, std::size_t start);

// One key=value token of a line: the key before its first "=", the value after it, and where it ends.
struct token {
    std::string_view key;
    std::string_view value;
    std::size_t end = 0;
};

// The token that starts at `start`, or none when the word there holds no "=".
std::optional<token> readToken(std::string_view line, std::size_t start);

}  // namespace quorvane
