#include "query/period.h"

#include "quorvane/slog.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace tallowmere {
namespace {

using made = std::vector<std::pair<std::string, std::string>>;

// A parameter maker that records what it was given and names its placeholders q0, q1, ...
struct recorder {
    made params;
    parameterMaker maker() {
        return [this](const std::string& value, const std::string& type) {
            std::string name = "q" + std::to_string(params.size());
            params.emplace_back(value, type);
            return "{" + name + ":" + type + "}";
        };
    }
};

struct periodCase {
    std::string text;
    std::string start;
    std::optional<std::string> end;
    made params;
};

const std::string fromTo = "toDateTime({q0:String})";
const std::string toEnd = "toDateTime({q1:String})";

periodCase dated(std::string text, std::string from, std::string to) {
    return {std::move(text), fromTo, toEnd, {{std::move(from), "String"}, {std::move(to), "String"}}};
}

periodCase back(std::string text, std::string count, std::string unit) {
    return {std::move(text), "now() - INTERVAL {q0:UInt32} " + unit, std::nullopt, {{std::move(count), "UInt32"}}};
}

TEST(Period, ReadsWordsDatesAndUnits) {
    const periodCase today{"today", "today()", "addDays(today(), 1)", {}};
    const periodCase yesterday{"yesterday", "yesterday()", "today()", {}};
    const periodCase week{"this week", "toStartOfWeek(today(), 1)", "addWeeks(toStartOfWeek(today(), 1), 1)", {}};
    std::vector<periodCase> cases{
        today,
        {"Today", today.start, today.end, {}},
        {"  \tyesterday \n", yesterday.start, yesterday.end, {}},
        {"THIS Week", week.start, week.end, {}},
        dated("2026", "2026-01-01 00:00:00", "2027-01-01 00:00:00"),
        dated("2026-10", "2026-10-01 00:00:00", "2026-11-01 00:00:00"),
        dated("2026-12", "2026-12-01 00:00:00", "2027-01-01 00:00:00"),
        dated("2026-10-23", "2026-10-23 00:00:00", "2026-10-24 00:00:00"),
        dated("2026-12-31", "2026-12-31 00:00:00", "2027-01-01 00:00:00"),
        dated("2024-02-29", "2024-02-29 00:00:00", "2024-03-01 00:00:00"),
        dated("2026-02-28", "2026-02-28 00:00:00", "2026-03-01 00:00:00"),
        dated("2026-10-23 9", "2026-10-23 09:00:00", "2026-10-23 10:00:00"),
        dated("2026-10-23 09", "2026-10-23 09:00:00", "2026-10-23 10:00:00"),
        dated("2026-10-23 23", "2026-10-23 23:00:00", "2026-10-24 00:00:00"),
        dated("2026-10-23 14:30", "2026-10-23 14:30:00", "2026-10-23 14:31:00"),
        dated("2026-10-23 0:59", "2026-10-23 00:59:00", "2026-10-23 01:00:00"),
        dated("2026-10-23 14:30:05", "2026-10-23 14:30:05", "2026-10-23 14:30:06"),
        dated("2026-12-31 23:59:59", "2026-12-31 23:59:59", "2027-01-01 00:00:00"),
        dated(" 2026-10 ", "2026-10-01 00:00:00", "2026-11-01 00:00:00"),
        back("90m", "90", "MINUTE"),
        back("15M", "15", "MINUTE"),
        back("24h", "24", "HOUR"),
        back("007d", "7", "DAY"),
        back("0m", "0", "MINUTE"),
        back("4294967295m", "4294967295", "MINUTE"),
        back("00000000000000000001h", "1", "HOUR"),
    };
    for (const periodCase& c : cases) {
        SCOPED_TRACE(c.text);
        recorder made;
        expected<period> window = newPeriod(c.text, made.maker());
        ASSERT_TRUE(window) << window.error().text();
        EXPECT_EQ(window->start, c.start);
        EXPECT_EQ(window->end, c.end);
        EXPECT_EQ(made.params, c.params);
    }
}

TEST(Period, RefusesWhatReadsAsNone) {
    const std::vector<std::string> refused{
        "",          "   ",         "this  week",       "tomorrow",          "2026-02-30",       "2026-02-29",
        "2026-13",   "2026-00",     "2026-10-00",       "2026-10-32",        "2026-10-23 24",    "2026-10-23 14:60",
        "2026-10-23 14:30:60",      "2026-10-23 014",   "2026-10-23  14",    "2026-1-23",        "2026-10-3",
        "20261",     "26",          "2026-10-23T14",    "2026-10-23 14:5",   "2026-10-23 14:30:05.1",
        "1.5h",      "-5m",         "+5m",              "m",                 "5 m",              "5mm",
        "5w",        "4294967296m", "99999999999999d",  "1e3d",              "५m",               "2026\n10",
        std::string("9m\0", 3),
    };
    for (const std::string& text : refused) {
        recorder made;
        expected<period> window = newPeriod(text, made.maker());
        ASSERT_FALSE(window) << text;
        EXPECT_EQ(window.error().text(),
                  tallowmere::quoted(text) +
                      " is no period: type a date or time to any precision (2026, 2026-10, 2026-10-23 14:30), today, "
                      "yesterday, this week, or Nm, Nh or Nd back from now");
        EXPECT_TRUE(made.params.empty()) << text;
    }
}

TEST(Period, WithinAndUntil) {
    period open{"now() - INTERVAL {p0:UInt32} MINUTE", std::nullopt};
    EXPECT_EQ(open.within("`e`.`ts`"), "(`e`.`ts` >= now() - INTERVAL {p0:UInt32} MINUTE)");
    EXPECT_EQ(open.until(), "now()");
    period closed{"today()", "addDays(today(), 1)"};
    EXPECT_EQ(closed.within("`e`.`ts`"), "(`e`.`ts` >= today() AND `e`.`ts` < addDays(today(), 1))");
    EXPECT_EQ(closed.until(), "addDays(today(), 1)");
}

// Keeps every record it is given.
class keeper final : public quorvane::handler, public std::enable_shared_from_this<keeper> {
public:
    std::vector<quorvane::record> records;
    bool enabled(quorvane::level) const override { return true; }
    std::expected<void, quorvane::failure> handle(const quorvane::record& r) override {
        records.push_back(r);
        return {};
    }
    std::shared_ptr<handler> withAttrs(std::vector<quorvane::attr>) override { return shared_from_this(); }
    std::shared_ptr<handler> withGroup(std::string) override { return shared_from_this(); }
};

std::string attribute(const quorvane::record& r, const std::string& key) {
    for (const quorvane::attr& a : r.attrs) {
        if (a.key == key) return a.val.asText();
    }
    return "(none)";
}

TEST(Period, ATextReadAsNoneLeavesADebugRecord) {
    auto kept = std::make_shared<keeper>();
    quorvane::setProcessLogger(quorvane::logger(kept));
    recorder made;
    expected<period> none = newPeriod(" 2026-02-30", made.maker());
    expected<period> word = newPeriod("today", made.maker());
    expected<period> count = newPeriod("5000000000m", made.maker());
    quorvane::setProcessLogger(quorvane::logger());
    EXPECT_FALSE(none);
    EXPECT_TRUE(word);
    EXPECT_FALSE(count);
    ASSERT_EQ(kept->records.size(), 2u);
    const quorvane::record& first = kept->records[0];
    EXPECT_EQ(first.lvl, quorvane::level::debug);
    EXPECT_EQ(first.message, "text read as no period");
    EXPECT_EQ(attribute(first, "scope"), "newPeriod");
    EXPECT_EQ(attribute(first, "text"), " 2026-02-30");
    EXPECT_EQ(attribute(first, "error"),
              "\"2026-02-30\" is not on the calendar or the clock; \"2026-02-30\" does not end with m; \"2026-02-30\" "
              "does not end with h; \"2026-02-30\" does not end with d");
    EXPECT_EQ(attribute(kept->records[1], "error"),
              "\"5000000000m\" is not a date or time of any form; \"5000000000\" is not a count of at most 32 bits; "
              "\"5000000000m\" does not end with h; \"5000000000m\" does not end with d");
}

}  // namespace
}  // namespace tallowmere
