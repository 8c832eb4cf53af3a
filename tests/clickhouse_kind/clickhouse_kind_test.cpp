// The ClickHouse server kind as a user drives it headless: `tallowmere call` against the local server's demo data.
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "call_output.h"
#include "app/asks.h"
#include "json/binding.h"
#include "local/local_server.h"

namespace tallowmere {
namespace {

using outcome = callOutcome;

// One local server with the demo data and a home folder whose configuration names it, for the whole suite.
class demoServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new localServer();
        localServerOptions options;
        options.demo = true;
        auto started = server_->start(options);
        ASSERT_TRUE(started) << started.error();
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-home-XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(home_ / ".config");
        std::ofstream(home_ / ".config" / "tallowmere.toml")
            << "[views]\n  server = \"local\"\n  password = \"$TM_VIEWS_PW\"\n\n[servers]\n  [servers.local]\n"
            << "    driver = \"clickhouse\"\n    url = \"" << server_->url() << "\"\n    user = \"default\"\n"
            << "    password = \"$TM_PW\"\n";
        ::setenv("TM_PW", server_->password("default").c_str(), 1);
        ::setenv("TM_VIEWS_PW", server_->password("tallowmere_app").c_str(), 1);
        // The program ships its own records to the same server, so its standard error holds only its answers.
        ::setenv("TALLOWMERE_LOGS_URL", server_->url().c_str(), 1);
        ::setenv("TALLOWMERE_LOGS_WO_PASSWORD", server_->password("logs_tallowmere_wo").c_str(), 1);
        ASSERT_TRUE(server_->query("CREATE VIEW demo.recent AS SELECT * FROM demo.events LIMIT 10"));
        ASSERT_TRUE(server_->query("CREATE TABLE demo.empty_notes (id UInt8, note Nullable(String)) ENGINE = Memory"));
        ASSERT_TRUE(server_->query("INSERT INTO demo.empty_notes VALUES (1, NULL), (2, NULL), (3, NULL)"));
    }
    static void TearDownTestSuite() {
        delete server_;
        std::filesystem::remove_all(home_);
    }

    // Runs `tallowmere call METHOD ARGS...` with the suite's home folder.
    static outcome call(const std::string& method, const std::vector<std::string>& args = {}) {
        std::string command = "HOME='" + home_.string() + "' " + TALLOWMERE_BINARY + " call " + method;
        for (const std::string& arg : args) command += " " + shellQuoted(arg);
        return runCommand(command, home_ / "stderr");
    }

    template <class T>
    static T answered(const outcome& result) {
        EXPECT_EQ(result.status, 0) << result.err;
        auto read = json::fromJson<T>(result.out);
        EXPECT_TRUE(read) << result.out;
        return read ? *read : T{};
    }

    // The answer of an independent statement, as TSV text.
    static std::string independently(const std::string& statement) {
        auto answer = server_->query(statement + " FORMAT TSV");
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : "";
    }

    static std::string tsvOf(const Page& page) {
        std::string text;
        for (const auto& row : items(page.rows)) {
            for (size_t i = 0; i < row.size(); ++i) text += (i ? "\t" : "") + row[i].value_or("\\N");
            text += "\n";
        }
        return text;
    }

    static localServer* server_;
    static std::filesystem::path home_;
};

localServer* demoServer::server_ = nullptr;
std::filesystem::path demoServer::home_;

const char* eventsView = R"({"server":"local","database":"demo","table":"events","alias":"e",
  "columns":["e.event_type","e.status"],"where":{"op":"group","children":[]}, "limit":100})";

TEST_F(demoServer, TablesListEventsWithItsSizeAndViewsWithout) {
    auto tables = answered<std::vector<Table>>(call("Tables", {"\"local\""}));
    auto find = [&](const std::string& name) {
        return std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return t.database == "demo" && t.name == name; });
    };
    ASSERT_NE(find("events"), tables.end());
    EXPECT_EQ(find("events")->rows, 1000000.0);
    EXPECT_GT(find("events")->bytes.value_or(0), 1000.0);
    ASSERT_NE(find("recent"), tables.end());
    EXPECT_FALSE(find("recent")->rows.has_value());
    EXPECT_FALSE(find("recent")->bytes.has_value());
    // The sort key's columns, for a key of plain columns; a view has none.
    EXPECT_EQ(items(find("events")->sort), (std::vector<std::string>{"date", "event_type", "ts"}));
    EXPECT_TRUE(items(find("recent")->sort).empty());
    EXPECT_EQ(tables.back().database, "system");  // system databases come last
}

TEST_F(demoServer, ColumnsCarryKindsAndFacetFlags) {
    auto columns = answered<std::vector<Column>>(call("Columns", {"\"local\""}));
    std::map<std::string, Column> events;
    for (const Column& column : columns) {
        if (column.database == "demo" && column.table == "events") events[column.name] = column;
    }
    struct testCase {
        const char* name;
        const char* kind;
        bool facet;
    };
    const testCase cases[] = {{"ts", "time", false},         {"date", "time", false},   {"event_type", "category", true},
                              {"status", "category", true},  {"amount", "number", false}, {"duration_ms", "number", false},
                              {"is_mobile", "category", true}, {"payload", "json", false}, {"tags", "category", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(events.contains(c.name));
        EXPECT_EQ(events[c.name].kind, c.kind);
        EXPECT_EQ(events[c.name].facet, c.facet);
    }
}

TEST_F(demoServer, RowsOfAJoinedViewAreTheRowsItMeans) {
    const char* spec = R"({"server":"local","database":"demo","table":"events","alias":"e",
      "joins":[{"kind":"LEFT","database":"demo","table":"users","alias":"u","on":[{"left":"e.user_id","right":"u.user_id"}]}],
      "columns":["e.user_id","u.name","u.country"],"where":{"op":"group","children":[{"op":"<","ref":"e.user_id","values":["4"]}]},
      "sort":[{"key":"e.user_id"},{"key":"e.ts","descending":true}],"limit":5})";
    auto page = answered<Page>(call("Rows", {spec, "1"}));
    ASSERT_EQ(items(page.headers).size(), 3u);
    EXPECT_EQ(page.headers->at(1).key, "u.name");
    EXPECT_EQ(page.headers->at(0).type, "UInt32");
    EXPECT_EQ(page.headers->at(0).kind, "number");
    EXPECT_EQ(items(page.raw).size(), 5u);
    EXPECT_EQ(tsvOf(page), independently("SELECT e.user_id, u.name, u.country FROM demo.events AS e LEFT JOIN demo.users AS u "
                                         "ON e.user_id = u.user_id WHERE e.user_id < 4 ORDER BY e.user_id, e.ts DESC LIMIT 5"));
}

TEST_F(demoServer, AGroupedViewWithMeasuresCountsAndSortsByAMeasure) {
    const char* spec = R"({"server":"local","database":"demo","table":"events","alias":"e","columns":[],
      "where":{"op":"group","children":[]},"group":["e.event_type"],
      "measures":[{"fn":"count","ref":""},{"fn":"max","ref":"e.duration_ms"}],"sort":[{"key":"#0","descending":true}],"limit":10})";
    auto page = answered<Page>(call("Rows", {spec, "1"}));
    EXPECT_EQ(tsvOf(page), independently("SELECT event_type, count(), max(duration_ms) FROM demo.events GROUP BY event_type "
                                         "ORDER BY count() DESC, event_type LIMIT 10"));
    // A table of a million rows is small: the count says it is exact, over all of its rows.
    outcome counted = call("Count", {spec, "1"});
    EXPECT_EQ(withoutShippingNotice(counted.out), "{\"rows\":7,\"exact\":true,\"share\":1,\"cut\":false}\n") << counted.err;

    auto shown = answered<std::string>(call("Statements", {spec}));
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "-- `__0` e.event_type, `__1` count, `__2` max(e.duration_ms)");
    EXPECT_NE(shown.find(";\n\n"), std::string::npos);
    EXPECT_EQ(shown.back(), ';');
}

TEST_F(demoServer, AColumnNameWithALineBreakStaysInsideTheShownComment) {
    ASSERT_TRUE(server_->query("CREATE TABLE demo.line_breaks (`x\\nDROP TABLE demo.users; --` UInt8, "
                               "`cr\\rSELECT 2; --` UInt8) ENGINE = Memory"));
    std::vector<std::string> names;
    for (const Column& column : answered<std::vector<Column>>(call("Columns", {"\"local\""}))) {
        if (column.database == "demo" && column.table == "line_breaks") names.push_back(column.name);
    }
    ASSERT_EQ(names, (std::vector<std::string>{"x\nDROP TABLE demo.users; --", "cr\rSELECT 2; --"}));
    Spec spec{.server = "local", .database = "demo", .table = "line_breaks", .alias = "b",
              .columns = std::vector<std::string>{"b." + names[0], "b." + names[1]},
              .where = Condition{.op = "group"}, .limit = 10};
    auto shown = answered<std::string>(call("Statements", {json::toJson(spec)}));
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "-- `__0` b.x\\nDROP TABLE demo.users; --, `__1` b.cr\\rSELECT 2; --");
    // The shown rows statement, legend and all, is the one statement it says; the names stay names.
    ASSERT_TRUE(server_->query("INSERT INTO demo.line_breaks VALUES (7, 8)"));
    auto rows = server_->query(shown.substr(0, shown.find(";\n\n")) + " FORMAT TSV");
    EXPECT_EQ(rows.value_or(rows.error()), "7\t8\n");
    EXPECT_EQ(independently("EXISTS TABLE demo.users"), "1\n");
}

TEST_F(demoServer, SearchAndPicksKeepTheRowsTheyName) {
    const char* spec = R"({"server":"local","database":"demo","table":"users","alias":"u","columns":["u.user_id","u.nickname"],
      "search":"nick12","where":{"op":"group","children":[]},"in":{"u.country":["DE","JP"]},"out":{"u.nickname":[null]},
      "sort":[{"key":"u.user_id"}],"limit":1000})";
    auto page = answered<Page>(call("Rows", {spec, "1"}));
    // The search keeps rows where the typed letters occur in order inside one word.
    const std::string letters = "'(?is)(?:^|[^a-zA-Z0-9])[a-zA-Z0-9]*n[a-zA-Z0-9]*i[a-zA-Z0-9]*c[a-zA-Z0-9]*k"
                                "[a-zA-Z0-9]*1[a-zA-Z0-9]*2'";
    std::string expected = independently(fmt::format(
        "SELECT user_id, nickname FROM demo.users WHERE country IN ('DE', 'JP') AND nickname IS NOT NULL AND "
        "(match(toString(user_id), {0}) OR match(toString(nickname), {0})) "
        "ORDER BY user_id LIMIT 1000", letters));
    EXPECT_NE(expected.find("nick172"), std::string::npos);
    EXPECT_EQ(tsvOf(page), expected);
    EXPECT_EQ(answered<Total>(call("Count", {spec, "2"})).rows, items(page.rows).size());
}

TEST_F(demoServer, FacetsCountValuesWithAndWithoutAText) {
    auto all = answered<Tally>(call("Facet", {eventsView, "\"e.event_type\"", "\"\"", "1"}));
    EXPECT_EQ(all.values, 7u);
    ASSERT_EQ(items(all.counts).size(), 7u);
    std::uint64_t sum = 0;
    for (const Count& count : *all.counts) sum += count.count;
    EXPECT_EQ(sum, 1000000u);

    auto filtered = answered<Tally>(call("Facet", {eventsView, "\"e.event_type\"", "\"SIGN\"", "2"}));
    ASSERT_EQ(items(filtered.counts).size(), 1u);
    EXPECT_EQ(filtered.counts->at(0).value, "signup");

    const char* notes = R"({"server":"local","database":"demo","table":"empty_notes","alias":"n","columns":["n.note"],
      "where":{"op":"group","children":[]},"limit":10})";
    auto nulls = answered<Tally>(call("Facet", {notes, "\"n.note\"", "\"\"", "3"}));
    ASSERT_EQ(items(nulls.counts).size(), 1u);
    EXPECT_FALSE(nulls.counts->at(0).value.has_value());
    EXPECT_EQ(nulls.counts->at(0).count, 3u);
    auto none = answered<Tally>(call("Facet", {notes, "\"n.note\"", "\"zzz\"", "4"}));
    EXPECT_TRUE(items(none.counts).empty());
    EXPECT_EQ(none.values, 0u);
}

TEST_F(demoServer, PathsOfTheJsonColumn) {
    auto paths = answered<std::vector<Column>>(call("Paths", {"\"local\"", "\"demo\"", "\"events\"", "\"payload\"", "1"}));
    std::vector<std::string> names;
    for (const Column& column : paths) {
        names.push_back(column.name);
        EXPECT_EQ(column.kind, "category");
        EXPECT_EQ(column.type, "");
    }
    for (const char* name : {"payload.device.os", "payload.geo.city", "payload.experiment.name"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

TEST_F(demoServer, TheConsoleRunsInsertsCreatesAndCappedSelects) {
    auto created = answered<Answer>(call("Query", {"\"local\"", "\"demo\"", "\"CREATE TABLE console_t (n UInt32) ENGINE = Memory\"", "1"}));
    EXPECT_TRUE(items(created.page.headers).empty());
    auto inserted = answered<Answer>(call("Query", {"\"local\"", "\"demo\"", "\"INSERT INTO console_t SELECT number FROM numbers(1500)\"", "2"}));
    EXPECT_EQ(inserted.written, 1500u);
    EXPECT_FALSE(inserted.capped);

    auto selected = answered<Answer>(call("Query", {"\"local\"", "\"demo\"", "\"SELECT n, n AS n FROM console_t ORDER BY n\"", "3"}));
    EXPECT_EQ(items(selected.page.rows).size(), 1000u);
    EXPECT_TRUE(selected.capped);
    EXPECT_EQ(selected.page.headers->at(1).key, "1");
    auto exact = answered<Answer>(call("Query", {"\"local\"", "\"\"", "\"SELECT n FROM demo.console_t LIMIT 1000\"", "4"}));
    EXPECT_EQ(items(exact.page.rows).size(), 1000u);
    EXPECT_FALSE(exact.capped);

    auto broken = call("Query", {"\"local\"", "\"\"", "\"SELEC 1\"", "5"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.rfind("clickhouse returned 400: Code: 62.", 0), 0u) << broken.err;
}

TEST_F(demoServer, BadViewsAreRefusedWithTheServersText) {
    const char* unknownTable = R"({"server":"local","database":"demo","table":"nope","alias":"x","columns":["x.a"],
      "where":{"op":"group"},"limit":5})";
    auto missing = call("Rows", {unknownTable, "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("clickhouse returned 404: Code: 60.", 0), 0u) << missing.err;
    const char* unknownColumn = R"({"server":"local","database":"demo","table":"events","alias":"e","columns":["e.nope"],
      "where":{"op":"group"},"limit":5})";
    auto column = call("Rows", {unknownColumn, "2"});
    EXPECT_EQ(column.status, 1);
    EXPECT_NE(column.err.find("Code: 47."), std::string::npos) << column.err;
    const char* noColumns = R"({"server":"local","database":"demo","table":"events","alias":"e","where":{"op":"group"},"limit":5})";
    EXPECT_EQ(call("Rows", {noColumns, "3"}).err, "no columns picked\n");
    EXPECT_EQ(answered<Total>(call("Count", {noColumns, "3"})).rows, 1000000u);
}

TEST_F(demoServer, SavedViewsListTheNewestVersionOfEachView) {
    auto save = [&](const std::string& id, const std::string& name) {
        View view{.id = id, .server = "local", .database = "demo", .table = "events", .name = name, .view = "{\"a\":\"<b>\"}"};
        return call("SaveView", {json::toJson(view)});
    };
    ASSERT_EQ(save("id-a", "first").status, 0);
    ASSERT_EQ(save("id-b", "second").status, 0);
    ASSERT_EQ(save("id-a", "renamed").status, 0);
    auto views = answered<std::vector<View>>(call("Views"));
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].name, "renamed");
    EXPECT_EQ(views[0].view, "{\"a\":\"<b>\"}");
    EXPECT_EQ(views[1].name, "second");

    View removed{.id = "id-a", .server = "local", .database = "demo", .table = "events", .name = "renamed"};
    ASSERT_EQ(call("RemoveView", {json::toJson(removed)}).status, 0);
    views = answered<std::vector<View>>(call("Views"));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].id, "id-b");

    auto before = independently("SELECT count() FROM tallowmere.views");
    auto refused = call("SaveView", {R"({"id":"","server":"local","database":"demo","table":"events","name":"no id"})"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "view \"no id\" names no id, no server or no table\n");
    EXPECT_EQ(independently("SELECT count() FROM tallowmere.views"), before);
}

TEST_F(demoServer, AChartOfEventsByTimeSplitByTypeAnswersSixSeriesOtherLast) {
    const char* chart = R"({"id":"events","x":"e.ts","measures":[{"fn":"count"},{"fn":"sum","ref":"e.amount"}],
      "split":"e.event_type"})";
    auto plot = answered<Plot>(call("Chart", {eventsView, chart, "1"}));
    EXPECT_EQ(plot.kind, "time");
    EXPECT_FALSE(plot.bucket.empty());
    const std::vector<Series>& series = items(plot.series);
    // Two measures by the five largest event types and "other".
    ASSERT_EQ(series.size(), 12u);
    EXPECT_TRUE(series[10].name.ends_with(" other")) << series[10].name;
    EXPECT_TRUE(series[11].name.ends_with(" other")) << series[11].name;
    double counted = 0;
    for (const Series& one : series) {
        EXPECT_EQ(items(one.values).size(), items(plot.labels).size()) << one.name;
        if (one.name.starts_with("count ")) {
            for (double value : items(one.values)) counted += value;
        }
    }
    EXPECT_EQ(std::to_string(static_cast<long long>(counted)) + "\n", independently("SELECT count() FROM demo.events"));
}

TEST_F(demoServer, ANewerAskCancelsASlowRowsCallOnTheServer) {
    ::setenv("HOME", home_.c_str(), 1);
    auto app = App::NewApp();
    // Every row of this view costs a hundred string conversions, so it runs for seconds, a block at a time.
    Spec slow = *json::fromJson<Spec>(R"({"server":"local","database":"demo","table":"events","alias":"e","columns":["e.user_id"],
      "where":{"op":"group","children":[{"op":"sql","values":["length(arrayStringConcat(arrayMap(x -> toString(x * e.user_id), range(100)))) > 0"]}]},
      "sort":[{"key":"e.ts"}],"limit":5})");
    expected<Page> first = fail("not run");
    // The local server keeps its own query ids in its process list, so the slow statement is found by its text.
    const std::string running =
        "SELECT count() FROM system.processes WHERE query LIKE '%range(100)%' AND query NOT LIKE '%system.processes%'";
    std::thread older([&] { first = app->Rows(slow, 1); });
    std::string seen = "0\n";
    for (int attempt = 0; attempt < 100 && seen != "1\n"; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = independently(running);
    }
    EXPECT_EQ(seen, "1\n");
    Spec quick = *json::fromJson<Spec>(eventsView);
    auto second = app->Rows(quick, 2);
    older.join();
    ASSERT_TRUE(second) << second.error().text();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text().rfind("clickhouse request failed: cancelled by a newer ask", 0), 0u)
        << first.error().text();
    EXPECT_TRUE(first.error().is(cancelledByNewerAsk()));

    // The server ends the cancelled statement; how soon depends on the machine's load, so the wait is long.
    std::string leftover = "1";
    for (int attempt = 0; attempt < 600 && leftover != "0\n"; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        leftover = independently(running);
    }
    EXPECT_EQ(leftover, "0\n");
}

// A count over the demo events whose every row costs a hundred string conversions: it runs for seconds.
const char* slowCount = R"({"server":"local","database":"demo","table":"events","alias":"e","columns":["e.user_id"],
  "where":{"op":"group","children":[{"op":"sql","values":["length(arrayStringConcat(arrayMap(x -> toString(x * e.user_id), range(100)))) > 0"]}]},
  "limit":5})";

TEST_F(demoServer, ALongAskShowsTheRowsItsServerHasReadWhileItRuns) {
    ::setenv("HOME", home_.c_str(), 1);
    auto app = App::NewApp();
    Spec slow = *json::fromJson<Spec>(slowCount);
    expected<Total> counted = fail("not run");
    std::thread counting([&] { counted = app->Count(slow, 1); });
    std::vector<Progress> seen;
    auto reading = [&] {
        auto now = app->Progress();
        if (!now) return false;
        auto count = std::find_if(now->begin(), now->end(), [](const Progress& each) { return each.purpose == "count"; });
        if (count == now->end() || count->rows == 0) return false;
        seen.push_back(*count);
        return seen.size() >= 2 && seen.back().rows > seen.front().rows;
    };
    bool grew = false;
    for (int attempt = 0; attempt < 600 && !grew; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        grew = reading();
    }
    counting.join();
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_TRUE(grew) << "the rows read should be seen growing while the count runs; seen " << seen.size() << " reports";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().server, "local");
    EXPECT_EQ(seen.back().total, std::stoull(independently("SELECT count() FROM demo.events")))
        << "a scan of the whole table reads every row";
    EXPECT_LE(seen.back().rows, seen.back().total);
    auto after = app->Progress();
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::none_of(after->begin(), after->end(), [](const Progress& each) { return each.purpose == "count"; }))
        << "an ask that has answered is no longer listed";
}

TEST_F(demoServer, TheCallCommandPrintsProgressWhileTheCallRuns) {
    auto result = call("--progress 100 Count", {slowCount, "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string all = independently("SELECT count() FROM demo.events");
    EXPECT_EQ(result.out, "{\"rows\":" + all.substr(0, all.find('\n')) + ",\"exact\":true,\"share\":1,\"cut\":false}\n");
    size_t line = result.err.find("progress [{\"purpose\":\"count\",\"server\":\"local\",\"rows\":");
    EXPECT_NE(line, std::string::npos) << result.err;
}

}  // namespace
}  // namespace tallowmere
