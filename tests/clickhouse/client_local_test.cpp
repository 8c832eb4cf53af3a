// The client and both readers against the real local ClickHouse server.
#include "clickhouse/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/asks.h"
#include "core/progress_board.h"
#include "clickhouse/select.h"
#include "local/local_server.h"
#include "process_counts.h"

namespace tallowmere {
namespace {

class clientLocal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new localServer();
        auto started = server_->start();
        ASSERT_TRUE(started) << started.error();
        http_ = std::make_shared<httpClient>();
    }

    static void TearDownTestSuite() {
        http_.reset();
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_ == nullptr || server_->url().empty()) GTEST_SKIP() << "the local server did not start";
    }

    static client newClient(std::shared_ptr<const settingsMap> settings = browseSettings(),
                            std::string password = server_->password()) {
        return client(http_, "local", server_->url(), "default", std::move(password), std::move(settings),
                      newSession());
    }

    // A statement marked with a comment naming the client's session, so the server's process list can be
    // searched for it.
    static std::string marked(const client& via, const std::string& statement) {
        return "SELECT /* " + via.session() + " */ " + statement.substr(std::string_view("SELECT ").size());
    }

    // How many statements marked for `via` the server runs, and how many rows they have read.
    static std::pair<int, long> running(const client& via) {
        auto found = server_->query("SELECT count(), sum(read_rows) FROM system.processes WHERE position(query, '/* " +
                                    via.session() +
                                    " */') > 0 AND position(query, 'system.processes') = 0 "
                                    "FORMAT TabSeparated");
        if (!found) return {-1, 0};
        return {std::atoi(found->c_str()), std::atol(found->c_str() + found->find('\t') + 1)};
    }

    // Whether the server still runs a statement marked for `via`, waiting up to 5 s for it to end.
    static bool queryLingers(const client& via) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (running(via).first == 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // Waits up to 5 s until a statement marked for `via` runs and has read `rows` rows.
    static bool waitUntilRunning(const client& via, long rows) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto [count, read] = running(via);
            if (count > 0 && read >= rows) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static inline localServer* server_ = nullptr;
    static inline std::shared_ptr<httpClient> http_;
};

TEST_F(clientLocal, numbersQueryIdsInTheOrderOfIssue) {
    client browse = newClient();
    for (int n = 1; n <= 3; ++n) {
        std::string purpose = n == 2 ? "count" : "rows";
        auto answer = browse.run(token::background(), purpose, "SELECT 1", browse.values(purpose), "JSONEachRow");
        ASSERT_TRUE(answer) << answer.error().text();
        EXPECT_EQ(answer->header("X-ClickHouse-Query-Id"), fmt::format("{}-{}-{}", browse.session(), n, purpose));
    }
}

TEST_F(clientLocal, parametersRoundTripThroughTypedParameters) {
    client browse = newClient();
    const std::vector<std::string> values = {
        "tab\there",        "back\\slash",       "quote ' and \" both", "line\nfeed\r\n",
        "\\t is not a tab", "caf\xC3\xA9 & <b>", "a b+c%20d",           "",
        "{braces}",
    };
    for (const std::string& value : values) {
        auto rows = selectCells(browse, token::background(), "rows", "SELECT {v:String} AS v, length({v:String}) AS n",
                                browse.values("rows", {{"v", value}}), 10);
        ASSERT_TRUE(rows) << value << ": " << rows.error().text();
        ASSERT_EQ(rows->rows.size(), 1u);
        EXPECT_EQ(rows->rows[0][0], value);
        EXPECT_EQ(rows->rows[0][1], std::to_string(value.size()));
    }
}

TEST_F(clientLocal, printsTheServersCellsByTheRule) {
    client browse = newClient();
    parameterSet set = browse.values("rows");
    set["output_format_decimal_trailing_zeros"] = {"1"};
    auto rows = selectCells(browse, token::background(), "rows",
                            "SELECT NULL::Nullable(UInt8) AS n, toDecimal64('1.50', 2) AS d, 'x' AS s, [1, 2] AS a, "
                            "CAST((1, '<'), 'Tuple(b UInt8, a String)') AS o, true AS t, "
                            "18446744073709551615 AS big, unhex('61FF62') AS bad",
                            set, 10);
    ASSERT_TRUE(rows) << rows.error().text();
    EXPECT_EQ(rows->names, (std::vector<std::string>{"n", "d", "s", "a", "o", "t", "big", "bad"}));
    EXPECT_EQ(rows->types[0], "Nullable(UInt8)");
    ASSERT_EQ(rows->rows.size(), 1u);
    const std::vector<cell> expected = {std::nullopt,
                                        "1.50",
                                        "x",
                                        "[1,2]",
                                        "{\"a\":\"\\u003c\",\"b\":1}",
                                        "true",
                                        "18446744073709551615",
                                        "a\uFFFDb"};
    EXPECT_EQ(rows->rows[0], expected);
    EXPECT_NE(rows->raw[0].find("a\xFF\x62"), std::string::npos)
        << rows->raw[0];
    EXPECT_FALSE(rows->capped);
    EXPECT_EQ(rows->summary.writtenRows, 0u);
}

TEST_F(clientLocal, rawRowsFeedBackAsTheSameRows) {
    client browse = newClient();
    const char* statement =
        "SELECT number AS n, toString(number) || '\\t\"' AS s, [number, 2] AS a, "
        "toFloat64(number) / 3 AS f FROM numbers(3)";
    auto rows = selectCells(browse, token::background(), "rows", statement, browse.values("rows"), 10);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->raw.size(), 3u);
    std::string fed;
    for (const std::string& raw : rows->raw) fed += raw + "\n";
    client console = newClient(consoleSettings());
    auto again =
        selectCells(console, token::background(), "query",
                    "SELECT * FROM format(JSONCompactEachRow, 'n UInt64, s String, a Array(UInt64), f Float64', "
                    "{rows:String})",
                    console.values("query", {{"rows", fed}}), 10);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->rows, rows->rows);
    EXPECT_EQ(again->raw, rows->raw);
}

TEST_F(clientLocal, anAnswerWithoutRows) {
    client browse = newClient();
    auto rows = selectCells(browse, token::background(), "rows", "SELECT 1 AS one WHERE 0", browse.values("rows"), 10);
    ASSERT_TRUE(rows) << rows.error().text();
    EXPECT_EQ(rows->names, std::vector<std::string>{"one"});
    EXPECT_TRUE(rows->rows.empty());
    EXPECT_TRUE(rows->raw.empty());
    EXPECT_FALSE(rows->capped);
}

TEST_F(clientLocal, aStatementWithoutAnAnswerGivesTheRowsItWrote) {
    client console = newClient(consoleSettings());
    auto call = token::background();
    ASSERT_TRUE(console.post(call, "query", "CREATE TABLE IF NOT EXISTS written (n UInt64) ENGINE = Memory", {},
                             "JSONEachRow"));
    auto inserted = selectCells(console, call, "query", "INSERT INTO written SELECT number FROM numbers(5)",
                                console.values("query"), 1000);
    ASSERT_TRUE(inserted) << inserted.error().text();
    EXPECT_EQ(inserted->summary.writtenRows, 5u);
    EXPECT_TRUE(inserted->names.empty());
    EXPECT_TRUE(inserted->rows.empty());
}

TEST_F(clientLocal, capsTheRowsKept) {
    client browse = newClient();
    struct capCase {
        int answered;
        std::int64_t cap;
        size_t kept;
        bool capped;
    };
    for (auto [answered, cap, kept, capped] :
         {capCase{3, 2, 2, true}, capCase{2, 2, 2, false}, capCase{0, 2, 0, false}}) {
        auto rows = selectCells(browse, token::background(), "rows",
                                fmt::format("SELECT number FROM numbers({})", answered), browse.values("rows"), cap);
        ASSERT_TRUE(rows) << rows.error().text();
        EXPECT_EQ(rows->rows.size(), kept);
        EXPECT_EQ(rows->capped, capped) << answered << " rows, cap " << cap;
    }
}

TEST_F(clientLocal, aCapEndsAnEndlessStatement) {
    client console = newClient(consoleSettings());
    auto rows = selectCells(console, token::background(), "query", marked(console, "SELECT * FROM system.numbers"),
                            console.values("query"), 1000);
    ASSERT_TRUE(rows) << rows.error().text();
    EXPECT_EQ(rows->rows.size(), 1000u);
    EXPECT_EQ(rows->rows[999][0], "999");
    EXPECT_TRUE(rows->capped);
    EXPECT_FALSE(queryLingers(console));
}

TEST_F(clientLocal, refusalsCarryTheServersText) {
    client browse = newClient();
    auto thrown = selectCells(browse, token::background(), "rows", "SELECT throwIf(1)", browse.values("rows"), 10);
    ASSERT_FALSE(thrown);
    const std::string& text = thrown.error().text();
    EXPECT_TRUE(text.starts_with("clickhouse returned 500: Code: 395. DB::Exception: Value passed to 'throwIf'"))
        << text;
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.back())));

    auto unknown = selectRows<Table>(token::background(), browse, "tables", "SELECT * FROM nowhere.nothing");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().text().starts_with("clickhouse returned 404: Code: ")) << unknown.error().text();

    auto readOnly =
        browse.post(token::background(), "rows", "CREATE TABLE refused (n UInt8) ENGINE = Memory", {}, "JSONEachRow");
    ASSERT_FALSE(readOnly);
    EXPECT_TRUE(readOnly.error().text().starts_with("clickhouse returned ")) << readOnly.error().text();

    client wrongKey = newClient(browseSettings(), "not the key");
    auto refused = wrongKey.post(token::background(), "rows", "SELECT 1", {}, "JSONEachRow");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("clickhouse returned 403: Code: 516.")) << refused.error().text();

    client noKey = newClient(browseSettings(), "");
    auto unsent = noKey.post(token::background(), "rows", "SELECT 1", {}, "JSONEachRow");
    ASSERT_FALSE(unsent);
    EXPECT_EQ(unsent.error().text(), "default signs in to local with an empty password");
}

TEST_F(clientLocal, aFailureAfterTheFirstProgressReportCarriesTheServersText) {
    client browse = newClient();
    // Seconds of reading before the failure: the server has sent its status with the first progress report.
    const std::string failing =
        "SELECT sum(sleepEachRow(0.01) + throwIf(number = 200)) AS __rows FROM numbers(300) "
        "SETTINGS max_block_size = 10, max_threads = 1";
    auto cells = selectCells(browse, token::background(), "count", failing, browse.values("count"), 10);
    ASSERT_FALSE(cells);
    EXPECT_NE(cells.error().text().find("Code: 395. DB::Exception: Value passed to 'throwIf'"), std::string::npos)
        << cells.error().text();
    EXPECT_EQ(cells.error().text().find("__exception__"), std::string::npos) << cells.error().text();
    auto posted = browse.post(token::background(), "count", failing, {}, "JSONEachRow");
    ASSERT_FALSE(posted);
    EXPECT_NE(posted.error().text().find("Code: 395. DB::Exception: Value passed to 'throwIf'"), std::string::npos)
        << posted.error().text();
    EXPECT_TRUE(askProgress().running().empty()) << "the board forgets a request once it has ended";
}

struct sample {
    std::string label;
    std::uint64_t n = 0;
    std::optional<double> half;
    json::rawJson raw;
    std::vector<std::string> words;
    static constexpr auto fields() {
        return std::tuple{field{"label", &sample::label}, field{"n", &sample::n}, field{"half", &sample::half},
                          field{"raw", &sample::raw}, field{"words", &sample::words}};
    }
};

TEST_F(clientLocal, selectRowsReadsRecords) {
    client browse = newClient();
    auto rows = selectRows<sample>(token::background(), browse, "rows",
                                   "SELECT toString(number) AS LABEL, number * 1000000000000 AS n, "
                                   "if(number = 1, NULL, number / 2) AS half, "
                                   "if(number = 2, 'two', toString(number)) AS raw, "
                                   "['a', {w:String}] AS words, 'ignored' AS other FROM numbers(3)",
                                   {{"w", "x\ty"}});
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[2].label, "2");
    EXPECT_EQ((*rows)[2].n, 2000000000000u);
    EXPECT_EQ((*rows)[1].half, std::nullopt);
    EXPECT_EQ((*rows)[2].half, 1.0);
    EXPECT_EQ((*rows)[2].raw.text, "\"two\"");
    EXPECT_EQ((*rows)[0].words, (std::vector<std::string>{"a", "x\ty"}));

    auto none = selectRows<sample>(token::background(), browse, "rows", "SELECT 1 AS n WHERE 0");
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_TRUE(none->empty());

    auto wrong = selectRows<sample>(token::background(), browse, "rows", "SELECT number - 1 AS n FROM numbers(2)");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "decoding row 1: n: expected a whole number from 0, found a number -1");
}

TEST_F(clientLocal, cancellingMidAnswerLeavesNoQueryRunning) {
    client console = newClient(consoleSettings());
    auto call = token::background()->derive();
    bool started = false;
    std::thread canceller([&] {
        // Cancel once rows are on their way: the server has sent some and sleeps before the next.
        started = waitUntilRunning(console, 5);
        call->cancel();
    });
    auto rows = selectCells(console, call, "query",
                            marked(console,
                                   "SELECT number, repeat('x', 100000) AS pad FROM system.numbers "
                                   "WHERE NOT sleepEachRow(0.02) SETTINGS max_block_size = 1"),
                            console.values("query"), std::numeric_limits<std::int64_t>::max());
    canceller.join();
    EXPECT_TRUE(started);
    ASSERT_FALSE(rows);
    EXPECT_TRUE(rows.error().is(cancelledByNewerAsk()));
    EXPECT_TRUE(rows.error().text().starts_with("row ")) << rows.error().text();
    EXPECT_TRUE(rows.error().text().ends_with(": cancelled by a newer ask: reading: the exchange was cancelled"))
        << rows.error().text();
    EXPECT_FALSE(queryLingers(console));
}

TEST_F(clientLocal, aNewerAskCancelsTheOlderOne) {
    asks registry;
    auto context = token::background();
    client browse = newClient();
    auto older = registry.begin(context, "rows", 1);
    ASSERT_TRUE(older);
    expected<cells> olderRows = fail("not run");
    std::thread running([&] {
        olderRows = selectCells(browse, *older, "rows", marked(browse, "SELECT sleep(2)"), browse.values("rows"), 10);
    });
    EXPECT_TRUE(waitUntilRunning(browse, 0));
    auto newer = registry.begin(context, "rows", 2);
    ASSERT_TRUE(newer);
    auto newerRows = selectCells(browse, *newer, "rows", "SELECT 7 AS seven", browse.values("rows"), 10);
    running.join();
    ASSERT_FALSE(olderRows);
    EXPECT_TRUE(olderRows.error().text().starts_with("clickhouse request failed: cancelled by a newer ask: "))
        << olderRows.error().text();
    EXPECT_TRUE(olderRows.error().is(cancelledByNewerAsk()));
    ASSERT_TRUE(newerRows) << newerRows.error().text();
    EXPECT_EQ(newerRows->rows.at(0).at(0), "7");
    EXPECT_FALSE(queryLingers(browse));

    auto stale = registry.begin(context, "rows", 1);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().text(), "cancelled by a newer ask: ask 1 came after ask 2");
}

TEST_F(clientLocal, leavesNoSocketOrThreadBehind) {
    client browse = newClient();
    auto call = token::background();
    ASSERT_TRUE(browse.post(call, "rows", "SELECT 1", {}, "JSONEachRow"));
    size_t sockets = testing::socketsOpen();
    size_t threads = testing::threadsRunning();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(browse.post(call, "rows", "SELECT 1", {}, "JSONEachRow"));
        auto capped = selectCells(browse, call, "rows", "SELECT * FROM system.numbers", browse.values("rows"), 5);
        ASSERT_TRUE(capped) << capped.error().text();
        auto cancelled = token::background()->derive();
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cancelled->cancel();
        });
        EXPECT_FALSE(browse.post(cancelled, "rows", "SELECT sleep(1)", {}, "JSONEachRow"));
        canceller.join();
    }
    EXPECT_LE(testing::socketsOpen(), sockets);
    EXPECT_EQ(testing::threadsRunning(), threads);
}

}  // namespace
}  // namespace tallowmere
