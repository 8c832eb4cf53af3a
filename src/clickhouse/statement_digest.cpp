#include "clickhouse/statement_digest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

namespace tallowmere {

namespace {

// The words a ClickHouse statement begins with.
constexpr std::string_view statementKeywords[] = {
    "ALTER",  "ATTACH",   "BACKUP",   "BEGIN",    "CHECK",    "COMMIT", "CREATE", "DELETE",   "DESC",
    "DESCRIBE", "DETACH", "DROP",     "EXCHANGE", "EXISTS",   "EXPLAIN", "FROM",  "GRANT",    "INSERT",
    "KILL",   "MOVE",     "OPTIMIZE", "RENAME",   "REPLACE",  "RESTORE", "REVOKE", "ROLLBACK", "SELECT",
    "SET",    "SHOW",     "SYSTEM",   "TRUNCATE", "UNDROP",   "UPDATE",  "USE",   "WATCH",    "WITH"};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text after what comes before the first word: white space, `--` and `#` line comments, `/* */` comments
// and opening parentheses.
std::string_view skipLead(std::string_view text) {
    while (!text.empty()) {
        if (std::string_view(" \t\n\r\f(").find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
        } else if (text.starts_with("--") || text.starts_with("#")) {
            size_t end = text.find('\n');
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        } else if (text.starts_with("/*")) {
            size_t end = text.find("*/", 2);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        } else {
            break;
        }
    }
    return text;
}

}  // namespace

std::string statementKind(std::string_view statement) {
    std::string_view rest = skipLead(statement);
    size_t length = std::find_if_not(rest.begin(), rest.end(), isLetter) - rest.begin();
    std::string word(rest.substr(0, length));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::ranges::find(statementKeywords, word) != std::end(statementKeywords) ? word : "OTHER";
}

std::string statementHash(std::string_view statement) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (char c : statement) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3;
    }
    return fmt::format("{:016x}", hash);
}

std::vector<quorvane::attr> statementDigest(std::string_view statement) {
    return {{"statement_kind", statementKind(statement)},
            {"statement_length", statement.size()},
            {"statement_hash", statementHash(statement)}};
}

}  // namespace tallowmere
