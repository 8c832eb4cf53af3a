// The logs explorer's statements: conditions, picks, windows and facets, as texts and parameters.
#include <gtest/gtest.h>

#include "clickhouse/logs.h"
#include "query/conditions.h"
#include "query/period.h"

namespace tallowmere {
namespace {

using picks = std::map<std::string, std::vector<std::string>>;

LogsFilter filterOf(std::string period, std::string search = "", picks in = {}, picks out = {}) {
    LogsFilter filter;
    filter.period = std::move(period);
    filter.search = std::move(search);
    filter.in = std::move(in);
    filter.out = std::move(out);
    return filter;
}

// The failure of a period text, as the shared period reader words it.
std::string periodFailure(const std::string& text) {
    auto read = newPeriod(text, [](const std::string&, const std::string&) { return std::string("?"); });
    return read ? "" : read.error().text();
}

// A condition text and its parameters, or (when `failure` is set) the failure text.
struct whereCase {
    const char* name;
    LogsFilter filter;
    std::string except;
    std::string text;
    parameters params;
    std::string failure = "";
};

TEST(LogsStatements, WhereGivesTheConditionsAndTheirParameters) {
    const whereCase cases[] = {
        {"a relative period", filterOf("1h"), "", "(ts >= now() - INTERVAL {period_0:UInt32} HOUR)", {{"period_0", "1"}}},
        {"an absolute period has two parameters", filterOf("2026-01-02"), "",
         "(ts >= toDateTime({period_0:String}) AND ts < toDateTime({period_1:String}))",
         {{"period_0", "2026-01-02 00:00:00"}, {"period_1", "2026-01-03 00:00:00"}}},
        {"punctuation only adds no search", filterOf("1h", "?!-- ..."), "",
         "(ts >= now() - INTERVAL {period_0:UInt32} HOUR)", {{"period_0", "1"}}},
        {"a search", filterOf("1h", "slow ans"), "",
         "(ts >= now() - INTERVAL {period_0:UInt32} HOUR) AND match(log, {search:String})",
         {{"period_0", "1"}, {"search", inOrder("slow ans")}}},
        {"in of level first in byte order", filterOf("1h", "", {{"level", {"error", "warn"}}, {"stream", {"gateway"}}}),
         "",
         "(ts >= now() - INTERVAL {period_0:UInt32} HOUR) AND level IN ({in_0_0:String}, {in_0_1:String}) AND "
         "_table IN ({in_1_0:String})",
         {{"period_0", "1"}, {"in_0_0", "error"}, {"in_0_1", "warn"}, {"in_1_0", "gateway"}}},
        {"out of attrs.user", filterOf("1h", "", {}, {{"attrs.user", {"u-1"}}}), "",
         "(ts >= now() - INTERVAL {period_0:UInt32} HOUR) AND toString(`attrs`.`user`) NOT IN ({out_0_0:String})",
         {{"period_0", "1"}, {"out_0_0", "u-1"}}},
        {"the except dimension and empty lists keep their positions",
         filterOf("1h", "", {{"attrs.user.id", {}}, {"level", {"error"}}, {"stream", {"billing"}}},
                  {{"level", {"DEBUG"}}, {"scope", {"send"}}}),
         "level",
         "(ts >= now() - INTERVAL {period_0:UInt32} HOUR) AND _table IN ({in_2_0:String}) AND scope NOT IN "
         "({out_1_0:String})",
         {{"period_0", "1"}, {"in_2_0", "billing"}, {"out_1_0", "send"}}},
        {"a period that reads as none", filterOf("sometime"), "", "", {}, periodFailure("sometime")},
        {"an empty period", filterOf(""), "", "", {}, periodFailure("")},
        {"attrs. with nothing after the dot", filterOf("1h", "", {{"attrs.", {"x"}}}), "", "", {},
         "no dimension \"attrs.\" to filter on"},
        {"a dimension passed over is still checked", filterOf("1h", "", {{"host", {"a"}}}), "host", "", {},
         "no dimension \"host\" to filter on"},
        {"an empty list of an unknown dimension is refused", filterOf("1h", "", {}, {{"host", {}}}), "", "", {},
         "no dimension \"host\" to filter on"},
    };
    for (const whereCase& c : cases) {
        SCOPED_TRACE(c.name);
        logsBuilder builder(c.filter);
        auto text = builder.where(c.except);
        if (!c.failure.empty()) {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().text(), c.failure);
            continue;
        }
        ASSERT_TRUE(text) << text.error().text();
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(builder.params(), c.params);
    }
}

TEST(LogsStatements, DimensionsNameTheirColumns) {
    const std::pair<const char*, const char*> cases[] = {
        {"stream", "_table"},
        {"level", "level"},
        {"scope", "scope"},
        {"attrs.user.id", "toString(`attrs`.`user`.`id`)"},
        {"attrs.a`b", "toString(`attrs`.`a\\`b`)"},
        {"attrs.", "!no dimension \"attrs.\" to filter on"},
        {"host", "!no dimension \"host\" to filter on"},
        {"Level", "!no dimension \"Level\" to filter on"},
        {"attrs", "!no dimension \"attrs\" to filter on"},
    };
    for (const auto& [dimension, column] : cases) {
        SCOPED_TRACE(dimension);
        auto resolved = dimensionColumn(dimension);
        std::string got = resolved ? *resolved : "!" + resolved.error().text();
        EXPECT_EQ(got, column);
    }
}

TEST(LogsStatements, FirstRestrictsToTheFirstThousandValues) {
    EXPECT_EQ(first("c", "ts", "DESC"),
              "c AND ts >= (SELECT min(ts) FROM (SELECT ts FROM logs.streams WHERE c ORDER BY ts DESC LIMIT 1000))");
    EXPECT_EQ(first("c", "inserted_at", "ASC"),
              "c AND inserted_at <= (SELECT max(inserted_at) FROM (SELECT inserted_at FROM logs.streams WHERE c ORDER "
              "BY inserted_at ASC LIMIT 1000))");
}

constexpr const char* recordsHead =
    "SELECT stream, ts, inserted_at, level, scope, log, attrs_text AS attrs FROM (SELECT _table AS stream, ts, "
    "inserted_at, level, scope, log, toJSONString(attrs) AS attrs_text FROM logs.streams WHERE ";

TEST(LogsStatements, TheRecordsStatementChoosesItsWindow) {
    const std::string period = "(ts >= now() - INTERVAL {period_0:UInt32} HOUR)";
    struct recordsCase {
        const char* name;
        std::string before;
        std::string after;
        std::string window;
        std::string limit;
        parameters params;
    };
    const std::string afterCondition = period + " AND inserted_at > parseDateTime64BestEffort({after:String}, 6)";
    const std::string beforeCondition = period + " AND ts < parseDateTime64BestEffort({before:String}, 6)";
    const recordsCase cases[] = {
        {"the newest", "", "", first(period, "ts", "DESC"), " LIMIT 1000", {{"period_0", "1"}}},
        {"older", "2026-01-02T03:04:05.123456Z", "", first(beforeCondition, "ts", "DESC"), " LIMIT 1000",
         {{"period_0", "1"}, {"before", "2026-01-02T03:04:05.123456Z"}}},
        {"newer", "", "2026-01-02T03:04:05Z", first(afterCondition, "inserted_at", "ASC"), "",
         {{"period_0", "1"}, {"after", "2026-01-02T03:04:05Z"}}},
        {"after decides over before", "2026-01-01", "2026-01-02T03:04:05Z", first(afterCondition, "inserted_at", "ASC"),
         "", {{"period_0", "1"}, {"after", "2026-01-02T03:04:05Z"}}},
    };
    for (const recordsCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogsFilter filter = filterOf("1h");
        filter.before = c.before;
        filter.after = c.after;
        auto built = recordsStatement(filter);
        ASSERT_TRUE(built) << built.error().text();
        EXPECT_EQ(built->text, recordsHead + c.window + " ORDER BY ts DESC" + c.limit + ") ORDER BY ts DESC");
        EXPECT_EQ(built->params, c.params);
    }
}

TEST(LogsStatements, AFacetLeavesOutItsOwnPicksAndThePagingMarks) {
    LogsFilter filter = filterOf("1h", "", {{"level", {"ERROR"}}, {"stream", {"gateway"}}});
    filter.before = "2026-01-02";
    filter.after = "2026-01-02";
    auto built = facetStatement("level", filter);
    ASSERT_TRUE(built) << built.error().text();
    EXPECT_EQ(built->text,
              "SELECT level AS value, toUInt32(count()) AS count FROM logs.streams WHERE (ts >= now() - INTERVAL "
              "{period_0:UInt32} HOUR) AND _table IN ({in_1_0:String}) GROUP BY value ORDER BY count DESC LIMIT 200");
    EXPECT_EQ(built->params, (parameters{{"period_0", "1"}, {"in_1_0", "gateway"}}));

    auto attrs = facetStatement("attrs.user.id", filterOf("1h"));
    ASSERT_TRUE(attrs);
    EXPECT_TRUE(attrs->text.starts_with("SELECT toString(`attrs`.`user`.`id`) AS value, "));
    auto refused = facetStatement("host", filterOf("1h"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "no dimension \"host\" to filter on");
}

}  // namespace
}  // namespace tallowmere
