// The board of running asks: what the page is shown of each purpose while its requests run.
#include "core/progress_board.h"

#include <gtest/gtest.h>

#include <optional>

namespace tallowmere {
namespace {

TEST(progressBoard, ListsTheLatestRequestOfEachPurposeUntilItEnds) {
    progressBoard board;
    std::optional<progressBoard::entry> older = board.enter("one", "count");
    std::optional<progressBoard::entry> rows = board.enter("one", "rows");
    older->report(10, 80, 100);
    rows->report(5, 40, 0);
    auto listed = board.running();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].purpose, "count");
    EXPECT_EQ(listed[0].rows, 10u);
    EXPECT_EQ(listed[0].total, 100u);
    EXPECT_EQ(listed[0].bytes, 80u);
    EXPECT_EQ(listed[1].purpose, "rows");

    // A newer request of a purpose is shown while the superseded one still ends, and stays when it does.
    std::optional<progressBoard::entry> newer = board.enter("two", "count");
    EXPECT_EQ(board.running()[0].server, "two");
    EXPECT_EQ(board.running()[0].rows, 0u);
    older.reset();
    EXPECT_EQ(board.running()[0].server, "two");
    newer->report(3, 24, 50);
    EXPECT_EQ(board.running()[0].rows, 3u);

    newer.reset();
    rows.reset();
    EXPECT_TRUE(board.running().empty());
}

}  // namespace
}  // namespace tallowmere
