/*
 * Pins the exact line that textFormatter makes from a record: an optional time, then level,
 * message and attributes as key=value pairs. The tests cover quoting, group prefixes added through
 * derivation, level names and the enabled threshold. Records from untimed have no time, so their
 * line starts at level=.
 */
#include "quorvane/text_formatter.h"

#include "support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// A record with no time, so that its line starts at the level.
record untimed(level lvl, std::string message, std::vector<attr> attrs = {}) {
    return record{{}, lvl, std::move(message), std::move(attrs), {}};
}

TEST(textFormatter, writesTimeLevelMessageThenTheAttributes) {
    // POSIX zone CET-1 is one hour ahead of UTC, so 13:05:09.123456789 UTC prints as
    // 14:05:09.123+01:00, cut to milliseconds.
    testing::zoneGuard zone("CET-1");
    textFormatter formatter(level::info, std::make_shared<stringWriter>());
    record r{testing::sampleTime(), level::warn, "server built", {{"server", "a"}, {"count", 3}}, {}};
    EXPECT_EQ(formatter.format(r),
              "time=2024-03-07T14:05:09.123+01:00 level=WARN msg=\"server built\" server=a count=3\n");
}

TEST(textFormatter, writesEachKindOfValue) {
    testing::zoneGuard zone("UTC0");
    struct example {
        attr given;
        const char* written;
    };
    struct errorLike {
        std::string text() const { return "refused: no route"; }
    };
    // Values are quoted when empty or when they hold spaces, quotes or newlines, which are then
    // escaped. 1234567.0 takes exponent form, 1500 ms prints as 1.5s, and a key holding a space is
    // quoted. An any value's multi-line literal is quoted with its newlines escaped. Groups prefix
    // keys with dots, an empty group writes nothing, and an unnamed group's members go unprefixed.
    const example examples[] = {
        {{"text", "plain"}, " text=plain"},
        {{"empty", ""}, " empty=\"\""},
        {{"spaced", std::string("a b")}, " spaced=\"a b\""},
        {{"quoted", std::string_view("say \"hi\"")}, " quoted=\"say \\\"hi\\\"\""},
        {{"newline", "a\nb"}, " newline=\"a\\nb\""},
        {{"small", static_cast<std::int8_t>(-5)}, " small=-5"},
        {{"big", std::numeric_limits<std::uint64_t>::max()}, " big=18446744073709551615"},
        {{"least", std::numeric_limits<std::int64_t>::min()}, " least=-9223372036854775808"},
        {{"ratio", 1.5}, " ratio=1.5"},
        {{"large", 1234567.0}, " large=1.234567e+06"},
        {{"single", 0.25f}, " single=0.25"},
        {{"yes", true}, " yes=true"},
        {{"took", 1500ms}, " took=1.5s"},
        {{"at", testing::sampleTime()}, " at=2024-03-07T13:05:09.123Z"},
        {{"error", failure{"connection refused"}}, " error=\"connection refused\""},
        {{"error", errorLike{}}, " error=\"refused: no route\""},
        {{"letter", 'x'}, " letter=x"},
        {{"a key", 1}, " \"a key\"=1"},
        {any("ports", std::vector<int>{1}), " ports=\"vector<int32>{\\n  int32(1),\\n}\""},
        {group("request", {{"status", 500}, group("header", {{"host", "h"}})}),
         " request.status=500 request.header.host=h"},
        {group("empty", {}), ""},
        {group("", {{"inline", 1}}), " inline=1"},
    };
    textFormatter formatter(level::info, std::make_shared<stringWriter>());
    for (const example& each : examples) {
        std::string line = formatter.format(untimed(level::info, "m", {each.given}));
        EXPECT_EQ(line, std::string("level=INFO msg=m") + each.written + "\n") << each.written;
    }
}

TEST(textFormatter, putsAttributesUnderTheGroupsOpenWhenTheyWereAdded) {
    textFormatter formatter(level::info, std::make_shared<stringWriter>());
    // scope is added before any group and id after req opens, while the unnamed group changes
    // nothing, so the record's status also lands under req.
    textFormatter derived =
        formatter.withAttrs({{"scope", "send"}}).withGroup("req").withAttrs({{"id", 7}}).withGroup("");
    EXPECT_EQ(derived.format(untimed(level::error, "failed", {{"status", 500}})),
              "level=ERROR msg=failed scope=send req.id=7 req.status=500\n");
    // A group with no attributes after it leaves no trace.
    EXPECT_EQ(formatter.withGroup("idle").format(untimed(level::info, "m")), "level=INFO msg=m\n");
    // The formatter derived from stays as it was.
    EXPECT_EQ(formatter.format(untimed(level::info, "m")), "level=INFO msg=m\n");
}

TEST(textFormatter, namesLevelsAndQuotesMessages) {
    textFormatter formatter(level::dump, std::make_shared<stringWriter>());
    // An empty message is quoted, and so is one that holds an equals sign.
    EXPECT_EQ(formatter.format(untimed(level::dump, "")), "level=DUMP msg=\"\"\n");
    // -6 lies two below DEBUG, so it is named DEBUG-2.
    EXPECT_EQ(formatter.format(untimed(static_cast<level>(-6), "a=b")), "level=DEBUG-2 msg=\"a=b\"\n");
}

TEST(textFormatter, isEnabledFromItsLevelUp) {
    textFormatter formatter(level::debug, std::make_shared<stringWriter>());
    EXPECT_FALSE(formatter.enabled(level::dump));
    // -5 is below debug's -4, so it is refused although it is above dump.
    EXPECT_FALSE(formatter.enabled(static_cast<level>(-5)));
    EXPECT_TRUE(formatter.enabled(level::debug));
    EXPECT_TRUE(formatter.enabled(level::error));
}

}  // namespace
}  // namespace quorvane
