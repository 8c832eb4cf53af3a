/*
 * Tests how dump attributes are taken out of a record's attrs and rendered. splitDumpAttrs keeps
 * other attrs in order in rest and holds the objects of the last attr built by dump(). dumpBlock
 * writes each object's literal on its own lines, each followed by a newline.
 */
#include "quorvane/dump.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

std::vector<std::string> keysOf(const std::vector<attr>& attrs) {
    std::vector<std::string> keys;
    for (const attr& a : attrs) keys.push_back(a.key);
    return keys;
}

TEST(splitDumpAttrs, takesOutEveryDumpOfObjectsAndKeepsTheLast) {
    // A plain text attr keyed "dump" stays in rest. Of the two dump() attrs, only the later one's
    // objects survive.
    std::vector<attr> attrs{{"scope", "rows"}, dump(1), {"dump", "just a text"}, {"n", 2}, dump(std::string("last"))};
    dumpSplit split = splitDumpAttrs(attrs);
    EXPECT_EQ(keysOf(split.rest), (std::vector<std::string>{"scope", "dump", "n"}));
    EXPECT_EQ(split.rest[1].val.asText(), "just a text");
    ASSERT_TRUE(split.objects);
    ASSERT_EQ(split.objects->objects.size(), 1u);
    EXPECT_EQ(dumpBlock(*split.objects), "\"last\"\n");
}

TEST(splitDumpAttrs, leavesRecordsWithoutObjectsAlone) {
    // A dumpObjects value under another key is not treated as a dump, so objects stays null.
    std::vector<attr> attrs{{"scope", "rows"}, any("other", dumpObjects{{1}})};
    dumpSplit split = splitDumpAttrs(attrs);
    EXPECT_EQ(keysOf(split.rest), (std::vector<std::string>{"scope", "other"}));
    EXPECT_EQ(split.objects, nullptr);
}

TEST(dumpBlock, writesEachObjectOnItsOwnLinesWithAFinalNewline) {
    attr dumped = dump(std::vector<int>{7}, 2.5, std::string("x"));
    const dumpObjects* objects = dumped.val.asAny().get<dumpObjects>();
    ASSERT_TRUE(objects);
    // Nested contents are indented two spaces with a trailing comma, and the block ends with a
    // newline after its last object.
    EXPECT_EQ(dumpBlock(*objects), "vector<int32>{\n  int32(7),\n}\ndouble(2.5)\n\"x\"\n");
}

}  // namespace
}  // namespace quorvane
