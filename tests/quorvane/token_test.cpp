/*
 * Tests the tokenizer for key=value lines: where a value ends, and how one pair is split off at a
 * given offset.
 */
#include "quorvane/token.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// A backslash escapes the next character. An escaped quote therefore does not close the value,
// while an escaped backslash lets the following quote close it. An unclosed quote runs to the end.
TEST(findValueEnd, endsQuotedValuesAtTheirClosingQuoteAndOthersAtWhiteSpace) {
    struct example {
        std::string_view line;
        std::size_t start;
        std::string_view value;  // what lies between start and the end found
    };
    const example examples[] = {
        {"a=b c", 2, "b"},
        {"a=b\tc", 2, "b"},
        {"a=b\r\n", 2, "b"},
        {"a=\n", 2, ""},
        {"a=bcd", 2, "bcd"},
        {R"(a="b c" d)", 2, R"("b c")"},
        {R"(a="x\"y" z)", 2, R"("x\"y")"},
        {R"(a="x\\" z)", 2, R"("x\\")"},
        {R"(a="x\\\"y" z)", 2, R"("x\\\"y")"},
        {R"(a="" z)", 2, R"("")"},
        {R"(a="open to the end)", 2, R"("open to the end)"},
        {R"(a="\" z)", 2, R"("\" z)"},
    };
    for (const example& each : examples) {
        std::size_t end = findValueEnd(each.line, each.start);
        EXPECT_EQ(each.line.substr(each.start, end - each.start), each.value) << each.line;
    }
}

TEST(readToken, splitsAtTheFirstEqualsAndRefusesBareWords) {
    auto pair = readToken(R"(msg="a=b c" n=1)", 0);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->key, "msg");
    EXPECT_EQ(pair->value, R"("a=b c")");
    // end is just past the closing quote: msg= takes 4 characters and the quoted value 7, giving
    // 11.
    EXPECT_EQ(pair->end, 11u);

    auto later = readToken(R"(msg="a=b c" n=1)", 12);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->key, "n");
    EXPECT_EQ(later->value, "1");

    // Only the token at start is read, and it has no equals sign, so nothing is returned although
    // a later token has one.
    EXPECT_FALSE(readToken("bare words=here", 0));
    EXPECT_FALSE(readToken("bare", 0));
}

}  // namespace
}  // namespace quorvane
