/*
 * Table-driven tests of sqlBuilder. Each case starts from the events view (db.events under alias
 * e, an empty root group and a 200-row page), applies the case's change and builds with
 * newBuilder. It then compares the rendered rows, count, facet and view SQL, headers and params
 * with expected strings from cases.h. Every result is flattened by outcomeOf, so success and error
 * cases share one expected column.
 */
#include "query/statements.h"

#include "query/sql_builder.h"
#include "cases.h"
#include "view_helpers.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

using testing::eventsWith;
using testing::group;
using testing::joinOf;
using testing::leaf;
using testing::paramMap;

using testing::headerText;
using testing::outcome;

// Reduces an expected to one comparable string: the value passed through `text`, or the error text
// prefixed with '!'. For example, a failed measureOutput("2") becomes "!no measure #2 to sort by".
template <class T>
std::string outcomeOf(const expected<T>& result, const std::string& (*text)(const T&)) {
    return result ? text(*result) : "!" + result.error().text();
}

// These are named functions rather than lambdas, so that T can be deduced from the
// function-pointer parameter of outcomeOf.
const std::string& statementText(const statement& made) { return made.text; }
const std::string& plainText(const std::string& made) { return made; }

// Projects each Header onto key, name, type and kind so whole header lists compare as plain values
// against the case table.
std::vector<headerText> texts(const std::vector<Header>& headers) {
    std::vector<headerText> all;
    for (const Header& h : headers) all.push_back({h.key, h.name, h.type, h.kind});
    return all;
}

TEST(Statements, RowsAndCount) {
    for (const testing::statementCase& c : testing::statementCases()) {
        SCOPED_TRACE(c.name);
        expected<sqlBuilder> builder = newBuilder(c.joinUseNulls, eventsWith(c.change));
        // ASSERT returns from the whole test, so a case whose view cannot be built also skips
        // every case after it.
        ASSERT_TRUE(builder) << builder.error().text();
        expected<statement> rows = builder->rowsStatement();
        EXPECT_EQ(outcomeOf(rows, statementText), c.rows);
        // Headers exist only on success; a failing rows statement is already checked through its
        // '!' text.
        if (rows) {
            EXPECT_EQ(texts(rows->headers), c.headers);
        }
        EXPECT_EQ(outcomeOf(builder->countStatement(), plainText), c.count);
        // An empty params map in a case means params go unchecked, not that none are expected.
        if (!c.params.empty()) {
            // sorted copies the params into a std::map so the comparison ignores their order.
            EXPECT_EQ(testing::sorted(builder->params()), c.params);
        }
    }
}

TEST(Statements, SortKeysNamingMeasures) {
    auto view = [](std::vector<Measure> measures) {
        return eventsWith([&](Spec& s) {
            s.group = {{"e.a", "e.b"}};
            s.measures = measures;
        });
    };
    expected<sqlBuilder> two = newBuilder("", view({{"count", ""}, {"sum", "e.c"}}));
    ASSERT_TRUE(two);
    // With two measures, index 0 maps to `__2` and index 1 to `__3`. A key may carry one sign and
    // leading zeros ("+1", "01", "-0"). Indexes out of range, non-digits, whitespace, doubled
    // signs and oversized numbers are rejected, with the key echoed unchanged in the error.
    const std::vector<std::pair<std::string, outcome>> keys{
        {"0", "`__2`"},   {"1", "`__3`"},  {"+1", "`__3`"}, {"01", "`__3`"},
        {"-0", "`__2`"},  {"2", "!no measure #2 to sort by"},  {"5", "!no measure #5 to sort by"},
        {"-1", "!no measure #-1 to sort by"},  {"x", "!no measure #x to sort by"},
        {"", "!no measure # to sort by"},      {"1 ", "!no measure #1  to sort by"},
        {"++1", "!no measure #++1 to sort by"}, {"+-1", "!no measure #+-1 to sort by"},
        {"99999999999999999999999", "!no measure #99999999999999999999999 to sort by"},
    };
    for (const auto& [text, expectedOutcome] : keys) {
        EXPECT_EQ(outcomeOf(two->measureOutput(text), plainText), expectedOutcome) << text;
    }
    // "#1" resolves like measureOutput("1"). A plain column sorts by its quoted form only if it is
    // grouped by, so e.c, which is only summed, is refused.
    EXPECT_EQ(outcomeOf(two->sortExpression("#1"), plainText), "`__3`");
    EXPECT_EQ(outcomeOf(two->sortExpression("e.b"), plainText), "`e`.`b`");
    EXPECT_EQ(outcomeOf(two->sortExpression("e.c"), plainText), "!sorting by e.c needs it grouped by");
}

TEST(Statements, Facets) {
    for (const testing::facetCase& c : testing::facetCases()) {
        SCOPED_TRACE(c.name);
        expected<sqlBuilder> builder = newBuilder("0", eventsWith(c.change));
        ASSERT_TRUE(builder) << builder.error().text();
        EXPECT_EQ(outcomeOf(builder->facetStatement(c.reference, c.text), plainText), c.sql);
        // Unlike RowsAndCount, facet cases always compare params, including when both are empty.
        EXPECT_EQ(testing::sorted(builder->params()), c.params);
    }
}

TEST(Statements, ViewStatements) {
    for (const testing::viewCase& c : testing::viewCases()) {
        SCOPED_TRACE(c.name);
        expected<sqlBuilder> builder = newBuilder("0", eventsWith(c.change));
        ASSERT_TRUE(builder) << builder.error().text();
        EXPECT_EQ(outcomeOf(builder->viewStatement(c.names), statementText), c.sql);
    }
}

// Repeats get " 2", " 3" and so on by occurrence. A suffixed name is not checked against the other
// inputs, so the second case ends with two "a 2" entries.
TEST(Statements, UniqueNames) {
    using names = std::vector<std::string>;
    EXPECT_EQ(unique({"a", "a", "b", "a"}), (names{"a", "a 2", "b", "a 3"}));
    EXPECT_EQ(unique({"a 2", "a", "a"}), (names{"a 2", "a", "a 2"}));
    EXPECT_EQ(unique({"", ""}), (names{"", " 2"}));
    EXPECT_EQ(unique({}), names{});
}

TEST(Statements, MeasuresForCharts) {
    expected<sqlBuilder> builder = newBuilder("", testing::events());
    ASSERT_TRUE(builder);
    // Labels are the template name with the column in parentheses, or the bare name when the
    // column is empty.
    expected<measureList> list = builder->measures({{"count", ""}, {"p95", "e.ms"}});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->sql, (std::vector<std::string>{"count()", "quantile(0.95)(`e`.`ms`)"}));
    EXPECT_EQ(list->labels, (std::vector<std::string>{"count", "p95(e.ms)"}));
    expected<measureList> bad = builder->measures({{"count", ""}, {"Sum", "e.ms"}, {"sum", "x"}});
    // Names are matched exactly, and the error names only "Sum", the first unknown entry, not the
    // later "sum" over x.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "no measure \"Sum\"");
    EXPECT_EQ(measureTemplates().size(), 9u);
}

}  // namespace
}  // namespace tallowmere
