// Series assembly from bucket rows, without a server: order, names, and rows whose bucket does not read.
#include "clickhouse/chart.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

axis plainCategories() {
    Spec spec{.database = "d", .table = "t", .alias = "t", .where = Condition{.op = "group"}};
    chartQuery query{.builder = *newBuilder("", spec), .x = "`t`.`x`", .measures = {"count()"}};
    return categoryAxis(query);
}

TEST(SeriesOrder, PutsOtherLastThenLargerTotalsThenMeasureThenSplitBytes) {
    std::unordered_map<seriesKey, double, seriesKeyHash> totals{
        {{0, "other"}, 100}, {{0, "b"}, 5}, {{1, "a"}, 5}, {{0, "a"}, 5}, {{1, "other"}, 1}, {{0, "z"}, 9}, {{0, "B"}, 5},
    };
    std::vector<seriesKey> want{{0, "z"}, {0, "B"}, {0, "a"}, {0, "b"}, {1, "a"}, {0, "other"}, {1, "other"}};
    EXPECT_EQ(seriesOrder(totals), want);
}

TEST(SeriesName, NamesByMeasureSplitOrBoth) {
    std::vector<std::string> one{"count"};
    std::vector<std::string> two{"count", "sum(t.n)"};
    EXPECT_EQ(seriesName({0, ""}, one, false), "count");
    EXPECT_EQ(seriesName({1, ""}, two, false), "sum(t.n)");
    EXPECT_EQ(seriesName({0, "eu"}, one, true), "eu");
    EXPECT_EQ(seriesName({1, "eu"}, two, true), "sum(t.n) eu");
}

TEST(Assemble, FilledRowsOnlyAddTheirLabelAndEqualLabelsShareABucket) {
    std::vector<chartRow> rows{
        {.x = {R"("a")"}, .split = "", .values = {{2.0}, {std::nullopt}}, .real = 1},
        {.x = {R"("b")"}, .split = "", .values = {}, .real = 0},
        {.x = {R"("a")"}, .split = "", .values = {{1.0}, {std::nullopt}}, .real = 1},
    };
    auto plot = assemble(rows, {"count", "avg(t.v)"}, false, Plot{.kind = "category"}, plainCategories());
    ASSERT_TRUE(plot) << plot.error().text();
    EXPECT_EQ(items(plot->labels), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(items(plot->series).size(), 1u);
    EXPECT_EQ(items(plot->series)[0].name, "count");
    EXPECT_EQ(items(items(plot->series)[0].values), (std::vector<double>{3, 0}));
}

TEST(ChartRow, ReadsMeasuresOfAnySizeFromTextsNumbersAndNulls) {
    auto row = json::fromJson<chartRow>(
        R"({"__x":"2024-03-07","__s":"eu","__m":["18446744073709551616","1e300",null,"null","-2.5",3],"__real":1})");
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(row->x.text, R"("2024-03-07")");
    EXPECT_EQ(row->split, "eu");
    std::vector<measureValue> want{{18446744073709551616.0}, {1e300}, {}, {}, {-2.5}, {3}};
    EXPECT_EQ(row->values, want);
    auto bad = json::fromJson<chartRow>(R"({"__m":["12abc"]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "__m[0]: \"12abc\" is not a number");
}

TEST(Assemble, ABucketThatDoesNotReadFailsTheChart) {
    std::vector<chartRow> rows{{.x = {R"("a")"}, .values = {{1.0}}, .real = 1}, {.x = {"17"}, .values = {{1.0}}, .real = 1}};
    auto plot = assemble(rows, {"count"}, false, Plot{}, plainCategories());
    ASSERT_FALSE(plot);
    EXPECT_EQ(plot.error().text(), "reading bucket 17: expected a text, found a number 17");
}

}  // namespace
}  // namespace tallowmere
