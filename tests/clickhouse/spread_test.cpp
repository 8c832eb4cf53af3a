// Which rows a view's first answer reads: all of them below the big threshold, else one block in `every`.
#include <gtest/gtest.h>

#include <sstream>

#include "clickhouse/spread.h"
#include "json/binding.h"
#include "query/sql_builder.h"

namespace tallowmere {
namespace {

struct spreadCase {
    std::uint64_t rows;
    std::uint64_t bigRows;
    std::uint64_t tableRows;
    std::uint64_t every;
    std::uint64_t block;
    std::uint64_t blocksNamed;  // 0 for an exact answer, which names none
    std::string conditionStart;
};

// The numbers a condition names after its "IN (".
std::vector<std::uint64_t> namedBlocks(const std::string& condition) {
    std::vector<std::uint64_t> blocks;
    auto open = condition.find("IN (");
    if (open == std::string::npos) return blocks;
    std::istringstream list(condition.substr(open + 4));
    for (std::uint64_t block = 0; list >> block; list.ignore(2)) blocks.push_back(block);
    return blocks;
}

TEST(Spread, ReadsAboutAMillionRowsInGranulesOfBigTables) {
    const spreadCase cases[] = {
        {999'999, 10'000'000, 0, 1, spreadBlock, 0, ""},
        {9'999'999, 10'000'000, 0, 1, spreadBlock, 0, ""},
        {10'000'000, 10'000'000, 0, 10, 8192, 153, "intDiv(_part_offset, 8192) IN (0, 10, 20, "},
        {100'000'000, 10'000'000, 0, 100, 8192, 153, "intDiv(_part_offset, 8192) IN (0, 100, 200, "},
        {1'000'000'000, 10'000'000, 0, 1000, 8192, 153, "intDiv(_part_offset, 8192) IN (0, 1000, 2000, "},
        // A view that reads a tenth of a table still names blocks across the whole of its parts, in blocks grown
        // so the statement stays short.
        {100'000'000, 10'000'000, 1'000'000'000, 100, 2 * 8192, 763, "intDiv(_part_offset, 16384) IN (0, 100, 200, "},
        // A lowered threshold reads a tenth of it, in blocks small enough for every part to give some.
        {200'000, 20'000, 0, 100, 125, 20, "intDiv(_part_offset, 125) IN (0, 100, 200, "},
        {30, 1, 0, 30, 1, 2, "intDiv(_part_offset, 1) IN (0, 30)"},
        {1, 1, 0, 1, spreadBlock, 0, ""},
    };
    for (const spreadCase& c : cases) {
        spread chosen = spreadOver(c.rows, c.bigRows, c.tableRows);
        EXPECT_EQ(chosen.every, c.every) << c.rows;
        EXPECT_EQ(chosen.block, c.block) << c.rows;
        std::string condition = chosen.condition();
        EXPECT_TRUE(condition.starts_with(c.conditionStart)) << condition;
        std::vector<std::uint64_t> blocks = namedBlocks(condition);
        EXPECT_EQ(blocks.size(), c.blocksNamed) << c.rows;
        EXPECT_LE(blocks.size(), spreadBlocksNamed);
        // The named blocks reach past the end of the table's largest possible part.
        if (!blocks.empty()) EXPECT_GT((blocks.back() + c.every) * c.block, std::max(c.rows, c.tableRows)) << c.rows;
        EXPECT_EQ(chosen.exact(), c.every == 1);
        EXPECT_DOUBLE_EQ(chosen.share(), 1.0 / static_cast<double>(c.every));
        EXPECT_EQ(chosen.scaled(7), 7 * c.every);
    }
}

TEST(Spread, EstimatesTheValuesOfAllRowsFromTheValuesSeenOnceAndTwice) {
    struct valuesCase {
        std::uint64_t every, seen, once, twice, values;
    };
    const valuesCase cases[] = {
        {1, 905'000, 820'000, 82'000, 905'000},       // an exact answer is what it saw
        {100, 8, 0, 0, 8},                            // values seen often: all of them were seen
        {100, 105'368, 104'249, 1'110, 4'996'344},     // 5,000,000 ids twenty times each, read one row in 100
        {100, 1'000, 1'000, 0, 100'000},              // each row its own value: one in every row left out
        {100, 1'000, 1, 0, 1'000},
    };
    for (const valuesCase& c : cases) {
        EXPECT_EQ(spread{.every = c.every}.values(c.seen, c.once, c.twice), c.values) << c.seen;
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
    std::string counted = *part->countStatement();
    EXPECT_TRUE(counted.starts_with("SELECT count() AS `__rows` FROM `d`.`t` AS `a` "
                                    "PREWHERE intDiv(_part_offset, 8192) IN (0, 100, 200, "))
        << counted;
    EXPECT_TRUE(counted.ends_with(", 15200) WHERE (`a`.`k` = {p0:String})")) << counted;
}

}  // namespace
}  // namespace tallowmere
