// Which rows a view's first answer reads: all of them below the big threshold, else one block in `every`.
#include <gtest/gtest.h>

#include "clickhouse/spread.h"
#include "json/binding.h"
#include "query/sql_builder.h"

namespace tallowmere {
namespace {

struct spreadCase {
    std::uint64_t rows;
    std::uint64_t bigRows;
    std::uint64_t every;
    std::string condition;
};

TEST(Spread, ReadsAboutAMillionRowsInGranulesOfBigTables) {
    const spreadCase cases[] = {
        {999'999, 10'000'000, 1, ""},
        {9'999'999, 10'000'000, 1, ""},
        {10'000'000, 10'000'000, 10, "_part_offset % 81920 < 8192"},
        {100'000'000, 10'000'000, 100, "_part_offset % 819200 < 8192"},
        {1'000'000'000, 10'000'000, 1000, "_part_offset % 8192000 < 8192"},
        // A lowered threshold reads a tenth of it, in blocks small enough for every part to give some.
        {200'000, 20'000, 100, "_part_offset % 12500 < 125"},
        {30, 1, 30, "_part_offset % 30 < 1"},
        {1, 1, 1, ""},
    };
    for (const spreadCase& c : cases) {
        spread chosen = spreadOver(c.rows, c.bigRows);
        EXPECT_EQ(chosen.every, c.every) << c.rows;
        EXPECT_EQ(chosen.condition(), c.condition) << c.rows;
        EXPECT_EQ(chosen.exact(), c.every == 1);
        EXPECT_DOUBLE_EQ(chosen.share(), 1.0 / static_cast<double>(c.every));
        EXPECT_EQ(chosen.scaled(7), 7 * c.every);
    }
}

TEST(Spread, ABuilderReadsTheSpreadBeforeTheViewsOwnConditions) {
    Spec spec = *json::fromJson<Spec>(R"({"database":"d","table":"t","alias":"a","where":{"op":"group","children":[
        {"op":"=","ref":"a.k","values":["1"]}]}})");
    auto whole = newBuilder("", spec);
    ASSERT_TRUE(whole);
    narrow(*whole, spread{});
    EXPECT_EQ(*whole->countStatement(), "SELECT count() AS `__rows` FROM `d`.`t` AS `a` WHERE (`a`.`k` = {p0:String})");
    auto part = newBuilder("", spec);
    narrow(*part, spreadOver(100'000'000, 10'000'000));
    EXPECT_EQ(*part->countStatement(), "SELECT count() AS `__rows` FROM `d`.`t` AS `a` PREWHERE _part_offset % 819200 < 8192 "
                                       "WHERE (`a`.`k` = {p0:String})");
}

}  // namespace
}  // namespace tallowmere
