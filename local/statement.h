// What the server reads from a statement's text itself, before the engine sees it: whether it is
// empty or an INSERT, the format it answers in, and the quoting of names and values it adds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::local {

struct statementShape {
    bool blank = true;    // only white space and comments
    bool insert = false;  // an INSERT, whose FORMAT clause names its input
    std::string format;   // the name in a top-level FORMAT clause that names the answer's format
    bool intoFile = false;  // writes its answer to a file (INTO OUTFILE) rather than to the client
};

statementShape shapeOf(std::string_view sql);

// The Content-Type of an answer written in `format`.
std::string contentTypeFor(std::string_view format);

// A SQL string literal holding `text`.
std::string quotedLiteral(std::string_view text);
// A back-quoted SQL identifier naming `name`.
std::string quotedIdentifier(std::string_view name);

// Whether `text` can stand between the parentheses of a column list and stay there: brackets
// balanced outside quotes, and no comment or statement separator.
bool staysInParentheses(std::string_view text);

// The items of a comma-separated list, split only at commas outside brackets and quotes, trimmed.
std::vector<std::string> topLevelItems(std::string_view list);

}  // namespace tallowmere::local
