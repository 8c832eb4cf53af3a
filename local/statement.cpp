#include "statement.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace tallowmere::local {

namespace {

enum class tokenKind { word, quoted, comment, symbol };

struct token {
    tokenKind kind;
    std::string_view text;
    int depth;  // brackets open before it
};

bool wordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted run starting at `at` (the quote included), or the text's end when it never closes.
size_t quotedEnd(std::string_view sql, size_t at) {
    char quote = sql[at];
    for (size_t i = at + 1; i < sql.size(); ++i) {
        if (sql[i] == '\\') {
            ++i;
        } else if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                ++i;  // a doubled quote stands for itself
                continue;
            }
            return i + 1;
        }
    }
    return sql.size();
}

size_t commentEnd(std::string_view sql, size_t at) {
    if (sql[at] == '/') {
        int nesting = 0;
        for (size_t i = at; i + 1 < sql.size(); ++i) {
            if (sql[i] == '/' && sql[i + 1] == '*') {
                ++nesting;
                ++i;
            } else if (sql[i] == '*' && sql[i + 1] == '/') {
                ++i;
                if (--nesting == 0) {
                    return i + 1;
                }
            }
        }
        return sql.size();
    }
    size_t lineEnd = sql.find('\n', at);
    return lineEnd == std::string_view::npos ? sql.size() : lineEnd + 1;
}

bool commentStart(std::string_view sql, size_t at) {
    std::string_view two = sql.substr(at, 2);
    return two == "--" || two == "/*" || two == "#!" || two == "# ";
}

// Calls `visit` for every token until it returns false.
void forEachToken(std::string_view sql, const std::function<bool(const token&)>& visit) {
    int depth = 0;
    size_t at = 0;
    while (at < sql.size()) {
        char c = sql[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
            continue;
        }
        size_t end;
        tokenKind kind;
        if (commentStart(sql, at)) {
            end = commentEnd(sql, at);
            kind = tokenKind::comment;
        } else if (c == '\'' || c == '"' || c == '`') {
            end = quotedEnd(sql, at);
            kind = tokenKind::quoted;
        } else if (wordCharacter(c)) {
            end = at;
            while (end < sql.size() && wordCharacter(sql[end])) {
                ++end;
            }
            kind = tokenKind::word;
        } else {
            end = at + 1;
            kind = tokenKind::symbol;
        }
        if (kind == tokenKind::symbol && (c == ')' || c == ']' || c == '}')) {
            --depth;
        }
        if (!visit(token{kind, sql.substr(at, end - at), depth})) {
            return;
        }
        if (kind == tokenKind::symbol && (c == '(' || c == '[' || c == '{')) {
            ++depth;
        }
        at = end;
    }
}

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool startsWithWord(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameWord(text.substr(0, prefix.size()), prefix);
}

std::string_view unquotedName(std::string_view text) {
    if (text.size() >= 2 && (text.front() == '`' || text.front() == '"')) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// Words that follow FORMAT in places other than a FORMAT clause's name.
bool clauseWord(std::string_view word) {
    for (std::string_view keyword : {"FROM", "WHERE", "AS", "SETTINGS", "GROUP", "ORDER", "LIMIT"}) {
        if (sameWord(word, keyword)) {
            return true;
        }
    }
    return false;
}

}  // namespace

statementShape shapeOf(std::string_view sql) {
    statementShape shape;
    bool afterFormat = false;
    bool afterInto = false;
    forEachToken(sql, [&](const token& t) {
        if (t.kind == tokenKind::comment) {
            return true;
        }
        if (shape.blank) {
            shape.blank = false;
            shape.insert = t.kind == tokenKind::word && sameWord(t.text, "INSERT");
            return !shape.insert;  // an INSERT's data may follow its FORMAT clause: read no further
        }
        if (afterFormat && t.depth == 0 && (t.kind == tokenKind::word || t.kind == tokenKind::quoted) &&
            !clauseWord(t.text)) {
            shape.format = std::string(unquotedName(t.text));
        }
        bool topWord = t.kind == tokenKind::word && t.depth == 0;
        shape.intoFile = shape.intoFile || (afterInto && topWord && sameWord(t.text, "OUTFILE"));
        afterFormat = topWord && sameWord(t.text, "FORMAT");
        afterInto = topWord && sameWord(t.text, "INTO");
        return true;
    });
    return shape;
}

std::string contentTypeFor(std::string_view format) {
    if (startsWithWord(format, "TabSeparated") || startsWithWord(format, "TSV")) {
        return "text/tab-separated-values; charset=UTF-8";
    }
    if (startsWithWord(format, "CSV")) {
        bool names = format.find("WithNames") != std::string_view::npos;
        return std::string("text/csv; charset=UTF-8; header=") + (names ? "present" : "absent");
    }
    if (startsWithWord(format, "JSON") || startsWithWord(format, "NDJSON")) {
        return "application/json; charset=UTF-8";
    }
    if (startsWithWord(format, "XML")) {
        return "application/xml; charset=UTF-8";
    }
    for (std::string_view binary : {"Native", "RowBinary", "Parquet", "Arrow", "ORC", "Avro", "Protobuf",
                                    "MsgPack", "CapnProto", "BSONEachRow", "Npy", "LineAsString"}) {
        if (startsWithWord(format, binary)) {
            return binary == "LineAsString" ? "text/plain; charset=UTF-8" : "application/octet-stream";
        }
    }
    return "text/plain; charset=UTF-8";
}

std::string quotedLiteral(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "'";
}

std::string quotedIdentifier(std::string_view name) {
    std::string result = "`";
    for (char c : name) {
        if (c == '`' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "`";
}

bool staysInParentheses(std::string_view text) {
    bool plain = true;
    forEachToken(text, [&](const token& t) {
        bool closesQuote = t.kind != tokenKind::quoted || (t.text.size() >= 2 && t.text.back() == t.text.front());
        if (t.depth < 0 || t.kind == tokenKind::comment || t.text == ";" || !closesQuote) {
            plain = false;
        }
        return plain;
    });
    if (!plain) {
        return false;
    }
    // The brackets must also all close again by the end.
    int depth = 0;
    forEachToken(text, [&](const token& t) {
        if (t.kind == tokenKind::symbol && (t.text == "(" || t.text == "[" || t.text == "{")) {
            ++depth;
        } else if (t.kind == tokenKind::symbol && (t.text == ")" || t.text == "]" || t.text == "}")) {
            --depth;
        }
        return true;
    });
    return depth == 0;
}

std::vector<std::string> topLevelItems(std::string_view list) {
    std::vector<std::string> items;
    size_t start = 0;
    forEachToken(list, [&](const token& t) {
        if (t.kind == tokenKind::symbol && t.text == "," && t.depth == 0) {
            size_t at = static_cast<size_t>(t.text.data() - list.data());
            items.emplace_back(list.substr(start, at - start));
            start = at + 1;
        }
        return true;
    });
    items.emplace_back(list.substr(start));
    for (std::string& item : items) {
        size_t first = item.find_first_not_of(" \t\r\n");
        size_t last = item.find_last_not_of(" \t\r\n");
        item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    }
    return items;
}

}  // namespace tallowmere::local
