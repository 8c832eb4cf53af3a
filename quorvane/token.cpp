/*
 * Splits key=value tokens off a console line: readToken scans the key to its "=", and findValueEnd
 * finds where the quoted or bare value stops.
 */
#include "quorvane/token.h"

namespace quorvane {

namespace {

// Whether the quote at `at` is escaped: an odd number of backslashes stands right before it.
bool escaped(std::string_view line, std::size_t at, std::size_t from) {
    std::size_t backslashes = 0;
    while (at > from + backslashes && line[at - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

}  // namespace

std::size_t findValueEnd(std::string_view line, std::size_t start) {
    if (start < line.size() && line[start] == '"') {
        for (std::size_t at = start + 1; at < line.size(); ++at) {
            if (line[at] == '"' && !escaped(line, at, start + 1)) return at + 1;
        }
        return line.size();
    }
    std::size_t at = start;
    while (at < line.size() && !isLineSpace(line[at])) ++at;
    return at;
}

std::optional<token> readToken(std::string_view line, std::size_t start) {
    std::size_t at = start;
    while (at < line.size() && line[at] != '=' && !isLineSpace(line[at])) ++at;
    if (at == line.size() || line[at] != '=') return std::nullopt;
    std::size_t end = findValueEnd(line, at + 1);
    // A quoted value keeps its quotes and backslashes: for k="a\"b" the key is k, the value "a\"b"
    // and end 8.
    return token{line.substr(start, at - start), line.substr(at + 1, end - at - 1), end};
}

}  // namespace quorvane
