// What the log records say of a console statement: its first keyword, its length and its hash.
#include "clickhouse/statement_digest.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(StatementDigest, KindIsTheFirstStatementKeywordUpperCased) {
    const std::pair<std::string, std::string> cases[] = {
        {"select 1", "SELECT"},
        {"ALTER USER bob IDENTIFIED BY 'secret'", "ALTER"},
        {"  \n\t-- why\n# note\n/* a block */ (((SELECT 1)))", "SELECT"},
        {"with x AS (SELECT 1) SELECT * FROM x", "WITH"},
        {"Insert into t values (1)", "INSERT"},
        {"SELECT\n1", "SELECT"},
        {"explain select 1", "EXPLAIN"},
        // A word that begins no statement may be anything the user typed, a password too.
        {"hunter2 SELECT 1", "OTHER"},
        {"Sekret", "OTHER"},
        {"'quoted'", "OTHER"},
        {"/* never closed SELECT", "OTHER"},
        {"", "OTHER"},
    };
    for (const auto& [statement, kind] : cases) {
        EXPECT_EQ(statementKind(statement), kind) << statement;
    }
}

TEST(StatementDigest, HashIsSixteenHexDigitsOfFnv1a) {
    // The published 64-bit FNV-1a values of "" and "a".
    EXPECT_EQ(statementHash(""), "cbf29ce484222325");
    EXPECT_EQ(statementHash("a"), "af63dc4c8601ec8c");
    EXPECT_NE(statementHash("SELECT 1"), statementHash("SELECT 2"));
}

}  // namespace
}  // namespace tallowmere
