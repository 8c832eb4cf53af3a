// The logs explorer as a user drives it headless, over the demo's log streams: pages and facets compared whole
// with what independent statements give.
#include <algorithm>

#include "demo_home.h"
#include "query/conditions.h"
#include "query/period.h"
#include "query/sql_builder.h"

namespace tallowmere::testing {
namespace {

class logsSuite : public demoHome {
protected:
    // Starts the demo first, then fixes the day once for the whole suite, so every test shares the
    // same `day_` and `window_`.
    static void SetUpTestSuite() {
        demoHome::SetUpTestSuite();
        // Yesterday is a whole day of records, and an absolute period does not move while a test runs.
        day_ = independently("SELECT toString(yesterday())");
        // Drops the last character of the answer so only the day remains to splice into the window
        // text; an empty answer is left as it is.
        if (!day_.empty()) day_.pop_back();
        // A half-open range from midnight of the day up to, but not including, midnight of the
        // next day, for splicing into the WHERE of the independent statements.
        window_ = "ts >= toDateTime('" + day_ + " 00:00:00') AND ts < toDateTime('" + day_ + " 00:00:00') + INTERVAL 1 DAY";
    }

    // A filter whose period is the fixed day's text, so the explorer and the independent
    // statements look at the same records.
    static LogsFilter yesterday() {
        LogsFilter filter;
        filter.period = day_;
        return filter;
    }

    // Reads the records for `condition` straight from the streams, newest first, with `tail` (such
    // as " LIMIT 1000") placed after the ORDER BY; the ISO setting makes timestamps come back as
    // texts ending in "Z", as the explorer sends them.
    static std::vector<LogsRecord> recordsWhere(const std::string& condition, const std::string& tail) {
        std::string body = independently(
            "SELECT _table AS stream, ts, inserted_at, level, scope, log, toJSONString(attrs) AS attrs FROM logs.streams "
            "WHERE " + condition + " ORDER BY ts DESC" + tail + " SETTINGS date_time_output_format = 'iso' FORMAT JSONEachRow");
        std::vector<LogsRecord> records;
        size_t start = 0;
        // Splits the answer at each newline and parses every line as one record; a line that fails
        // to parse fails the test and is left out of the list.
        for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
            auto record = json::fromJson<LogsRecord>(std::string_view(body).substr(start, end - start));
            EXPECT_TRUE(record);
            if (record) records.push_back(*record);
        }
        return records;
    }

    // A facet's counts, in a fixed order for comparing (the server leaves ties in any order).
    static std::vector<LogsCount> sorted(std::vector<LogsCount> counts) {
        std::sort(counts.begin(), counts.end(), [](const LogsCount& a, const LogsCount& b) {
            // Higher counts first, equal counts by ascending value: {a,2},{b,3},{c,2} becomes b 3,
            // a 2, c 2.
            return a.count != b.count ? a.count > b.count : a.value < b.value;
        });
        return counts;
    }

    // Counts per value of `column` under `condition`, at most 200 values, with counts cast to
    // UInt32 to match the record's count field; lines that fail to parse are dropped without
    // failing, and the result is put in the same fixed order that `sorted` gives.
    static std::vector<LogsCount> countsWhere(const std::string& column, const std::string& condition) {
        std::string body = independently("SELECT " + column + " AS value, toUInt32(count()) AS count FROM logs.streams WHERE " +
                                         condition + " GROUP BY value ORDER BY count DESC LIMIT 200 FORMAT JSONEachRow");
        std::vector<LogsCount> counts;
        size_t start = 0;
        for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
            auto count = json::fromJson<LogsCount>(std::string_view(body).substr(start, end - start));
            if (count) counts.push_back(*count);
        }
        return sorted(std::move(counts));
    }

    // Both commands take the same four texts: the command name, the server name as a JSON text,
    // the filter as JSON, and "1".
    static outcome logsQuery(const LogsFilter& filter) { return call({"LogsQuery", "\"local\"", json::toJson(filter), "1"}); }
    static outcome logsRecords(const LogsFilter& filter) {
        return call({"LogsRecords", "\"local\"", json::toJson(filter), "1"});
    }

    static std::string day_;
    static std::string window_;
};

std::string logsSuite::day_;
std::string logsSuite::window_;

TEST_F(logsSuite, AFirstPageHoldsTheThousandNewestRecordsOfThePeriod) {
    LogsFilter filter = yesterday();
    // An empty list of dimensions asks for no facets, so the facets come back as an empty object.
    filter.dimensions = std::vector<std::string>{};
    auto result = answered<LogsResult>(logsQuery(filter));
    auto expected = recordsWhere(window_, " LIMIT 1000");
    // Checked first so the demo is known to hold at least a full page for the day, which keeps the
    // comparison meaningful.
    ASSERT_EQ(expected.size(), 1000u);
    EXPECT_EQ(json::toJson(result.records), json::toJson(expected));
    EXPECT_EQ(json::toJson(result.facets), "{}");
    EXPECT_TRUE(result.records->front().ts.ends_with("Z")) << result.records->front().ts;  // ISO texts
}

TEST_F(logsSuite, AnOlderPageStartsBeforeTheMark) {
    auto first = answered<LogsResult>(logsQuery(yesterday()));
    ASSERT_EQ(items(first.records).size(), 1000u);
    LogsFilter filter = yesterday();
    // The oldest timestamp on the first page becomes the mark; the next page must hold only
    // records strictly older than it.
    filter.before = first.records->back().ts;
    auto older = answered<std::vector<LogsRecord>>(logsRecords(filter));
    // Microsecond precision (6) keeps records that share the mark's second but are older than it.
    auto expected = recordsWhere(window_ + " AND ts < parseDateTime64BestEffort('" + filter.before + "', 6)", " LIMIT 1000");
    ASSERT_EQ(expected.size(), 1000u);
    EXPECT_EQ(json::toJson(older), json::toJson(expected));
    EXPECT_LT(older.front().ts, first.records->back().ts);
}

TEST_F(logsSuite, ANewerPageHoldsTheRecordsInsertedAfterTheMark) {
    LogsFilter filter = yesterday();
    filter.in = std::map<std::string, std::vector<std::string>>{{"stream", {"billing"}}};
    // The newest insertion time already in the day is the mark, so nothing in billing is newer and
    // the first ask answers "[]".
    std::string mark = independently("SELECT max(inserted_at) FROM logs.streams WHERE " + window_ +
                                     " SETTINGS date_time_output_format = 'iso' FORMAT TSV");
    mark.pop_back();
    filter.after = mark;
    EXPECT_EQ(json::toJson(answered<std::vector<LogsRecord>>(logsRecords(filter))), "[]");

    // Three billing rows inserted in timestamp order 1, 3, 2 microseconds; the answer must list
    // them as 3, 2, 1, so order follows `ts`, not insertion.
    ASSERT_TRUE(server_->query("INSERT INTO logs.billing (ts, level, scope, log, attrs) VALUES ('" + day_ +
                               " 12:00:00.000001', 'INFO', 'invoice', 'late one', '{\"user\":{\"id\":\"u-9\"}}'), ('" +
                               day_ + " 12:00:00.000003', 'ERROR', 'charge', 'late three', '{}'), ('" + day_ +
                               " 12:00:00.000002', 'WARN', 'sync', 'late two', '{}')"));
    // A row in another stream that is also newer than the mark; the stream pick must keep it out,
    // which leaves three records.
    ASSERT_TRUE(server_->query("INSERT INTO logs.gateway (ts, level, scope, log, attrs) VALUES ('" + day_ +
                               " 12:00:00', 'INFO', 'route', 'another stream', '{}')"));
    auto newer = answered<std::vector<LogsRecord>>(logsRecords(filter));
    ASSERT_EQ(newer.size(), 3u);
    EXPECT_EQ(newer[0].log, "late three");
    EXPECT_EQ(newer[1].log, "late two");
    EXPECT_EQ(newer[2].log, "late one");
    EXPECT_EQ(newer[2].stream, "billing");
    // Attributes come back as a JSON text, not as an object.
    EXPECT_EQ(newer[2].attrs, R"({"user":{"id":"u-9"}})");
    EXPECT_EQ(json::toJson(newer),
              json::toJson(recordsWhere(window_ + " AND _table = 'billing' AND inserted_at > parseDateTime64BestEffort('" +
                                            mark + "', 6)",
                                        "")));
    // The same records come through the query that shows a first page with its mark.
    auto asked = answered<LogsResult>(logsQuery(filter));
    EXPECT_EQ(json::toJson(asked.records), json::toJson(newer));
}

TEST_F(logsSuite, FacetsCountUnderEveryFilterButTheirOwnPicks) {
    LogsFilter filter = yesterday();
    filter.search = "slow";
    // Two picks in `in` and one in `out`; each facet is expected to count under all of them except
    // the ones on its own dimension.
    filter.in = std::map<std::string, std::vector<std::string>>{{"level", {"WARN", "ERROR"}}, {"stream", {"gateway", "billing"}}};
    filter.out = std::map<std::string, std::vector<std::string>>{{"attrs.server", {"search"}}};
    filter.dimensions = std::vector<std::string>{"level", "stream", "attrs.server", "attrs.user.id"};
    auto result = answered<LogsResult>(logsQuery(filter));

    std::string search = "match(log, '" + literalEscaper(inOrder("slow")) + "')";
    std::string levels = "level IN ('WARN', 'ERROR')";
    std::string streams = "_table IN ('gateway', 'billing')";
    // An `out` pick becomes NOT IN; attribute paths are compared as text.
    std::string servers = "toString(attrs.server) NOT IN ('search')";
    // Joins the window, the search, and the given parts with AND, so each expectation names only
    // the picks it keeps.
    auto all = [&](std::vector<std::string> parts) {
        std::string text = window_ + " AND " + search;
        for (const std::string& part : parts) text += " AND " + part;
        return text;
    };
    ASSERT_EQ(items(result.facets).size(), 4u);
    const std::pair<std::string, std::vector<LogsCount>> expected[] = {
        {"level", countsWhere("level", all({streams, servers}))},
        {"stream", countsWhere("_table", all({levels, servers}))},
        {"attrs.server", countsWhere("toString(attrs.server)", all({levels, streams}))},
        {"attrs.user.id", countsWhere("toString(attrs.user.id)", all({levels, streams, servers}))},
    };
    for (const auto& [dimension, counts] : expected) {
        SCOPED_TRACE(dimension);
        // An empty expectation would pass against an empty facet, so each one must hold counts.
        EXPECT_FALSE(counts.empty());
        // The server may order ties in any way, so the facet is put in the same fixed order before
        // comparing.
        EXPECT_EQ(json::toJson(sorted(result.facets->at(dimension))), json::toJson(counts));
    }
    EXPECT_EQ(json::toJson(result.records), json::toJson(recordsWhere(all({levels, streams, servers}), " LIMIT 1000")));
    EXPECT_FALSE(result.records->empty());
}

TEST_F(logsSuite, FailuresComeFromTheTasksThatFailed) {
    // The period's own failure text for "sometime", taken from `newPeriod`, is what each failing
    // task is expected to report.
    auto noPeriod = newPeriod("sometime", [](const std::string&, const std::string&) { return std::string(); });
    ASSERT_FALSE(noPeriod);
    const std::string periodText = noPeriod.error().text();
    struct failureCase {
        const char* name;
        std::function<void(LogsFilter&)> change;
        std::string failure;
    };
    // The expected failures show one task for the records plus one per dimension, with the failed
    // tasks' texts joined by newlines in slot order; dimension names are matched case by case, as
    // "Level" fails while "level" does not.
    const failureCase cases[] = {
        {"one bad dimension fails only its task",
         [](LogsFilter& f) { f.dimensions = std::vector<std::string>{"level", "host", "stream"}; },
         "no dimension \"host\" to filter on"},
        {"two bad dimensions in slot order",
         [](LogsFilter& f) { f.dimensions = std::vector<std::string>{"attrs.", "level", "Level"}; },
         "no dimension \"attrs.\" to filter on\nno dimension \"Level\" to filter on"},
        {"a bad period fails every task",
         [](LogsFilter& f) {
             // One dimension gives two tasks, and both depend on the period, so its text appears
             // twice.
             f.period = "sometime";
             f.dimensions = std::vector<std::string>{"level"};
         },
         periodText + "\n" + periodText},
        {"a bad pick fails every task",
         [](LogsFilter& f) {
             // A pick applies to the records and to every facet, so with two dimensions all three
             // tasks fail the same way.
             f.out = std::map<std::string, std::vector<std::string>>{{"host", {}}};
             f.dimensions = std::vector<std::string>{"level", "scope"};
         },
         "no dimension \"host\" to filter on\nno dimension \"host\" to filter on\nno dimension \"host\" to filter on"},
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogsFilter filter = yesterday();
        c.change(filter);
        EXPECT_EQ(refused(logsQuery(filter)), c.failure);
    }
    LogsFilter bad = yesterday();
    bad.in = std::map<std::string, std::vector<std::string>>{{"attrs.", {"x"}}};
    // The records command alone has a single task, so a bad pick gives a single line.
    EXPECT_EQ(refused(logsRecords(bad)), "no dimension \"attrs.\" to filter on");
}

TEST_F(logsSuite, PickedValuesTravelAsParameters) {
    LogsFilter filter = yesterday();
    // The first pick holds a quote and SQL text; if it were spliced into the statement it would
    // match other rows, so every record having scope "send" shows the picks were compared as
    // values.
    filter.in = std::map<std::string, std::vector<std::string>>{{"scope", {"x') OR 1=1 --", "send"}}};
    auto result = answered<LogsResult>(logsQuery(filter));
    ASSERT_FALSE(items(result.records).empty());
    for (const LogsRecord& record : *result.records) EXPECT_EQ(record.scope, "send");
}

}  // namespace
}  // namespace tallowmere::testing
