/*
 * Checks level names. DUMP, DEBUG, INFO, WARN and ERROR sit at -8, -4, 0, 4 and 8; every other
 * number is an offset from a named level, and numbers under DEBUG other than -8 count from DEBUG.
 */
#include "quorvane/level.h"

#include <gtest/gtest.h>

#include <climits>

namespace quorvane {
namespace {

TEST(levelName, namesEveryLevelAfterTheNearestNamedOneBelowIt) {
    struct example {
        int number;
        const char* name;
    };
    // INT_MAX is ERROR plus 2147483647 - 8 = 2147483639, and INT_MIN is DEBUG minus 2147483648 - 4
    // = 2147483644.
    const example examples[] = {
        {-8, "DUMP"},     {-9, "DEBUG-5"}, {-7, "DEBUG-3"}, {-6, "DEBUG-2"},  {-4, "DEBUG"},
        {-1, "DEBUG+3"},  {0, "INFO"},     {2, "INFO+2"},   {3, "INFO+3"},     {4, "WARN"},
        {7, "WARN+3"},    {8, "ERROR"},    {12, "ERROR+4"}, {INT_MAX, "ERROR+2147483639"},
        {INT_MIN, "DEBUG-2147483644"},
    };
    for (const example& each : examples) {
        // Both spellings of the function must give the same name for each number.
        EXPECT_EQ(levelName(static_cast<level>(each.number)), each.name) << each.number;
        EXPECT_EQ(LevelName(static_cast<level>(each.number)), each.name) << each.number;
    }
}

}  // namespace
}  // namespace quorvane
