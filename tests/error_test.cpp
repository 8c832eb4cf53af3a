/*
 * Checks two things. A sentinel error is still recognised through two layers of wrapping and
 * through a copy, while an error with the same text is not. `quoted` escapes quotes, backslashes,
 * control characters and bytes that are not valid UTF-8, yet leaves valid UTF-8 such as `ë` as it
 * is.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(Error, WrappedSentinelIsRecognisedByIdentityNotText) {
    error cancelled = error::sentinel("cancelled by a newer ask");
    error lookalike("cancelled by a newer ask");
    error wrapped = wrap("rows", wrap("sending", cancelled));
    EXPECT_TRUE(wrapped.is(cancelled));
    EXPECT_EQ(wrapped.text(), "rows: sending: cancelled by a newer ask");
    EXPECT_FALSE(lookalike.is(cancelled));
    EXPECT_FALSE(cancelled.is(lookalike));
    error copy = cancelled;
    EXPECT_TRUE(copy.is(cancelled));
}

TEST(Error, QuotedEscapesLikeTheFailureTexts) {
    EXPECT_EQ(quoted("nope"), "\"nope\"");
    EXPECT_EQ(quoted("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
    EXPECT_EQ(quoted("\x01"), "\"\\x01\"");
    EXPECT_EQ(quoted("zoë"), "\"zoë\"");
    EXPECT_EQ(quoted("\xff"), "\"\\xff\"");
}

}  // namespace
}  // namespace tallowmere
