// The axis rules that need no server: nice steps, the server's time texts, and the labels of each axis.
#include "clickhouse/chart.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(NiceStep, IsTheSmallestOfOneTwoAndFiveTimesAPowerOfTenNotBelowTheWish) {
    const std::pair<double, double> cases[] = {
        {3, 5}, {5, 5}, {7, 10}, {0.012, 0.02}, {0.025, 0.05}, {0.25, 0.5}, {1, 1}, {2499999.975, 5000000}, {11, 20},
    };
    for (auto [wanted, step] : cases) EXPECT_DOUBLE_EQ(niceStep(wanted), step) << wanted;
}

TEST(ParseTime, ReadsDateAndTimeWithAFractionOrADateAlone) {
    using namespace std::chrono;
    const std::pair<const char*, sys_time<microseconds>> cases[] = {
        {"2024-03-07 14:05:09", sys_days{2024y / March / 7} + 14h + 5min + 9s},
        {"2024-03-07 14:05:09.250", sys_days{2024y / March / 7} + 14h + 5min + 9s + 250ms},
        {"2024-03-07 14:05:09.123456789", sys_days{2024y / March / 7} + 14h + 5min + 9s + 123456us},
        {"2024-03-07", sys_days{2024y / March / 7}},
        {"1900-01-01", sys_days{1900y / January / 1}},
        {"2299-12-31 23:59:59", sys_days{2299y / December / 31} + 23h + 59min + 59s},
    };
    for (auto [text, want] : cases) {
        auto read = parseTime(text);
        ASSERT_TRUE(read) << text << ": " << read.error().text();
        EXPECT_EQ(*read, want) << text;
    }
}

TEST(ParseTime, RefusesOtherTextsWithBothReasonsOnePerLine) {
    for (const char* text : {"", "2024-02-30", "2024-03-07T14:05:09", "2024-03-07 24:00:00", "2024-3-7", "now",
                             "2024-03-07 14:05:09.", "2024-03-07 14:05"}) {
        auto read = parseTime(text);
        ASSERT_FALSE(read) << text;
        std::string q = tallowmere::quoted(text);
        EXPECT_EQ(read.error().text(),
                  q + " is not a date and time like 2024-03-07 14:05:09\n" + q + " is not a date like 2024-03-07");
    }
}

chartQuery queryOn(const std::string& x) {
    Spec spec{.database = "d", .table = "t", .alias = "t", .where = Condition{.op = "group"}};
    return chartQuery{.builder = *newBuilder("", spec), .x = x, .measures = {"count()"}, .labels = {"count"}};
}

TEST(Axes, TimeLabelsFollowTheStepsForm) {
    struct labelCase {
        const char* type;
        const char* low;
        const char* high;
        const char* raw;
        const char* label;
    };
    const labelCase cases[] = {
        {"DateTime", "2024-03-07 14:05:09", "2024-03-07 14:05:09", R"("2024-03-07 14:05:09")", "14:05:09"},
        {"DateTime", "2024-03-01 00:00:00", "2024-03-03 00:00:00", R"("2024-03-07 14:00:00")", "03-07 14:00"},
        {"Date", "2024-03-01", "2024-03-03", R"("2024-03-07")", "2024-03-07"},
        {"DateTime", "2010-01-01 00:00:00", "2020-01-01 00:00:00", R"("2024-03-01")", "2024-03"},
        {"Date32", "1900-01-01", "2200-12-31", R"("1950-01-01")", "1950"},
    };
    chartQuery query = queryOn("`t`.`x`");
    for (const labelCase& c : cases) {
        auto made = timeAxis(chartRange{.type = c.type, .low = c.low, .high = c.high, .rows = 1}, query);
        ASSERT_TRUE(made) << made.error().text();
        auto label = made->label(c.raw);
        ASSERT_TRUE(label) << label.error().text();
        EXPECT_EQ(*label, c.label) << c.type << " " << c.raw;
    }
}

TEST(Axes, WideTimeColumnsAreBucketedWithoutNarrowing) {
    chartQuery query = queryOn("`t`.`x`");
    auto narrow = timeAxis(chartRange{.type = "DateTime", .low = "2024-03-01 00:00:00", .high = "2024-03-03 00:00:00"},
                           query);
    EXPECT_EQ(narrow->bucket, "toStartOfInterval(toDateTime(`t`.`x`), INTERVAL 1 HOUR)");
    EXPECT_EQ(narrow->setting, "");
    for (const char* type : {"Date32", "Nullable(Date32)", "DateTime64(3)", "LowCardinality(Nullable(DateTime64(6)))"}) {
        auto wide = timeAxis(chartRange{.type = type, .low = "1900-01-01", .high = "2200-01-01"}, query);
        EXPECT_EQ(wide->bucket, "toStartOfInterval(toDateTime64(`t`.`x`, 0), INTERVAL 1 YEAR)") << type;
        EXPECT_EQ(wide->setting, "enable_extended_results_for_datetime_functions = 1") << type;
    }
}

TEST(Axes, NumberLabelsAreTheLowerEdgeOfTheirInterval) {
    chartQuery query = queryOn("`t`.`x`");
    auto unit = numberAxis(chartRange{.type = "Float64", .low = "0", .high = "1"}, query);
    EXPECT_EQ(unit->name, "width 0.05");
    EXPECT_EQ(unit->bucket, "toInt64(floor(toFloat64(`t`.`x`) / 0.05))");
    EXPECT_EQ(*unit->label("7"), "0.35");
    EXPECT_EQ(*unit->label("-3"), "-0.15");
    EXPECT_EQ(unit->label("\"7\"").error().text(), "\"\\\"7\\\"\" is not a whole number");
    auto counted = numberAxis(chartRange{.type = "Nullable(UInt32)", .low = "0", .high = "10"}, query);
    EXPECT_EQ(counted->name, "width 1");
    auto tenths = numberAxis(chartRange{.type = "Float32", .low = "0", .high = "4"}, query);
    EXPECT_EQ(tenths->name, "width 0.1");
    EXPECT_EQ(*tenths->label("3"), "0.3");
    EXPECT_EQ(numberAxis(chartRange{.type = "Float64", .low = "x", .high = "1"}, query).error().text(),
              "reading the lowest value: \"x\" is not a number");
}

TEST(Axes, NumberStepsStayFiniteAndPositiveAtTheEdgesOfFloats) {
    chartQuery query = queryOn("`t`.`x`");
    const std::string least = "0." + std::string(307, '0') + "5";
    struct edgeCase {
        const char* low;
        const char* high;
        std::string width;
    };
    const edgeCase cases[] = {
        {"0", "5e-324", least},                 // a difference that rounds to 0 when divided
        {"1e-310", "3e-310", least},            // a subnormal difference
        {"-1.7976931348623157e308", "1.7976931348623157e308", fmt::format("{:.0f}", 1e307)},  // one that overflows
        {"0", "1", "0.05"},
    };
    for (const edgeCase& c : cases) {
        SCOPED_TRACE(std::string(c.low) + " to " + c.high);
        auto made = numberAxis(chartRange{.type = "Float64", .low = c.low, .high = c.high}, query);
        ASSERT_TRUE(made) << made.error().text();
        EXPECT_EQ(made->name, "width " + c.width);
        EXPECT_EQ(made->bucket, "toInt64(floor(toFloat64(`t`.`x`) / " + c.width + "))");
        EXPECT_EQ(*made->label("1"), c.width);
    }
    const std::pair<chartRange, std::string> refused[] = {
        {{.type = "Float64", .low = "-inf", .high = "1"}, "reading the lowest value: \"-inf\" is not a finite number"},
        {{.type = "Float64", .low = "0", .high = "inf"}, "reading the highest value: \"inf\" is not a finite number"},
        {{.type = "Float64", .low = "nan", .high = "nan"}, "reading the lowest value: \"nan\" is not a finite number"},
    };
    for (const auto& [range, failure] : refused) {
        auto made = numberAxis(range, query);
        EXPECT_EQ(made ? "answered " + made->name : made.error().text(), failure);
    }
}

}  // namespace
}  // namespace tallowmere
