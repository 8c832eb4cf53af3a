/*
 * Runs the builder's where conditions against the shared case tables and a few inline tables. Each
 * case changes the base events view, builds a builder with an empty first argument, and compares
 * the where list with the parameters the builder collected. Operator leaves go through condition
 * one at a time. The operator names offered to the page are pinned in order. The in-order search
 * patterns are traced on punctuation, non-ASCII and regex text. Each refusal is pinned to its
 * exact failure text, which also fixes the order in which checks run.
 */
#include "query/conditions.h"

#include "query/sql_builder.h"
#include "cases.h"
#include "view_helpers.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

using testing::eventsWith;
using testing::group;
using testing::leaf;
using testing::paramMap;

// Allows any run of ASCII letters or digits before each kept character of the search text.
const std::string wordFill = "[a-zA-Z0-9]*";
// Goes between two kept characters that the text separated by anything else, so the match must
// cross at least one non-word character there.
const std::string wordGap = "[a-zA-Z0-9]*[^a-zA-Z0-9](?:.*[^a-zA-Z0-9])?";
// Case-insensitive with dot matching newlines, and anchored at the text start or just after a
// non-word character.
const std::string wordStart = "(?is)(?:^|[^a-zA-Z0-9])";

// A failed ASSERT returns from this helper, so one broken case skips every case after it in the
// same table.
void expectWhere(const std::vector<testing::whereCase>& cases) {
    for (const testing::whereCase& c : cases) {
        SCOPED_TRACE(c.name);
        expected<sqlBuilder> builder = newBuilder("", eventsWith(c.change));
        ASSERT_TRUE(builder) << builder.error().text();
        // A case's except field is empty unless the table sets it.
        expected<std::vector<std::string>> conditions = builder->where(c.except);
        ASSERT_TRUE(conditions) << conditions.error().text();
        EXPECT_EQ(*conditions, c.conditions);
        // The builder's parameters go through testing::sorted before they are compared with the
        // table.
        EXPECT_EQ(testing::sorted(builder->params()), c.params);
    }
}

TEST(Conditions, Trees) { expectWhere(testing::treeCases()); }


TEST(Conditions, EveryOperator) {
    for (const testing::operatorCase& c : testing::operatorCases()) {
        SCOPED_TRACE(c.op);
        expected<sqlBuilder> builder = newBuilder("", testing::events());
        ASSERT_TRUE(builder);
        // Each leaf goes through condition directly, without a group around it.
        expected<std::string> sql = builder->condition(leaf(c.op, c.ref, c.values));
        ASSERT_TRUE(sql) << sql.error().text();
        EXPECT_EQ(*sql, c.sql);
        EXPECT_EQ(testing::sorted(builder->params()), c.params);
    }
    // Pins the size of the operator table, so adding or removing an operator fails here until this
    // count and operatorCases change with it.
    EXPECT_EQ(operators().size(), 21u);
}

TEST(Conditions, OperatorNamesOfferedToThePage) {
    // The comparison is exact, so order counts: the names run in byte order with period after all
    // of them.
    EXPECT_EQ(clickhouseOps(),
              (std::vector<std::string>{"!=", "<", "<=", "=", ">", ">=", "between", "contains", "ends with", "has",
                                        "in",
                                        "is empty", "is not empty", "is not null", "is null", "like", "matches",
                                        "not contains", "not in", "not like", "starts with", "period"}));
}

TEST(Conditions, SearchAndPicks) { expectWhere(testing::searchAndPickCases()); }

TEST(Conditions, InOrderPatterns) {
    // Worked traces: "ab-c" keeps a, b and c, and the dash becomes a word gap before c. "é" and
    // pure punctuation leave nothing, so the pattern is empty. ".*(a)" loses its regex characters
    // and keeps only a. "Ab1" keeps its capital, because the (?i) flag handles case.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"  -- !! ", ""},
        {"é", ""},
        {"a", wordStart + wordFill + "a"},
        {"ab-c", wordStart + wordFill + "a" + wordFill + "b" + wordGap + wordFill + "c"},
        {"Ab1", wordStart + wordFill + "A" + wordFill + "b" + wordFill + "1"},
        {"xéy", wordStart + wordFill + "x" + wordGap + wordFill + "y"},
        {".*(a)", wordStart + wordFill + "a"},
    };
    for (const auto& [text, pattern] : cases) EXPECT_EQ(inOrder(text), pattern) << text;
}

TEST(Conditions, RefusedConditions) {
    const std::string noPeriod =
        " is no period: type a date or time to any precision (2026, 2026-10, 2026-10-23 14:30), today, yesterday, "
        "this week, or Nm, Nh or Nd back from now";
    struct refusal {
        const char* name;
        std::function<void(Spec&)> change;
        std::string failure;
    };
    // Wraps one node in a group and sets it as the view's where condition.
    auto root = [](Condition node) { return [node](Spec& s) { s.where = group({node}); }; };
    // Several cases fix the order of checks. An unknown op is reported before its bad reference. A
    // bad reference is reported before a wrong value count. In a nested tree, the first failing
    // child wins over a later sibling with an unknown op. "IN" fails, so op names are matched
    // case-sensitively.
    const std::vector<refusal> refusals{
        {"a root without op", [](Spec& s) { s.where = Condition{}; }, "no condition op \"\""},
        {"capital IN", root(leaf("IN", "e.a", {"x"})), "no condition op \"IN\""},
        {"unknown op before its bad reference", root(leaf("~", "nope", {})), "no condition op \"~\""},
        {"is null with a value", root(leaf("is null", "e.a", {"x"})), "e.a is null takes 0 values, got 1"},
        {"in without values", root(leaf("in", "e.a", {})), "e.a in takes at least 1 value"},
        {"not in with absent values", root(Condition{"not in", "e.a", std::nullopt, false, std::nullopt}),
         "e.a not in takes at least 1 value"},
        {"between with one value", root(leaf("between", "e.a", {"1"})), "e.a between takes 2 values, got 1"},
        {"between with three values", root(leaf("between", "e.a", {"1", "2", "3"})),
         "e.a between takes 2 values, got 3"},
        {"= with two values", root(leaf("=", "e.a", {"1", "2"})), "e.a = takes 1 values, got 2"},
        {"contains without a value", root(leaf("contains", "e.a", {})), "e.a contains takes 1 values, got 0"},
        {"bad reference before the count", root(leaf("is null", "a", {"x"})), "column \"a\" is not alias.column"},
        {"unknown alias", root(leaf("=", "u.a", {"x"})), "column \"u.a\" names no table in the query"},
        {"sql without a value", root(leaf("sql", "", {})), "a sql condition takes 1 value, got 0"},
        {"sql with two values", root(leaf("sql", "", {"1", "2"})), "a sql condition takes 1 value, got 2"},
        {"period without a value", root(leaf("period", "e.ts", {})), "e.ts period takes 1 value, got 0"},
        {"period with two values", root(leaf("period", "e.ts", {"today", "today"})),
         "e.ts period takes 1 value, got 2"},
        {"period on a bad reference", root(leaf("period", "ts", {"soon"})), "column \"ts\" is not alias.column"},
        {"a text that is no period", root(leaf("period", "e.ts", {" Soon\t"})), "\" Soon\\t\"" + noPeriod},
        {"the first failing child wins",
         [](Spec& s) { s.where = group({group({leaf("=", "e.a", {})}), leaf("zz", "e.a", {})}); },
         "e.a = takes 1 values, got 0"},
        {"search over a bad column",
         [](Spec& s) {
             // The search runs over these columns, so a column whose alias names no table fails
             // the where list even though the tree is sound.
             s.columns = {{"e.a", "x.b"}};
             s.search = "q";
         },
         "column \"x.b\" names no table in the query"},
        {"a pick of a bad column", [](Spec& s) { s.out = {{{"e", {cell("x")}}}}; }, "column \"e\" is not alias.column"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        expected<sqlBuilder> builder = newBuilder("", eventsWith(c.change));
        // Every refusal must still build, so these failures come from where and not from
        // newBuilder.
        ASSERT_TRUE(builder) << builder.error().text();
        expected<std::vector<std::string>> conditions = builder->where("");
        ASSERT_FALSE(conditions);
        EXPECT_EQ(conditions.error().text(), c.failure);
    }
}

}  // namespace
}  // namespace tallowmere
