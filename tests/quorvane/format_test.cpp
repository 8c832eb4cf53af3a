/*
 * Pins the exact text produced by the value formatters: floats, durations, timestamps in the
 * process's local zone, and the quoting of strings. Each test walks a table of inputs and expected
 * strings. The quoting test also checks that needsQuoting agrees with appendMaybeQuoted.
 */
#include "quorvane/format.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(formatFloat, writesTheShortestFormWithExponentsForLargeAndSmallMagnitudes) {
    struct example {
        double number;
        const char* text;
    };
    // Plain decimals cover magnitudes from 1e-4 up to below 1e6. Outside that range the exponent
    // form has a sign and at least two digits, so 1234567 becomes 1.234567e+06. Digits are the
    // shortest that round-trip, which is why 0.1 + 0.2 shows seventeen significant digits.
    const example examples[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100000, "100000"},
        {123456.7, "123456.7"},
        {999999, "999999"},
        {1e6, "1e+06"},
        {1234567, "1.234567e+06"},
        {1e21, "1e+21"},
        {1e100, "1e+100"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {0.000012345, "1.2345e-05"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const example& each : examples) EXPECT_EQ(formatFloat(each.number), each.text) << each.text;
}

TEST(formatDuration, writesHoursMinutesAndSecondsOrASmallerUnit) {
    struct example {
        std::chrono::nanoseconds length;
        const char* text;
    };
    // Below a microsecond, whole nanoseconds are shown; fractional units drop trailing zeros. From
    // a minute up, h, m and s are all kept after the largest part (1h0m0s). The most negative
    // count, 9223372036854.775808s, splits into 2562047h, 47m and 16.854775808s.
    const example examples[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1500ns, "1.5µs"},
        {1ms, "1ms"},
        {1500us, "1.5ms"},
        {1s, "1s"},
        {1500ms, "1.5s"},
        {90s, "1m30s"},
        {1h, "1h0m0s"},
        {1h + 2min + 3500ms, "1h2m3.5s"},
        {-1500ms, "-1.5s"},
        {std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
    };
    for (const example& each : examples) EXPECT_EQ(formatDuration(each.length), each.text) << each.text;
}

TEST(formatTime, writesLocalTimeWithTheChosenFractionAndTheZoneOffset) {
    using namespace std::chrono;
    struct example {
        const char* zone;
        system_clock::time_point when;
        int digits;
        bool trim;
        const char* text;
    };
    // The expected strings put sample at 13:05:09.123456789 UTC.
    const auto sample = testing::sampleTime();
    const auto second = floor<seconds>(sample);
    // Zones use POSIX TZ syntax, where the sign is inverted: "CET-1" is UTC+01:00 and
    // "<-0330>3:30" is UTC-03:30. With trim, trailing zeros are dropped, so .120 becomes .12 and
    // an all-zero fraction loses its point. A time before the epoch rounds down to 23:59:59.500,
    // and the last case crosses into the next year in local time.
    const example examples[] = {
        {"UTC0", sample, 3, false, "2024-03-07T13:05:09.123Z"},
        {"CET-1", sample, 3, false, "2024-03-07T14:05:09.123+01:00"},
        {"<-0330>3:30", sample, 3, false, "2024-03-07T09:35:09.123-03:30"},
        {"<+0545>-5:45", sample, 3, false, "2024-03-07T18:50:09.123+05:45"},
        {"UTC0", sample, 6, false, "2024-03-07T13:05:09.123456Z"},
        {"UTC0", sample, 9, true, "2024-03-07T13:05:09.123456789Z"},
        {"UTC0", second + 120ms, 9, true, "2024-03-07T13:05:09.12Z"},
        {"UTC0", second, 9, true, "2024-03-07T13:05:09Z"},
        {"UTC0", second, 3, false, "2024-03-07T13:05:09.000Z"},
        {"UTC0", system_clock::time_point{} - 500ms, 3, false, "1969-12-31T23:59:59.500Z"},
        {"CET-1", sys_days{year{2023} / December / 31} + 23h + 30min, 0, false, "2024-01-01T00:30:00+01:00"},
    };
    for (const example& each : examples) {
        // A guard is made for each example, so each formatTime call sees that example's zone.
        testing::zoneGuard zone(each.zone);
        EXPECT_EQ(formatTime(each.when, each.digits, each.trim), each.text) << each.zone << " " << each.text;
    }
}

TEST(appendMaybeQuoted, quotesEmptyTextsSpacesEqualsQuotesAndWhatDoesNotPrint) {
    struct example {
        std::string text;
        std::string written;
    };
    // Quoting is triggered by an empty text, a space, '=', '"', control bytes, DEL, invisible
    // spaces (U+00A0, U+200B) and invalid UTF-8 (a stray 0xff, a truncated sequence, an encoded
    // surrogate). A lone backslash stays bare, but inside quotes it is doubled.
    const example examples[] = {
        {"", R"("")"},
        {"abc", "abc"},
        {"a b", R"("a b")"},
        {"a=b", R"("a=b")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a"b)", R"("a\"b")"},
        {"line\nbreak", R"("line\nbreak")"},
        {"tab\there", R"("tab\there")"},
        {"\x1b[0m", R"("\x1b[0m")"},
        {"del\x7f", R"("del\x7f")"},
        {R"(C:\dir)", R"(C:\dir)"},
        {R"(a\b c)", R"("a\\b c")"},
        {"héllo", "héllo"},
        {"🙂", "🙂"},
        {"a\u00a0b", R"("a\u00a0b")"},
        {"zero\u200bwidth", R"("zero\u200bwidth")"},
        {"bad\xff", R"("bad\xff")"},
        {"\xc3", R"("\xc3")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
    };
    for (const example& each : examples) {
        std::string out;
        appendMaybeQuoted(out, each.text);
        EXPECT_EQ(out, each.written) << each.written;
        // needsQuoting must be true exactly when appendMaybeQuoted changes the text.
        EXPECT_EQ(needsQuoting(each.text), each.written != each.text) << each.written;
    }
}

}  // namespace
}  // namespace quorvane
