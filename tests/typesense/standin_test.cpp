// The stand-in itself: it must read filters as Typesense does and refuse what Typesense refuses, or the
// kind's tests prove nothing.
#include "typesense/standin.h"

#include <gtest/gtest.h>

#include "typesense/standin_fixture.h"

namespace tallowmere::standin {
namespace {

// The data set is read once and kept for every test; its first collection is books.
const collection& books() {
    static const std::vector<collection> all = *readDataSet(testing::standinDataSet());
    return all.front();
}

// Returns the ids of the hits in answer order, read from each hit's document.
std::vector<std::string> idsOf(const answer& made) {
    auto parsed = parseValue(made.body);
    std::vector<std::string> ids;
    for (const value& hit : parsed->member("hits")->items) ids.push_back(hit.member("document")->member("id")->text);
    return ids;
}

// A q of "*" with per_page 250 puts every match on one page, and with no sort_by the ids come back
// in collection order. The rows cover the bare "field:value" form, lists, inclusive ranges, a
// negated list, and backtick values whose commas, &&, || and parentheses stay inside the value.
TEST(TypesenseStandin, FiltersSelectTheseDocuments) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
        {"year:=2010", {"4", "5"}},
        {"year:2010", {"4", "5"}},
        {"year: [1999, 2018]", {"3", "6"}},
        {"year:[1999..2001]", {"1", "3"}},
        {"year:!=[2001,2005,2010]", {"3", "6"}},
        {"price:<=9.75 || price:>31", {"3", "5", "6"}},
        {"(in_stock:=true && year:>2005) || id:=`2`", {"2", "4", "6"}},
        {"authors:=`Ada Stone` && authors:!=`Ben Marsh`", {"1"}},
        {"title:harbour", {"1", "2"}},
        {"title:=`Salt, Wind && Rain || (Storms)`", {"3"}},
        {"shelf:=[`a, b`,`(x) && y`]", {"3", "5"}},
        {"publisher.city:=Oslo", {"3", "4"}},
        {"isbn:=9007199254740993", {"1"}},
        {"isbn:>9007199254740992", {"1"}},
    };
    // Each filter runs alone against books; a status other than 200 stops the test and shows the
    // filter and the body.
    for (const auto& [filter, ids] : rows) {
        answer made = search(books(), {{"q", "*"}, {"filter_by", filter}, {"per_page", "250"}});
        ASSERT_EQ(made.status, 200) << filter << ": " << made.body;
        EXPECT_EQ(idsOf(made), ids) << filter;
    }
}

// The whole body is compared, so each message must match the server's wording and escaping
// exactly.
TEST(TypesenseStandin, WhatTypesenseCannotReadIsRefusedInItsShape) {
    const std::vector<std::tuple<std::map<std::string, std::string>, int, std::string>> rows{
        {{{"q", "*"}, {"filter_by", "title:=`open"}}, 400, "Could not parse the filter query."},
        {{{"q", "*"}, {"filter_by", "(year:=1"}}, 400, "Could not parse the filter query."},
        {{{"q", "*"}, {"filter_by", "year:=1 &&"}}, 400, "Could not parse the filter query."},
        {{{"q", "*"}, {"filter_by", "year"}}, 400, "Could not parse the filter query."},
        {{{"q", "*"}, {"filter_by", "title:>`a`"}}, 400, "Could not parse the filter query."},
        {{{"q", "*"}, {"filter_by", "year:=soon"}}, 400, "Error with filter field `year`: Not a int32."},
        {{{"q", "*"}, {"filter_by", "colour:=red"}}, 404, "Could not find a filter field named `colour` in the schema."},
        {{{"q", "x"}}, 400, "No search fields specified for the query."},
        {{{"per_page", "1"}}, 400, "Parameter `q` is required."},
        {{{"q", "x"}, {"query_by", "year"}}, 400, "Field `year` should be a string or a string array."},
        {{{"q", "*"}, {"sort_by", "authors:asc"}}, 404, "Could not find a field named `authors` in the schema for sorting."},
        {{{"q", "*"}, {"sort_by", "year:asc,price:asc,isbn:asc,title:asc"}}, 400, "Only upto 3 sort_by fields can be specified."},
        {{{"q", "*"}, {"per_page", "251"}}, 422, "Only upto 250 hits can be fetched per page."},
        {{{"q", "*"}, {"facet_by", "title"}}, 404, "Could not find a facet field named `title` in the schema."},
    };
    // Each row carries its own parameters, so a row without q checks the refusal that comes first.
    for (const auto& [given, status, text] : rows) {
        answer made = search(books(), given);
        EXPECT_EQ(made.status, status) << text;
        EXPECT_EQ(made.body, R"({"message":")" + text + R"("})");
    }
}

// A missing key gives 401, and with the key an unknown collection gives Not Found. A wrong key on
// that same path gives the Forbidden message, so the key is checked before the path is resolved.
TEST(TypesenseStandin, TheKeyIsCheckedOnEveryPath) {
    server standin(*readDataSet(testing::standinDataSet()), "secret");
    seenRequest asked{.method = "GET", .path = "/collections"};
    EXPECT_EQ(standin.respond(asked).status, 401);
    asked.headers = {{"x-typesense-api-key", "secret"}};
    EXPECT_EQ(standin.respond(asked).status, 200);
    asked.path = "/collections/nope";
    EXPECT_EQ(standin.respond(asked).body, R"({"message":"Not Found"})");
    asked.headers = {{"X-TYPESENSE-API-KEY", "wrong"}};
    EXPECT_EQ(standin.respond(asked).body,
              R"({"message":"Forbidden - a valid `x-typesense-api-key` header must be sent."})");
}

// Two titles match harbour. Sorted by year descending, page 2 of one hit per page holds the older
// book, id 1, while the facet still counts both hits: two distinct years, with a min of 2001.
TEST(TypesenseStandin, SearchAnswersCarryTheDocumentedMembers) {
    answer made = search(books(), {{"q", "harbour"}, {"query_by", "title"}, {"facet_by", "year"}, {"sort_by", "year:desc"},
                                   {"per_page", "1"}, {"page", "2"}});
    ASSERT_EQ(made.status, 200) << made.body;
    auto parsed = parseValue(made.body);
    ASSERT_TRUE(parsed);
    std::vector<std::string> members;
    for (const auto& [name, item] : parsed->members) members.push_back(name);
    // The members are expected in the order the writer emits them, which is by name.
    EXPECT_EQ(members, (std::vector<std::string>{"facet_counts", "found", "hits", "out_of", "page", "request_params",
                                                 "search_cutoff", "search_time_ms"}));
    // found is read through its text form, which a parsed number keeps.
    EXPECT_EQ(parsed->member("found")->text, "2");
    EXPECT_EQ(idsOf(made), (std::vector<std::string>{"1"}));
    const value& facet = parsed->member("facet_counts")->items.at(0);
    EXPECT_EQ(facet.member("field_name")->text, "year");
    EXPECT_EQ(facet.member("counts")->items.at(0).member("value")->text, "2001");
    EXPECT_EQ(facet.member("stats")->member("total_values")->text, "2");
    EXPECT_EQ(facet.member("stats")->member("min")->number, 2001);
}

}  // namespace
}  // namespace tallowmere::standin
