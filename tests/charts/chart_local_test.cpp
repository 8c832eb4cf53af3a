// Charts on the local ClickHouse server: small tables made here, charted through the ClickHouse kind (and, for
// supersession, through the application object), each answer compared whole.
#include "app/app.h"
#include "clickhouse/chart.h"
#include "clickhouse/clickhouse.h"
#include "core/error.h"
#include "json/binding.h"
#include "local/local_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace tallowmere {
namespace {

const std::vector<std::string> schema{
    "CREATE DATABASE c",
    "CREATE TABLE c.spans (name String, d Date, dt DateTime, d32 Nullable(Date32), dt64 DateTime64(3)) "
    "ENGINE = MergeTree ORDER BY name",
    "INSERT INTO c.spans (name, d, dt) VALUES ('two days', '2024-03-01', '2024-03-01 00:00:00'), "
    "('two days', '2024-03-03', '2024-03-03 00:00:00'), ('ten years', '2010-01-01', '2010-01-01 00:00:00'), "
    "('ten years', '2020-01-01', '2020-01-01 00:00:00'), ('hundred years', '1971-01-01', '1971-01-01 00:00:00'), "
    "('hundred years', '2071-01-01', '2071-01-01 00:00:00'), ('equal', '2024-06-01', '2024-06-01 12:34:56'), "
    "('equal', '2024-06-01', '2024-06-01 12:34:56'), ('gaps', '2024-05-01', '2024-05-01 00:00:00'), "
    "('gaps', '2024-05-01', '2024-05-01 00:20:00'), ('gaps', '2024-05-01', '2024-05-01 01:00:00')",
    // Outside the years that DateTime holds (1970 to 2106).
    "INSERT INTO c.spans (name, d32, dt64) VALUES ('wide', '1900-01-01', '1900-01-01 00:00:00.000'), "
    "('wide', '1950-06-15', '1950-06-15 10:00:00.250'), ('wide', '2200-12-31', '2200-12-31 23:59:59.999'), "
    "('nulls', NULL, '2024-01-01 00:00:00')",
    "CREATE TABLE c.numbers (name String, f Float64, u UInt32, big UInt64, wide Int128) ENGINE = MergeTree "
    "ORDER BY name",
    "INSERT INTO c.numbers VALUES ('unit', 0, 0, 0, 0), ('unit', 0.25, 0, 0, 0), ('unit', 1, 0, 0, 0), "
    "('ten', 0, 0, 0, 0), ('ten', 0, 10, 0, 0), ('same', 3, 0, 0, 0), ('same', 3, 0, 0, 0), "
    "('huge', 0, 1, 18446744073709551615, 170141183460469231731687303715884105727), "
    "('huge', 0, 1, 18446744073709551615, -170141183460469231731687303715884105727)",
    "CREATE TABLE c.odd (name String, f Float64) ENGINE = MergeTree ORDER BY name",
    "INSERT INTO c.odd VALUES ('mixed', 1.5), ('mixed', 2.5), ('mixed', 10), ('mixed', -3), ('mixed', inf), "
    "('mixed', -inf), ('mixed', nan), ('mixed', 5e-324), ('unplaced', inf), ('unplaced', -inf), ('unplaced', nan), "
    "('subnormal', 0), ('subnormal', 5e-324), ('extremes', -1.7976931348623157e308), "
    "('extremes', 1.7976931348623157e308)",
    "CREATE TABLE c.cats (name String, cat Nullable(String), host String, n UInt32, v Nullable(Float64)) "
    "ENGINE = MergeTree ORDER BY tuple()",
    "INSERT INTO c.cats (name, cat) VALUES ('ties', 'b'), ('ties', 'c'), ('ties', 'b'), ('ties', 'a'), "
    "('ties', 'c'), ('ties', NULL), ('ties', 'a'), ('ties', 'c')",
    "INSERT INTO c.cats (name, cat) SELECT 'many', concat('k', leftPad(toString(number % 45), 2, '0')) FROM numbers(85)",
    // Hosts h1 to h5 with 10 to 6 rows; h6 and h7 with 5 each become "other".
    "INSERT INTO c.cats (name, cat, host, n, v) SELECT 'split', 'x', concat('h', toString(h)), 1, 2.5 "
    "FROM (SELECT arrayJoin([1, 2, 3, 4, 5, 6, 7]) AS h) ARRAY JOIN range(if(h <= 5, 11 - h, 5)) AS i",
    "INSERT INTO c.cats (name, cat, n, v) VALUES ('no values', 'x', 1, NULL), ('no values', 'y', 1, NULL)",
    "CREATE VIEW c.slow AS SELECT number AS n FROM system.numbers LIMIT 100000000000",
    "CREATE VIEW c.medium AS SELECT number AS n FROM system.numbers LIMIT 100000000",
};

Measure countMeasure() { return Measure{.fn = "count", .ref = ""}; }

ChartSpec chartOf(std::string x, std::vector<Measure> measures = {countMeasure()}, std::string split = "",
                  std::string period = "") {
    return ChartSpec{.id = "c1", .x = std::move(x), .measures = std::move(measures), .split = std::move(split),
                     .period = std::move(period)};
}

Condition leaf(std::string op, std::string ref, std::vector<std::string> values) {
    return Condition{.op = std::move(op), .ref = std::move(ref), .values = std::move(values)};
}

// A view of table c.{table} (alias t) holding the rows named `name`, with more conditions when given.
Spec viewOf(const std::string& table, const std::string& name, std::vector<Condition> more = {}) {
    std::vector<Condition> children{leaf("=", "t.name", {name})};
    children.insert(children.end(), more.begin(), more.end());
    return Spec{.server = "local", .database = "c", .table = table, .alias = "t",
                .where = Condition{.op = "group", .children = std::move(children)}, .limit = 100};
}

// The view with a left join to the number rows of the same name.
Spec joined(Spec spec) {
    spec.joins = std::vector<Join>{Join{.kind = "LEFT", .database = "c", .table = "numbers", .alias = "n",
                                        .on = std::vector<Pair>{Pair{.left = "t.name", .right = "n.name"}}}};
    return spec;
}

Plot plotOf(std::string kind, std::string bucket, std::vector<std::string> labels, std::vector<Series> series) {
    return Plot{.kind = std::move(kind), .bucket = std::move(bucket), .labels = std::move(labels),
                .series = std::move(series)};
}

Series seriesOf(std::string name, std::vector<double> values) {
    return Series{.name = std::move(name), .values = std::move(values)};
}

class LocalChart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new localServer();
        auto url = server_->start();
        if (!url) {
            failure_ = "the local server did not start: " + url.error();
            return;
        }
        for (const std::string& statement : schema) {
            if (auto done = server_->query(statement); !done) {
                failure_ = statement + ": " + done.error();
                return;
            }
        }
        ::setenv("TM_CHART_PW", server_->password("default").c_str(), 1);
        http_ = std::make_shared<httpClient>();
        ServerConfig config{.driver = "clickhouse", .url = *url, .user = "default", .password = "$TM_CHART_PW"};
        auto made = newClickHouse(http_, "local", config);
        if (!made) {
            failure_ = made.error().text();
            return;
        }
        source_ = new std::shared_ptr<source>(*made);
    }

    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!failure_.empty()) GTEST_FAIL() << failure_;
    }

    static const clickhouse& kind() { return dynamic_cast<const clickhouse&>(**source_); }

    static expected<Plot> chartOn(const Spec& spec, const ChartSpec& request) {
        return dynamic_cast<charting&>(**source_).chart(token::background(), spec, request);
    }

    // The plot as JSON, or the failure's text.
    static std::string answerOf(const Spec& spec, const ChartSpec& request) {
        expected<Plot> plotted = chartOn(spec, request);
        return plotted ? json::toJson(*plotted) : "failure: " + plotted.error().text();
    }

    static std::string failureOf(const Spec& spec, const ChartSpec& request) {
        expected<Plot> plotted = chartOn(spec, request);
        return plotted ? "answered " + json::toJson(*plotted) : plotted.error().text();
    }

    static inline localServer* server_ = nullptr;
    static inline std::shared_ptr<httpClient> http_;
    static inline std::shared_ptr<source>* source_ = nullptr;
    static inline std::string failure_;
};

// Labels in time order from `first`, one per step of `minutes`, formatted as MM-DD hh:mm within one day.
std::vector<std::string> clockLabels(const std::string& day, int count, int minutes) {
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) labels.push_back(fmt::format("{} {:02d}:{:02d}", day, i * minutes / 60, i * minutes % 60));
    return labels;
}

std::vector<double> zerosWithOnes(size_t count, std::initializer_list<size_t> ones) {
    std::vector<double> values(count, 0);
    for (size_t at : ones) values[at] = 1;
    return values;
}

TEST_F(LocalChart, TimeStepsFollowTheSpanAndTheColumnType) {
    struct stepCase {
        const char* rows;
        const char* x;
        const char* bucket;
        size_t labels;
        const char* first;
        const char* last;
        const char* probe;  // a label that holds exactly one row
    };
    const stepCase cases[] = {
        {"two days", "t.d", "1d", 3, "2024-03-01", "2024-03-03", "2024-03-03"},
        {"two days", "t.dt", "1h", 49, "03-01 00:00", "03-03 00:00", "03-03 00:00"},
        {"ten years", "t.dt", "3mo", 41, "2010-01", "2020-01", "2020-01"},
        {"hundred years", "t.dt", "1y", 101, "1971", "2071", "2071"},
        {"equal", "t.dt", "1s", 1, "12:34:56", "12:34:56", ""},
        // Dates outside 1970 to 2106 keep their years: 1950 is bucketed in 1950.
        {"wide", "t.d32", "1y", 301, "1900", "2200", "1950"},
        {"wide", "t.dt64", "1y", 301, "1900", "2200", "1950"},
    };
    for (const stepCase& c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " by " + c.x);
        expected<Plot> plotted = chartOn(viewOf("spans", c.rows), chartOf(c.x));
        // With a join the statements carry join_use_nulls beside the chart's own settings.
        expected<Plot> throughJoin = chartOn(joined(viewOf("spans", c.rows)), chartOf(c.x));
        ASSERT_TRUE(throughJoin) << throughJoin.error().text();
        if (plotted) EXPECT_EQ(json::toJson(*throughJoin), json::toJson(*plotted));
        ASSERT_TRUE(plotted) << plotted.error().text();
        EXPECT_EQ(plotted->kind, "time");
        EXPECT_EQ(plotted->bucket, c.bucket);
        const std::vector<std::string>& labels = items(plotted->labels);
        ASSERT_EQ(labels.size(), c.labels);
        EXPECT_EQ(labels.front(), c.first);
        EXPECT_EQ(labels.back(), c.last);
        ASSERT_EQ(items(plotted->series).size(), 1u);
        const std::vector<double>& counts = items(items(plotted->series)[0].values);
        ASSERT_EQ(counts.size(), labels.size());
        if (*c.probe) {
            auto at = std::find(labels.begin(), labels.end(), c.probe);
            ASSERT_NE(at, labels.end());
            EXPECT_EQ(counts[at - labels.begin()], 1);
        }
        double total = 0;
        for (double value : counts) total += value;
        EXPECT_EQ(total, std::string(c.rows) == "wide" ? 3 : 2);
    }
}

TEST_F(LocalChart, TimeChartsAnswerWholePlots) {
    struct plotCase {
        const char* name;
        Spec spec;
        ChartSpec request;
        Plot want;
    };
    const plotCase cases[] = {
        {"dates of two days step by day, the empty day filled", viewOf("spans", "two days"), chartOf("t.d"),
         plotOf("time", "1d", {"2024-03-01", "2024-03-02", "2024-03-03"}, {seriesOf("count", {1, 0, 1})})},
        {"equal extremes", viewOf("spans", "equal"), chartOf("t.dt"),
         plotOf("time", "1s", {"12:34:56"}, {seriesOf("count", {2})})},
        {"three buckets with gaps between", viewOf("spans", "gaps"), chartOf("t.dt"),
         plotOf("time", "1m", clockLabels("05-01", 61, 1), {seriesOf("count", zerosWithOnes(61, {0, 20, 60}))})},
        {"a period covers the whole day, rows or not",
         viewOf("spans", "two days", {Condition{.op = "period", .ref = "t.dt", .values = std::vector<std::string>{"2024-03-01"}}}),
         chartOf("t.dt", {countMeasure()}, "", "2024-03-01"),
         plotOf("time", "30m", clockLabels("03-01", 48, 30), {seriesOf("count", zerosWithOnes(48, {0}))})},
    };
    for (const plotCase& c : cases) {
        EXPECT_EQ(answerOf(c.spec, c.request), json::toJson(c.want)) << c.name;
    }
}

std::vector<std::string> fixedLabels(int count, double step, int digits) {
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) labels.push_back(fmt::format("{:.{}f}", i * step, digits));
    return labels;
}

TEST_F(LocalChart, NumberChartsAnswerEveryStepWideInterval) {
    struct plotCase {
        const char* rows;
        const char* x;
        Plot want;
    };
    const plotCase cases[] = {
        {"unit", "t.f", plotOf("number", "width 0.05", fixedLabels(21, 0.05, 2),
                               {seriesOf("count", zerosWithOnes(21, {0, 5, 20}))})},
        {"ten", "t.u", plotOf("number", "width 1", fixedLabels(11, 1, 0),
                              {seriesOf("count", zerosWithOnes(11, {0, 10}))})},
        {"same", "t.f", plotOf("number", "width 1", {"3"}, {seriesOf("count", {2})})},
    };
    for (const plotCase& c : cases) {
        EXPECT_EQ(answerOf(viewOf("numbers", c.rows), chartOf(c.x)), json::toJson(c.want)) << c.rows << " by " << c.x;
    }
}

// Labels from `first`, one per `step`, with `digits` decimals.
std::vector<std::string> labelsFrom(double first, int count, double step, int digits) {
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) labels.push_back(fmt::format("{:.{}f}", first + i * step, digits));
    return labels;
}

TEST_F(LocalChart, NumberAxesLeaveOutInfinitiesAndNanAndKeepTheirStepAboveZero) {
    // The least step: five times the power of ten just below the least normal double, 308 decimals.
    const std::string least = "0." + std::string(307, '0') + "5";
    struct plotCase {
        const char* rows;
        Plot want;
    };
    const plotCase cases[] = {
        {"mixed", plotOf("number", "width 0.5", labelsFrom(-3, 27, 0.5, 1),
                         {seriesOf("count", zerosWithOnes(27, {0, 6, 9, 11, 26}))})},
        {"unplaced", plotOf("", "", {}, {})},
        {"subnormal", plotOf("number", "width " + least, {"0." + std::string(308, '0')}, {seriesOf("count", {2})})},
    };
    for (const plotCase& c : cases) {
        EXPECT_EQ(answerOf(viewOf("odd", c.rows), chartOf("t.f")), json::toJson(c.want)) << c.rows;
    }
    expected<Plot> extremes = chartOn(viewOf("odd", "extremes"), chartOf("t.f"));
    ASSERT_TRUE(extremes) << extremes.error().text();
    EXPECT_EQ(extremes->bucket, fmt::format("width {:.0f}", 1e307));
    ASSERT_EQ(items(extremes->series).size(), 1u);
    const std::vector<double>& counts = items(items(extremes->series)[0].values);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front() + counts.back(), 2);
}

TEST_F(LocalChart, NumbersBeyondSixtyFourBitsChartWithoutFailing) {
    ChartSpec sums = chartOf("t.u", {Measure{"sum", "t.big"}, Measure{"sum", "t.wide"}, Measure{"max", "t.big"}});
    // The server's UInt64 sum wraps; the Int128 values cancel out.
    EXPECT_EQ(answerOf(viewOf("numbers", "huge"), sums),
              json::toJson(plotOf("number", "width 1", {"1"},
                                  {seriesOf("sum(t.big)", {18446744073709551614.0}),
                                   seriesOf("max(t.big)", {18446744073709551615.0}),
                                   seriesOf("sum(t.wide)", {0})})));
    expected<Plot> byWide = chartOn(viewOf("numbers", "huge"), chartOf("t.wide"));
    ASSERT_TRUE(byWide) << byWide.error().text();
    EXPECT_EQ(byWide->kind, "number");
    ASSERT_EQ(items(byWide->series).size(), 1u);
    const std::vector<double>& counts = items(items(byWide->series)[0].values);
    EXPECT_EQ(counts.front() + counts.back(), 2);
}

TEST_F(LocalChart, CategoriesAndSeriesAnswerWholePlots) {
    struct plotCase {
        const char* name;
        Spec spec;
        ChartSpec request;
        Plot want;
    };
    const Measure sumN{"sum", "t.n"};
    const Measure sumV{"sum", "t.v"};
    const Measure avgV{"avg", "t.v"};
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back(fmt::format("k{:02d}", i));
    const plotCase cases[] = {
        {"largest first, ties in text order, null as NULL", viewOf("cats", "ties"), chartOf("t.cat"),
         plotOf("category", "", {"c", "a", "b", "NULL"}, {seriesOf("count", {3, 2, 2, 1})})},
        {"a joined view: its settings and the chart's go together", joined(viewOf("cats", "ties")), chartOf("t.cat"),
         plotOf("category", "", {"c", "a", "b", "NULL"}, {seriesOf("count", {3, 2, 2, 1})})},
        {"the forty largest categories", viewOf("cats", "many"), chartOf("t.cat"),
         plotOf("category", "", many, {seriesOf("count", std::vector<double>(40, 2))})},
        {"one measure and a split: the five largest by name, other last", viewOf("cats", "split"),
         chartOf("t.cat", {countMeasure()}, "t.host"),
         plotOf("category", "", {"x"},
                {seriesOf("h1", {10}), seriesOf("h2", {9}), seriesOf("h3", {8}), seriesOf("h4", {7}),
                 seriesOf("h5", {6}), seriesOf("other", {10})})},
        {"two measures and a split: label, blank, split value; equal totals by measure", viewOf("cats", "split"),
         chartOf("t.cat", {countMeasure(), sumN}, "t.host"),
         plotOf("category", "", {"x"},
                {seriesOf("count h1", {10}), seriesOf("sum(t.n) h1", {10}), seriesOf("count h2", {9}),
                 seriesOf("sum(t.n) h2", {9}), seriesOf("count h3", {8}), seriesOf("sum(t.n) h3", {8}),
                 seriesOf("count h4", {7}), seriesOf("sum(t.n) h4", {7}), seriesOf("count h5", {6}),
                 seriesOf("sum(t.n) h5", {6}), seriesOf("count other", {10}), seriesOf("sum(t.n) other", {10})})},
        {"two measures without a split: the larger total first", viewOf("cats", "split"),
         chartOf("t.cat", {countMeasure(), sumV}), plotOf("category", "", {"x"}, {seriesOf("sum(t.v)", {125}),
                                                                                 seriesOf("count", {50})})},
        {"a measure null everywhere has no series", viewOf("cats", "no values"),
         chartOf("t.cat", {avgV, countMeasure()}), plotOf("category", "", {"x", "y"}, {seriesOf("count", {1, 1})})},
    };
    for (const plotCase& c : cases) {
        EXPECT_EQ(answerOf(c.spec, c.request), json::toJson(c.want)) << c.name;
    }
}

TEST_F(LocalChart, EmptyChartsAnswerNoKindNoLabelsNoSeries) {
    const std::string empty = json::toJson(plotOf("", "", {}, {}));
    EXPECT_EQ(empty, R"({"kind":"","bucket":"","labels":[],"series":[],"exact":true,"share":1,"cut":false})");
    EXPECT_EQ(answerOf(viewOf("spans", "no such rows"), chartOf("t.dt")), empty);
    EXPECT_EQ(answerOf(viewOf("spans", "nulls"), chartOf("t.d32")), empty);
    EXPECT_EQ(answerOf(viewOf("cats", "no such rows"), chartOf("t.cat", {countMeasure()}, "t.host")), empty);
}

TEST_F(LocalChart, RefusalsNameTheirCause) {
    struct failureCase {
        const char* name;
        ChartSpec request;
        std::string want;
    };
    const failureCase cases[] = {
        {"no measure", chartOf("t.dt", {}), "a chart needs a measure"},
        {"x without an alias", chartOf("dt"), "column \"dt\" is not alias.column"},
        {"x of another table", chartOf("z.dt"), "column \"z.dt\" names no table in the query"},
        {"split of another table", chartOf("t.dt", {countMeasure()}, "z.name"),
         "column \"z.name\" names no table in the query"},
        {"measure of another table", chartOf("t.dt", {Measure{"sum", "z.n"}}),
         "measure sum: column \"z.n\" names no table in the query"},
        {"unknown measure", chartOf("t.dt", {Measure{"mode", "t.n"}}), "no measure \"mode\""},
        {"a period the builder refuses", chartOf("t.dt", {countMeasure()}, "", "soon"),
         "\"soon\" is no period: type a date or time to any precision (2026, 2026-10, 2026-10-23 14:30), today, "
         "yesterday, this week, or Nm, Nh or Nd back from now"},
    };
    for (const failureCase& c : cases) {
        EXPECT_EQ(failureOf(viewOf("spans", "two days"), c.request), c.want) << c.name;
    }
    EXPECT_EQ(failureOf(viewOf("numbers", "unit"), chartOf("t.f", {countMeasure()}, "", "2024-03-01")),
              "reading the lowest value: \"2024-03-01 00:00:00\" is not a number");
    std::string unknown = failureOf(viewOf("spans", "two days"), chartOf("t.missing"));
    EXPECT_NE(unknown.find("missing"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find("answered"), std::string::npos) << unknown;
}

// Texts that would change a statement if they reached it unquoted.
const std::vector<std::string> hostile{"'",   "\\'", "'; DROP TABLE c.spans; --", "{p0:String}", "`", "x' OR '1'='1",
                                       "--", std::string("nul\0byte", 8), "line\nbreak"};

TEST_F(LocalChart, HostileValuesTravelAsParametersAndLeaveTheStatementsAlone) {
    auto statementsOf = [&](const std::string& value) {
        Spec spec = viewOf("cats", value, {leaf("starts with", "t.cat", {value})});
        ChartSpec request = chartOf("t.cat", {countMeasure()}, "t.host", "2024");
        expected<chartQuery> query = newChartQuery(kind(), token::background(), spec, request);
        EXPECT_TRUE(query) << query.error().text();
        if (!query) return std::string();
        expected<std::string> buckets = bucketStatement(request.split, *query, categoryAxis(*query));
        EXPECT_TRUE(buckets) << buckets.error().text();
        return extentStatement(*query) + "\n" + buckets.value_or("");
    };
    const std::string plain = statementsOf("plain");
    ASSERT_FALSE(plain.empty());
    for (const std::string& value : hostile) {
        EXPECT_EQ(statementsOf(value), plain) << value;
        // The values reach the server intact and match nothing.
        EXPECT_EQ(answerOf(viewOf("cats", value, {leaf("starts with", "t.cat", {value})}),
                           chartOf("t.cat", {countMeasure()}, "t.host")),
                  json::toJson(plotOf("", "", {}, {})))
            << value;
    }
    std::string refused = failureOf(viewOf("cats", "ties"), chartOf("t.cat`) OR 1 --"));
    EXPECT_FALSE(refused.starts_with("answered")) << refused;
    EXPECT_TRUE(server_->query("SELECT count() FROM c.spans"));
}

// The application object over the same server: supersession by chart id.
class LocalChartAsks : public LocalChart {
protected:
    static std::unique_ptr<App> appOnServer() {
        std::filesystem::path folder = std::filesystem::temp_directory_path() / fmt::format("tallowmere-chart-{}", ::getpid());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "tallowmere.toml")
            << "[servers]\n  [servers.local]\n    driver = \"clickhouse\"\n    url = \"" << server_->url()
            << "\"\n    user = \"default\"\n    password = \"$TM_CHART_PW\"\n";
        return App::NewApp((folder / "tallowmere.toml").string());
    }
};

TEST_F(LocalChartAsks, ANewerChartOfTheSameIdCancelsTheOlder) {
    std::unique_ptr<App> app = appOnServer();
    Spec slow{.server = "local", .database = "c", .table = "slow", .alias = "t",
              .where = Condition{.op = "group"}, .limit = 100};
    // The local server keeps its own query ids in its process list, so the slow statement is found by its text.
    auto running = [] {
        auto seen = server_->query("SELECT count() FROM system.processes WHERE query LIKE '%`slow`%' "
                                   "AND query NOT LIKE '%system.processes%' FORMAT TSV");
        return seen.value_or("?");
    };
    auto older = std::async(std::launch::async, [&] { return app->Chart(slow, chartOf("t.n"), 1); });
    std::string seen = "0\n";
    for (int attempt = 0; attempt < 200 && seen != "1\n"; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = running();
    }
    EXPECT_EQ(seen, "1\n");
    expected<Plot> newer = app->Chart(viewOf("spans", "equal"), chartOf("t.dt"), 2);
    ASSERT_TRUE(newer) << newer.error().text();
    EXPECT_EQ(json::toJson(*newer), json::toJson(plotOf("time", "1s", {"12:34:56"}, {seriesOf("count", {2})})));
    expected<Plot> cancelled = older.get();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is(cancelledByNewerAsk())) << cancelled.error().text();
    EXPECT_NE(cancelled.error().text().find("cancelled by a newer ask"), std::string::npos) << cancelled.error().text();
    std::string leftover = running();
    for (int attempt = 0; attempt < 50 && leftover != "0\n"; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        leftover = running();
    }
    EXPECT_EQ(leftover, "0\n");
}

TEST_F(LocalChartAsks, ChartsOfDifferentIdsRunSideBySide) {
    std::unique_ptr<App> app = appOnServer();
    Spec medium{.server = "local", .database = "c", .table = "medium", .alias = "t",
                .where = Condition{.op = "group"}, .limit = 100};
    ChartSpec first = chartOf("t.n");
    first.id = "first";
    ChartSpec second = chartOf("t.dt");
    second.id = "second";
    auto running = std::async(std::launch::async, [&] { return app->Chart(medium, first, 7); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expected<Plot> other = app->Chart(viewOf("spans", "equal"), second, 8);
    ASSERT_TRUE(other) << other.error().text();
    expected<Plot> done = running.get();
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(done->bucket, "width 5000000");
    EXPECT_EQ(items(done->labels).size(), 20u);
}

}  // namespace
}  // namespace tallowmere
