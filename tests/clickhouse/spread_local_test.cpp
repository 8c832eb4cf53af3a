// First answers from a spread of a big table's rows, on the real local server: a table counts as big once the
// server's `big_rows` is lowered below its rows. The first answer is marked with its share and sees the whole
// table (not only the first values of its sort key); the exact answer follows; small tables answer exactly at
// once; a newer ask leaves no statement running; the configured read limits travel as the server's settings.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "json/binding.h"
#include "kinds_local.h"

namespace tallowmere {
namespace {

class spreadLocal : public kindsLocal {
protected:
    static Spec view(const std::string& where = R"({"op":"group"})") {
        return *json::fromJson<Spec>(R"({"server":"local","database":"default","table":"kinds","alias":"k",
            "columns":["k.kind","k.id"],"where":)" + where + R"(,"limit":10})");
    }

    static Spec exactly(Spec spec) {
        spec.exact = true;
        return spec;
    }

    // The statements of this suite's table that still run on the server.
    static std::string running(const std::string& marker) {
        auto answer = server_->query("SELECT count() FROM system.processes WHERE query LIKE '%" + marker +
                                     "%' AND query NOT LIKE '%system.processes%' FORMAT TSV");
        return answer ? *answer : answer.error();
    }
};

TEST_F(spreadLocal, AFirstFacetIsMarkedSeesEveryKindAndTheExactOneReplacesIt) {
    auto app = appWith("    big_rows = \"20000\"\n");
    auto first = app->Facet(view(), "k.kind", "", 1);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_FALSE(first->exact);
    EXPECT_GT(first->share, 0);
    EXPECT_LT(first->share, 0.1);
    ASSERT_EQ(items(first->counts).size(), 4u) << json::toJson(*first);
    for (const Count& count : items(first->counts)) {
        EXPECT_GT(count.count, 35000u) << *count.value;
        EXPECT_LT(count.count, 65000u) << *count.value;
    }

    auto exact = app->Facet(exactly(view()), "k.kind", "", 2);
    ASSERT_TRUE(exact) << exact.error().text();
    EXPECT_TRUE(exact->exact);
    EXPECT_EQ(exact->share, 1);
    ASSERT_EQ(items(exact->counts).size(), 4u);
    for (const Count& count : items(exact->counts)) EXPECT_EQ(count.count, 50000u) << *count.value;
}

TEST_F(spreadLocal, AFilteredCountAndAChartAreFirstScaledThenExact) {
    auto app = appWith("    big_rows = \"20000\"\n");
    Spec filtered = view(R"({"op":"group","children":[{"op":"!=","ref":"k.kind","values":["d"]}]})");
    auto first = app->Count(filtered, 1);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_FALSE(first->exact);
    EXPECT_GT(first->rows, 120000u);
    EXPECT_LT(first->rows, 180000u);
    auto exact = app->Count(exactly(filtered), 2);
    ASSERT_TRUE(exact) << exact.error().text();
    EXPECT_TRUE(exact->exact);
    EXPECT_EQ(exact->rows, 150000u);

    ChartSpec chart{.id = "c", .x = "k.kind", .measures = std::vector<Measure>{{.fn = "count"}}};
    auto plotted = app->Chart(view(), chart, 3);
    ASSERT_TRUE(plotted) << plotted.error().text();
    EXPECT_FALSE(plotted->exact);
    ASSERT_EQ(items(plotted->series).size(), 1u);
    for (double value : items(items(plotted->series).front().values)) EXPECT_GT(value, 35000) << json::toJson(*plotted);
    auto whole = app->Chart(exactly(view()), chart, 4);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_TRUE(whole->exact);
    for (double value : items(items(whole->series).front().values)) EXPECT_EQ(value, 50000);
}

// The view reads only the table's last kind, the end of its one part: the spread is chosen for the rows the view
// reads but must still reach the end of the part.
TEST_F(spreadLocal, AViewOfTheTablesLastRowsIsCountedFromThemAndNotFromItsStart) {
    auto app = appWith("    big_rows = \"20000\"\n");
    auto first = app->Count(view(R"({"op":"group","children":[{"op":"=","ref":"k.kind","values":["d"]}]})"), 1);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_FALSE(first->exact);
    EXPECT_GT(first->rows, 35000u);
    EXPECT_LT(first->rows, 65000u);
}

// The number of values a first facet answer gives is for the whole table, not the values its spread saw.
TEST_F(spreadLocal, AFirstFacetEstimatesTheValuesOfTheWholeTable) {
    ASSERT_TRUE(server_->query("CREATE TABLE default.visits (at UInt64, user UInt64) ENGINE = MergeTree ORDER BY at"));
    ASSERT_TRUE(server_->query("INSERT INTO default.visits SELECT number, cityHash64(number) % 40000 "
                               "FROM numbers(200000)"));
    auto app = appWith("    big_rows = \"20000\"\n");
    Spec visits = *json::fromJson<Spec>(R"({"server":"local","database":"default","table":"visits","alias":"v",
        "columns":["v.at","v.user"],"where":{"op":"group"},"limit":10})");
    auto users = app->Facet(visits, "v.user", "", 1);
    ASSERT_TRUE(users) << users.error().text();
    EXPECT_FALSE(users->exact);
    EXPECT_GT(users->values, 30000u);  // 40,000 users, about 5 rows each
    EXPECT_LT(users->values, 50000u);
    auto ids = app->Facet(view(), "k.id", "", 2);  // 200,000 rows, each its own id
    ASSERT_TRUE(ids) << ids.error().text();
    EXPECT_FALSE(ids->exact);
    EXPECT_GT(ids->values, 150000u);
    EXPECT_LT(ids->values, 250000u);
    auto kinds = app->Facet(view(), "k.kind", "", 3);
    ASSERT_TRUE(kinds) << kinds.error().text();
    EXPECT_EQ(kinds->values, 4u);
}

TEST_F(spreadLocal, ASmallTableAndAnUnfilteredCountAnswerExactlyAtOnce) {
    auto app = appWith("");  // the default threshold: 200,000 rows are few
    auto tally = app->Facet(view(), "k.kind", "", 1);
    ASSERT_TRUE(tally) << tally.error().text();
    EXPECT_TRUE(tally->exact);
    EXPECT_EQ(tally->share, 1);
    for (const Count& count : items(tally->counts)) EXPECT_EQ(count.count, 50000u);

    auto big = appWith("    big_rows = \"20000\"\n");
    auto total = big->Count(view(), 2);  // the server counts a whole table from its parts' counts
    ASSERT_TRUE(total) << total.error().text();
    EXPECT_TRUE(total->exact);
    EXPECT_EQ(total->rows, 200000u);
}

TEST_F(spreadLocal, ANewerAskLeavesNoStatementOfTheOlderRunning) {
    auto app = appWith("    big_rows = \"20000\"\n");
    // Each row sleeps (at most 3 s a block of 65,536 rows): the first answer reads a spread and is quick, the
    // exact one takes seconds.
    Spec slow = view(R"({"op":"group","children":[{"op":"sql","values":["sleepEachRow(0.00004) = 0"]}]})");
    auto first = app->Facet(slow, "k.kind", "", 1);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_FALSE(first->exact);
    auto exact = std::async(std::launch::async, [&] { return app->Facet(exactly(slow), "k.kind", "", 2); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (running("sleepEachRow") == "0\n" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(running("sleepEachRow"), "1\n") << (exact.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                                                        ? json::toJson(exact.get().error().text())
                                                        : "");
    auto newer = app->Facet(exactly(view()), "k.kind", "", 3);  // the user opened another view
    ASSERT_TRUE(newer) << newer.error().text();
    auto superseded = exact.get();
    ASSERT_FALSE(superseded);
    EXPECT_TRUE(superseded.error().is(cancelledByNewerAsk())) << superseded.error().text();
    while (running("sleepEachRow") != "0\n" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(running("sleepEachRow"), "0\n");
}

TEST_F(spreadLocal, TheConfiguredReadLimitsReachTheServer) {
    auto app = appWith("    read_rows = \"1000\"\n    read_overflow = \"throw\"\n");
    auto refused = app->Facet(exactly(view()), "k.kind", "", 1);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("TOO_MANY_ROWS"), std::string::npos) << refused.error().text();

    auto breaking = appWith("    read_rows = \"1000\"\n    read_overflow = \"break\"\n");
    auto partial = breaking->Count(exactly(view(R"({"op":"group","children":[{"op":">","ref":"k.id","values":["0"]}]})")), 2);
    ASSERT_TRUE(partial) << partial.error().text();
    EXPECT_LT(partial->rows, 200000u);

    auto unbounded = appWith("");
    auto whole = unbounded->Facet(exactly(view()), "k.kind", "", 3);
    ASSERT_TRUE(whole) << whole.error().text();
    for (const Count& count : items(whole->counts)) EXPECT_EQ(count.count, 50000u);
}

}  // namespace
}  // namespace tallowmere
