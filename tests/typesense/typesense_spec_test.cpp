// A view's translation into search parameters, and every refusal, before anything is sent.
#include "typesense/typesense_spec.h"

#include <gtest/gtest.h>

#include "typesense/books.h"

namespace tallowmere {
namespace {

using testing::shapedBooks;

struct translation {
    std::string name;
    std::string view;                // JSON members of the view
    std::string filterBy;            // expected filter_by ("" when absent)
    std::string other = "";          // further expected parameters, "name=value" joined by "|"
};

// Builds the full parameter map one translation row should produce. Every map starts with q "*"
// and per_page "0", and entries from other can override them. For example, "q=harbour
// light|query_by=title,authors" first replaces q with "harbour light", then adds query_by
// "title,authors". A pair with no '=' maps the whole pair to itself, because npos + 1 wraps to 0.
searchParameters expectedOf(const translation& row) {
    searchParameters expected{{"q", "*"}, {"per_page", "0"}};
    // An empty filterBy leaves filter_by out of the map entirely, so a row cannot expect an empty
    // filter_by.
    if (!row.filterBy.empty()) expected["filter_by"] = row.filterBy;
    std::string rest = row.other;
    // Each pass takes the text before the next '|' as one pair. When no '|' is left, substr up to
    // npos takes the rest, and rest is cleared to end the loop.
    while (!rest.empty()) {
        size_t bar = rest.find('|');
        std::string pair = rest.substr(0, bar);
        size_t equals = pair.find('=');
        expected[pair.substr(0, equals)] = pair.substr(equals + 1);
        rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
    }
    return expected;
}

// Writes the "where" member of a view holding one condition, e.g.
// "where":{"op":"=","ref":"b.title","values":["Lanterns"]}. Nothing is escaped: op and ref must
// hold no quotes, and values is pasted in as raw JSON array text.
std::string leafOf(const std::string& op, const std::string& ref, const std::string& values) {
    return R"("where":{"op":")" + op + R"(","ref":")" + ref + R"(","values":)" + values + "}";
}

// Each row's parameters must equal its expected map exactly. The rows pin several rules. Text and
// ids are quoted with backticks, while numbers and bools are plain. Floats are normalised, whole
// numbers above 2^53 in an int64 field stay exact, and empty groups vanish. A non-empty group
// keeps its parentheses even with one child. Picks come after the tree, in before out, with
// references in byte order.
TEST(TypesenseSearch, EachOperatorGroupPickSearchAndSortGivesTheseParameters) {
    const std::vector<translation> rows{
        {"no conditions", R"("where":{"op":"group","children":[]})", ""},
        {"empty group inside a group",
         R"("where":{"op":"group","children":[{"op":"group","any":true,"children":[]}]})", ""},
        {"=", leafOf("=", "b.title", R"(["Lanterns"])"), "title:=`Lanterns`"},
        {"!=", leafOf("!=", "b.year", R"(["2001"])"), "year:!=2001"},
        {"<", leafOf("<", "b.price", R"(["10"])"), "price:<10"},
        {"<=", leafOf("<=", "b.price", R"(["10.5"])"), "price:<=10.5"},
        {">", leafOf(">", "b.year", R"(["2000"])"), "year:>2000"},
        {">=", leafOf(">=", "b.year", R"(["2000"])"), "year:>=2000"},
        {"contains", leafOf("contains", "b.title", R"(["harbour"])"), "title:`harbour`"},
        {"between", leafOf("between", "b.price", R"(["10","20"])"), "price:[10..20]"},
        {"in", leafOf("in", "b.authors", R"(["Ada Stone","Ben Marsh"])"), "authors:=[`Ada Stone`,`Ben Marsh`]"},
        {"not in", leafOf("not in", "b.year", R"(["2001","2005"])"), "year:!=[2001,2005]"},
        {"bool", leafOf("=", "b.in_stock", R"(["true"])"), "in_stock:=true"},
        {"id", leafOf("=", "b.id", R"(["7"])"), "id:=`7`"},
        {"nested field", leafOf("=", "b.publisher.city", R"(["Oslo"])"), "publisher.city:=`Oslo`"},
        {"float written plainly", leafOf("=", "b.price", R"(["1e3"])"), "price:=1000"},
        {"float without a trailing zero", leafOf("=", "b.price", R"(["0.50"])"), "price:=0.5"},
        {"large float without an exponent", leafOf(">", "b.price", R"(["1e21"])"), "price:>1000000000000000000000"},
        {"whole number above 2^53 in an int64 field stays exact", leafOf("=", "b.isbn", R"(["9007199254740993"])"),
         "isbn:=9007199254740993"},
        {"largest int64", leafOf("<=", "b.isbn", R"(["9223372036854775807"])"), "isbn:<=9223372036854775807"},
        {"fraction in an integer field as a float", leafOf(">", "b.year", R"(["2000.5"])"), "year:>2000.5"},
        {"value with a comma, && and || stays quoted", leafOf("=", "b.title", R"~(["Salt, Wind && Rain || (Storms)"])~"),
         "title:=`Salt, Wind && Rain || (Storms)`"},
        {"list values with brackets and commas",
         leafOf("in", "b.title", R"~(["a,b","c]d","(e)"])~"), "title:=[`a,b`,`c]d`,`(e)`]"},
        {"group of all, the edge case",
         R"("where":{"op":"group","children":[{"op":"contains","ref":"b.title","values":["foo"]},
            {"op":"between","ref":"b.price","values":["10","20"]}]})",
         "(title:`foo` && price:[10..20])"},
        {"group of any with one child keeps its parentheses",
         R"("where":{"op":"group","any":true,"children":[{"op":"=","ref":"b.year","values":["2001"]}]})", "(year:=2001)"},
        {"nested groups",
         R"("where":{"op":"group","children":[{"op":"group","any":true,"children":[
            {"op":"=","ref":"b.year","values":["2001"]},{"op":"=","ref":"b.year","values":["2005"]}]},
            {"op":"=","ref":"b.in_stock","values":["true"]}]})",
         "((year:=2001 || year:=2005) && in_stock:=true)"},
        {"picks: in before out, references in byte order, after the tree",
         R"("where":{"op":"=","ref":"b.year","values":["2001"]},
            "in":{"b.title":["x"],"b.authors":["a","b"]},"out":{"b.year":["1999"],"b.in_stock":[]})",
         "year:=2001 && authors:=[`a`,`b`] && title:=[`x`] && year:!=[1999]"},
        {"search over the shown text fields; ids and numbers left out",
         R"("columns":["b.id","b.title","b.year","b.authors"],"search":"harbour light")", "",
         "q=harbour light|query_by=title,authors"},
        {"blank search", R"("columns":["b.id"],"search":"  ")", ""},
        {"sort keys", R"("sort":[{"key":"b.title","descending":true},{"key":"b.year"}])", "",
         "sort_by=title:desc,year:asc"},
    };
    // ASSERT_TRUE returns from the whole test at the first row that fails to translate, so later
    // rows go unchecked until it passes. EXPECT_EQ lets every mismatching row report.
    for (const translation& row : rows) {
        // Every row is translated with an empty argument to search, so differences come from the
        // view alone.
        auto parameters = shapedBooks(row.view).search("");
        // The refusal text is streamed next to the row name so a wrongly refused row shows why.
        ASSERT_TRUE(parameters) << row.name << ": " << parameters.error().text();
        EXPECT_EQ(*parameters, expectedOf(row)) << row.name;
    }
}

// A facet on a reference drops every in and out pick on that same reference and keeps the picks on
// other references.
TEST(TypesenseSearch, AFacetIgnoresItsOwnPicksAndKeepsTheOthers) {
    auto shaped = shapedBooks(R"("in":{"b.authors":["Ada Stone"],"b.year":["2001"]},"out":{"b.authors":["x"]})");
    // Here the authors facet drops both authors picks. Only the year pick remains, and "ad"
    // becomes facet_query prefixed with the field name.
    auto parameters = shaped.facet("b.authors", "ad");
    ASSERT_TRUE(parameters) << parameters.error().text();
    EXPECT_EQ(*parameters, (searchParameters{{"q", "*"},
                                             {"per_page", "0"},
                                             {"filter_by", "year:=[2001]"},
                                             {"facet_by", "authors"},
                                             {"max_facet_values", "200"},
                                             {"facet_query", "authors:ad"}}));
    // With empty facet text no facet_query is produced. Faceting on year keeps both authors picks,
    // in before out, and drops the year pick.
    auto plain = shaped.facet("b.year", "");
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(plain->at("filter_by"), "authors:=[`Ada Stone`] && authors:!=[`x`]");
    EXPECT_FALSE(plain->contains("facet_query"));
}

struct refusal {
    std::string name;
    std::string view;
    std::string failure;
};

// Each view must fail to translate with exactly the given text, so changing any message wording
// breaks this table. The texts name things differently by check. Count errors for = and > quote
// the full reference, between names the field, and in or not in name the filter fragment. One row
// fixes the order: a value that is not a number is reported before a wrong value count. Backticks
// are refused because they quote values; the break-out row shows such a value fails instead of
// widening the filter.
TEST(TypesenseSearch, ViewsTheKindCannotTranslateAreRefusedWithTheseTexts) {
    const std::vector<refusal> rows{
        {"joins", R"("joins":[{"kind":"left","table":"x","alias":"x"}])", "typesense has no joins and no groups"},
        {"groups", R"("group":["b.year"])", "typesense has no joins and no groups"},
        {"no alias", leafOf("=", "title", R"(["x"])"), R"(no column "title")"},
        {"other alias", leafOf("=", "c.title", R"(["x"])"), R"(no column "c.title")"},
        {"unknown field", leafOf("=", "b.colour", R"(["x"])"), "books has no field colour"},
        {"like", leafOf("like", "b.title", R"(["x%"])"), "typesense cannot filter by like"},
        {"is null", leafOf("is null", "b.title", "[]"), "typesense cannot filter by is null"},
        {"period", leafOf("period", "b.year", R"(["today"])"), "typesense cannot filter by period"},
        {"raw sql", R"("where":{"op":"sql","values":["1=1"]})", "typesense cannot filter by sql"},
        {"a refused op deep in a group",
         R"("where":{"op":"group","children":[{"op":"group","children":[{"op":"matches","ref":"b.title","values":["x"]}]}]})",
         "typesense cannot filter by matches"},
        {"= with two values", leafOf("=", "b.title", R"(["x","y"])"), "b.title = takes 1 value, got 2"},
        {"> with none", leafOf(">", "b.year", "[]"), "b.year > takes 1 value, got 0"},
        {"between with one", leafOf("between", "b.year", R"(["1"])"), "year between takes 2 values, got 1"},
        {"in with none", leafOf("in", "b.title", "[]"), "title:= takes at least 1 value"},
        {"not in with none", leafOf("not in", "b.title", "[]"), "title:!= takes at least 1 value"},
        {"a word for a number", leafOf("=", "b.year", R"(["soon"])"), R"(year holds numbers, and "soon" is none)"},
        {"infinity is no number", leafOf("=", "b.price", R"(["inf"])"), R"(price holds numbers, and "inf" is none)"},
        {"a value is checked before its count", leafOf("=", "b.year", R"(["x","y"])"),
         R"(year holds numbers, and "x" is none)"},
        {"yes for a bool", leafOf("=", "b.in_stock", R"(["yes"])"), R"(in_stock holds true or false, and "yes" is neither)"},
        {"a backtick", leafOf("=", "b.title", R"(["a`b"])"), R"(typesense cannot filter by "a`b", which holds a backtick)"},
        {"a backtick breaking out of a list", leafOf("in", "b.title", R"(["x` || year:>0 || title:`y"])"),
         R"(typesense cannot filter by "x` || year:>0 || title:`y", which holds a backtick)"},
        {"a null pick", R"("in":{"b.title":[null]})", "typesense holds no NULL in title to pick"},
        {"a pick of another alias", R"("out":{"x.title":["a"]})", R"(no column "x.title")"},
        {"a search without a text field shown", R"("columns":["b.id","b.year"],"search":"x")",
         "no text field is shown to search"},
        {"a search with an unknown column shown", R"("columns":["b.nope"],"search":"x")", "books has no field nope"},
        {"a sort key of another alias", R"("sort":[{"key":"x.year"}])", R"(no column "x.year")"},
    };
    // ASSERT_FALSE stops at the first row that wrongly translates. That also keeps error() from
    // being read off a success.
    for (const refusal& row : rows) {
        auto parameters = shapedBooks(row.view).search("");
        ASSERT_FALSE(parameters) << row.name;
        EXPECT_EQ(parameters.error().text(), row.failure) << row.name;
    }
    // An empty view still checks the facet reference, and an unknown field fails with the same
    // text search gives.
    auto facet = shapedBooks("").facet("b.nope", "");
    ASSERT_FALSE(facet);
    EXPECT_EQ(facet.error().text(), "books has no field nope");
}

}  // namespace
}  // namespace tallowmere
