// What the log records say of a statement a user wrote: its kind, length and hash, never its text, which may
// hold a password (ALTER USER ... IDENTIFIED BY '...') and is shipped to a table every installation reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane/value.h"

namespace tallowmere {

// The statement's first keyword, upper-cased ("SELECT", "ALTER"), after white space, comments and opening
// parentheses; "OTHER" when the first word is no statement keyword, since a mistyped statement may begin with
// anything, a password too.
std::string statementKind(std::string_view statement);
// The statement's 64-bit FNV-1a hash in 16 hex digits: equal statements, equal hashes.
std::string statementHash(std::string_view statement);
// The attributes statement_kind, statement_length (in bytes) and statement_hash.
std::vector<quorvane::attr> statementDigest(std::string_view statement);

}  // namespace tallowmere
