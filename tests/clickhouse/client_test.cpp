// The client's request form and its failures, against loopback servers whose answers the tests script: the
// statuses, broken bodies and silences a real server never gives.
#include "clickhouse/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/asks.h"
#include "clickhouse/select.h"
#include "loopback_server.h"

namespace tallowmere {
namespace {

using testing::loopbackServer;

constexpr const char* rowsAnswer = "[\"n\"]\n[\"UInt64\"]\n[1]\n[2]\n";

std::shared_ptr<httpClient> sharedHttp(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return std::make_shared<httpClient>(timeout);
}

client clientOf(const std::shared_ptr<httpClient>& http, const std::string& url, std::string password = "secret") {
    return client(http, "loop", url, "reader", std::move(password), browseSettings(), "tallowmere-TESTTEST");
}

TEST(client, escapesParameterValues) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain 'quoted' \"text\"", "plain 'quoted' \"text\""},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\\\slash"},
        {"lines\r\n", "lines\\r\\n"},
        {std::string("nul\0end", 7), "nul\\0end"},
        {"\\n is not a line feed", "\\\\n is not a line feed"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& [value, escaped] : cases) EXPECT_EQ(escapeParameter(value), escaped) << value;
}

TEST(client, encodesTheQueryAsAForm) {
    parameterSet set = {
        {"param_b", {"a b+c&d=e"}}, {"param_A", {"\t\\"}}, {"query_id", {"s-1-facet-`t`.c"}}, {"empty", {""}},
        {"twice", {"1", "2"}},
    };
    EXPECT_EQ(encodeQuery(set),
              "empty=&param_A=%09%5C&param_b=a+b%2Bc%26d%3De&query_id=s-1-facet-%60t%60.c&twice=1&twice=2");
}

TEST(client, numbersItsQueryIdsInOrder) {
    auto http = sharedHttp();
    client browse = clientOf(http, "http://127.0.0.1:1");
    for (int n = 1; n <= 12; ++n) {
        parameterSet set = browse.values("rows", {{"v", "a\tb"}});
        EXPECT_EQ(set["query_id"], std::vector<std::string>{fmt::format("tallowmere-TESTTEST-{}-rows", n)});
        EXPECT_EQ(set["param_v"], std::vector<std::string>{"a\\tb"});
        EXPECT_EQ(set["readonly"], std::vector<std::string>{"2"});
        EXPECT_EQ(set.size(), 8u);
    }
}

TEST(client, theFourSettingsMaps) {
    EXPECT_EQ(*browseSettings(), (settingsMap{{"readonly", "2"},
                                              {"output_format_json_quote_64bit_integers", "0"},
                                              {"max_execution_time", "60"},
                                              {"cancel_http_readonly_queries_on_client_close", "1"},
                                              {"send_progress_in_http_headers", "1"},
                                              {"http_headers_progress_interval_ms", "250"}}));
    EXPECT_EQ(*consoleSettings(), (settingsMap{{"output_format_json_quote_64bit_integers", "0"},
                                               {"max_execution_time", "60"},
                                               {"cancel_http_readonly_queries_on_client_close", "1"}}));
    EXPECT_EQ(logsSettings()->at("date_time_output_format"), "iso");
    EXPECT_EQ(logsSettings()->size(), 5u);
    EXPECT_EQ(*viewsSettings(), (settingsMap{{"max_execution_time", "60"}}));
}

TEST(client, readsProgressReports) {
    struct testCase {
        std::string header;
        std::string failure;  // empty when it reads
        serverProgress read;
    };
    const testCase cases[] = {
        {R"({"read_rows":"2752512","read_bytes":"240570816","total_rows_to_read":"8880128","elapsed_ns":"662334"})",
         "", {2752512, 240570816, 8880128}},
        {R"({"read_rows":"10","read_bytes":"80"})", "", {10, 80, 0}},
        {R"({"read_rows":10})", "read_rows: expected a number in a text", {}},
        {R"({"read_rows":"-1"})", "read_rows: \"-1\" is not a whole number from 0", {}},
        {R"([1])", "expected an object", {}},
    };
    for (const testCase& each : cases) {
        SCOPED_TRACE(each.header);
        auto read = readProgress(each.header);
        if (!each.failure.empty()) {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().text().find(each.failure), std::string::npos) << read.error().text();
            continue;
        }
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->rows, each.read.rows);
        EXPECT_EQ(read->bytes, each.read.bytes);
        EXPECT_EQ(read->total, each.read.total);
    }
}

TEST(client, drawsSessionsFromTheBase32Alphabet) {
    std::string one = newSession();
    ASSERT_EQ(one.size(), 19u);
    EXPECT_TRUE(one.starts_with("tallowmere-"));
    EXPECT_EQ(one.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 11), std::string::npos) << one;
    EXPECT_NE(one, newSession());
}

TEST(client, sendsTheFormAndTheSignInHeaders) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, rowsAnswer));
        return true;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url());
    auto call = token::background();
    auto answer = browse.run(call, "rows", "SELECT 1", browse.values("rows", {{"p", "x y"}}), "JSONEachRow");
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->readAll().value_or("?"), rowsAnswer);
    auto asked = server.requests().at(0);
    EXPECT_TRUE(
        asked.head.starts_with("POST /?cancel_http_readonly_queries_on_client_close=1&default_format=JSONEachRow"
                               "&http_headers_progress_interval_ms=250&max_execution_time=60"
                               "&output_format_json_quote_64bit_integers=0&param_p=x+y"
                               "&query_id=tallowmere-TESTTEST-1-rows&readonly=2&send_progress_in_http_headers=1"
                               " HTTP/1.1\r\n"))
        << asked.head;
    EXPECT_NE(asked.head.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);
    EXPECT_NE(asked.head.find("\r\nX-ClickHouse-User: reader\r\n"), std::string::npos);
    EXPECT_NE(asked.head.find("\r\nX-ClickHouse-Key: secret"), std::string::npos);
    EXPECT_EQ(asked.body, "SELECT 1");
}

TEST(client, reusesItsConnection) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, rowsAnswer));
        return true;
    });
    auto http = sharedHttp();
    client one = clientOf(http, server.url());
    client two = clientOf(http, server.url());
    auto call = token::background();
    for (int i = 0; i < 3; ++i) {
        for (client* each : {&one, &two}) {
            auto rows = selectCells(*each, call, "rows", "SELECT 1", each->values("rows"), 10);
            ASSERT_TRUE(rows) << rows.error().text();
            EXPECT_EQ(rows->rows.size(), 2u);
        }
    }
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(server.accepted(), 1u);
}

TEST(client, refusesAnEmptyPasswordBeforeAnyTraffic) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, rowsAnswer));
        return true;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url(), "");
    auto rows = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "reader signs in to loop with an empty password");
    EXPECT_EQ(server.accepted(), 0u);
}

TEST(client, refusesARequestItCannotBuild) {
    auto http = sharedHttp();
    auto call = token::background();
    // The failure shows the URL without its query, whose parameter values may be secrets, and without the
    // password of a user-info part.
    client unusable = clientOf(http, "127.0.0.1:8123");
    auto rows = unusable.post(call, "rows", "SELECT {p:String}", {{"p", "TopSecret99"}}, "JSONEachRow");
    ASSERT_FALSE(rows);
    EXPECT_TRUE(rows.error().text().starts_with("building the request: url \"127.0.0.1:8123/\": ")) << rows.error().text();
    client withUserInfo = clientOf(http, "http://admin:TopSecret99@bad host:8123");
    auto signedIn = withUserInfo.post(call, "rows", "SELECT {p:String}", {{"p", "TopSecret99"}}, "JSONEachRow");
    ASSERT_FALSE(signedIn);
    EXPECT_TRUE(signedIn.error().text().starts_with("building the request: url \"http://***@bad host:8123/\": "))
        << signedIn.error().text();
    for (const auto& failure : {rows.error().text(), signedIn.error().text()}) {
        EXPECT_EQ(failure.find("TopSecret99"), std::string::npos) << failure;
    }

    client badKey = client(http, "loop", "http://127.0.0.1:1", "reader", "key\r\nX-Injected: 1", browseSettings(), "s");
    auto injected = badKey.post(call, "rows", "SELECT 1", {}, "JSONEachRow");
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().text(), "building the request: header X-ClickHouse-Key holds a line break");
}

struct refusalCase {
    std::string raw;
    std::string failure;
};

TEST(client, refusesEveryStatusButTwoHundred) {
    const std::vector<refusalCase> cases = {
        {loopbackServer::answer(500,
                                "Code: 395. DB::Exception: Value passed to 'throwIf' function is non-zero. "
                                "(FUNCTION_THROW_IF_VALUE_IS_NON_ZERO)\n"),
         "clickhouse returned 500: Code: 395. DB::Exception: Value passed to 'throwIf' function is non-zero. "
         "(FUNCTION_THROW_IF_VALUE_IS_NON_ZERO)"},
        {"HTTP/1.1 204 No Content\r\n\r\n", "clickhouse returned 204: "},
        {loopbackServer::answer(404, "  \n\tCode: 60. DB::Exception: Unknown table\r\n\n"),
         "clickhouse returned 404: Code: 60. DB::Exception: Unknown table"},
        {loopbackServer::answer(301, ""), "clickhouse returned 301: "},
    };
    for (const auto& [raw, failure] : cases) {
        loopbackServer server([&raw](loopbackServer&, int socket, const loopbackServer::request&) {
            loopbackServer::send(socket, raw);
            return true;
        });
        auto http = sharedHttp();
        client browse = clientOf(http, server.url());
        auto rows = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error().text(), failure);
    }
}

TEST(client, aTwoHundredWhoseHeadNamesAnExceptionCodeIsAFailure) {
    // A server that has sent its status with a progress report can only name the failure in the rest of the
    // head, and write its text as the body: plainly, or in the tagged block.
    const std::string message = "Code: 159. DB::Exception: Timeout exceeded: elapsed 60.1 seconds. (TIMEOUT_EXCEEDED)";
    const std::string progress = "X-ClickHouse-Progress: {\"read_rows\":\"10\",\"total_rows_to_read\":\"99\"}\r\n";
    const std::vector<refusalCase> cases = {
        {loopbackServer::answer(200, message + "\n", progress + "X-ClickHouse-Exception-Code: 159\r\n"),
         "clickhouse failed while answering: " + message},
        {loopbackServer::answer(200,
                                "\r\n__exception__\r\nabcdefghijklmnop\r\n" + message + "\n" +
                                    std::to_string(message.size() + 1) + " abcdefghijklmnop\r\n__exception__\r\n",
                                progress + "X-ClickHouse-Exception-Tag: abcdefghijklmnop\r\nX-ClickHouse-Exception-Code: 159\r\n"),
         "clickhouse failed while answering: " + message},
    };
    for (const auto& [raw, failure] : cases) {
        loopbackServer server([&raw](loopbackServer&, int socket, const loopbackServer::request&) {
            loopbackServer::send(socket, raw);
            return true;
        });
        auto http = sharedHttp();
        client browse = clientOf(http, server.url());
        auto rows = selectCells(browse, token::background(), "count", "SELECT 1", browse.values("count"), 10);
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error().text(), failure);
        auto body = browse.post(token::background(), "count", "SELECT 1", {}, "JSONEachRow");
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().text(), failure);
    }
}

TEST(client, aRefusalWhoseReasonIsCutShort) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nCode: 1. DB::Exc");
        return false;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url());
    auto rows = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
    ASSERT_FALSE(rows);
    EXPECT_TRUE(rows.error().text().starts_with(
        "clickhouse returned 500, and reading why failed: transfer closed with 84 bytes remaining"))
        << rows.error().text();
}

TEST(client, readsTheSummary) {
    struct summaryCase {
        std::string header;  // empty for none
        std::string outcome;  // rows and bytes read, rows to read, rows written; or the failure
    };
    const std::vector<summaryCase> cases = {
        {"X-ClickHouse-Summary: {\"read_rows\":\"5\",\"written_rows\":\"42\",\"elapsed_ns\":\"1\"}\r\n", "5 0 0 42"},
        {"x-clickhouse-summary: {\"Written_Rows\":\"7\"}\r\n", "0 0 0 7"},
        {"X-ClickHouse-Summary: {\"read_rows\":\"65536\",\"read_bytes\":\"524288\",\"written_rows\":\"0\","
         "\"written_bytes\":\"0\",\"total_rows_to_read\":\"200000\",\"result_rows\":\"1\"}\r\n",
         "65536 524288 200000 0"},
        {"", "reading X-ClickHouse-Summary \"\": not JSON: "},
        {"X-ClickHouse-Summary: \r\n", "reading X-ClickHouse-Summary \"\": not JSON: "},
        {"X-ClickHouse-Summary: {\"written_rows\":3\r\n",
         "reading X-ClickHouse-Summary \"{\\\"written_rows\\\":3\": not JSON: "},
        {"X-ClickHouse-Summary: {\"written_rows\":3}\r\n",
         "reading X-ClickHouse-Summary \"{\\\"written_rows\\\":3}\": written_rows: expected a number in a text, found "
         "a number 3"},
        {"X-ClickHouse-Summary: {\"written_rows\":\"-1\"}\r\n",
         "reading X-ClickHouse-Summary \"{\\\"written_rows\\\":\\\"-1\\\"}\": written_rows: \"-1\" is not a whole "
         "number from 0"},
    };
    for (const auto& [header, outcome] : cases) {
        loopbackServer server([&header](loopbackServer&, int socket, const loopbackServer::request&) {
            loopbackServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(strlen(rowsAnswer)) +
                                             "\r\n" + header + "\r\n" + rowsAnswer);
            return true;
        });
        auto http = sharedHttp();
        client browse = clientOf(http, server.url());
        auto rows = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
        if (rows) {
            const serverSummary& read = rows->summary;
            EXPECT_EQ(fmt::format("{} {} {} {}", read.readRows, read.readBytes, read.rowsToRead, read.writtenRows),
                      outcome);
        } else {
            EXPECT_TRUE(rows.error().text().starts_with(outcome)) << rows.error().text();
            EXPECT_FALSE(outcome.empty() || isdigit(outcome[0]));
        }
    }
}

TEST(client, badBodiesEndInTheirFailureTexts) {
    const std::vector<refusalCase> cases = {
        {loopbackServer::answer(200, "<html>busy</html>"), "decoding the names: unexpected '<' at offset 0"},
        {loopbackServer::answer(200, "[\"n\"]\n[\"UInt64\"]\n[1]\n[2, oops]\n"),
         "row 2: reading: unexpected 'o' at offset 4"},
        {loopbackServer::answer(200, "[\"n\"]\n[\"UInt64\"]\n[1]\n{\"n\": 2}\n"),
         "row 2: decoding: expected a list, found an object"},
        // The server closes early without having said how long the answer is: the rows end mid-value.
        {"HTTP/1.0 200 OK\r\nX-ClickHouse-Summary: {}\r\n\r\n[\"n\"]\n[\"UInt64\"]\n[1]\n[2",
         "row 2: reading: unexpected end of the answer"},
        // The server closes before the length it announced.
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX-ClickHouse-Summary: {}\r\n\r\n[\"n\"]\n[\"UInt64\"]\n[1]\n[2",
         "row 2: reading: transfer closed with 77 bytes remaining to read"},
    };
    for (const auto& [raw, failure] : cases) {
        loopbackServer server([&raw](loopbackServer&, int socket, const loopbackServer::request&) {
            loopbackServer::send(socket, raw);
            return false;
        });
        auto http = sharedHttp();
        client browse = clientOf(http, server.url());
        auto rows = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
        ASSERT_FALSE(rows) << raw;
        EXPECT_EQ(rows.error().text(), failure);
        EXPECT_FALSE(rows.error().is(cancelledByNewerAsk()));
    }
}

TEST(client, keepsTheServersBytesOfInvalidText) {
    std::string body = "[\"s\"]\n[\"String\"]\n[\"a\xFF\xFE\x62\"]\n";
    loopbackServer server([&body](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, body));
        return true;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url());
    auto rows = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
    ASSERT_TRUE(rows) << rows.error().text();
    EXPECT_EQ(rows->rows.at(0).at(0), "a\uFFFD\uFFFDb");
    EXPECT_EQ(rows->raw.at(0), "[\"a\xFF\xFE\x62\"]");
}

TEST(client, cancellingEndsAnExchangeThatWaitsForTheServer) {
    loopbackServer server([](loopbackServer& self, int socket, const loopbackServer::request&) {
        self.awaitClientClose(socket);
        return false;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url());
    auto call = token::background()->derive();
    std::thread canceller([&] {
        server.waitFor([&] { return server.requestCount() == 1; });
        call->cancel();
    });
    auto rows = selectCells(browse, call, "rows", "SELECT sleep(3)", browse.values("rows"), 10);
    canceller.join();
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "clickhouse request failed: cancelled by a newer ask: the exchange was cancelled");
    EXPECT_TRUE(rows.error().is(cancelledByNewerAsk()));
    EXPECT_TRUE(server.waitFor([&] { return server.closedByClient() == 1; }));
}

TEST(client, cancellingEndsAnAnswerBeingRead) {
    loopbackServer server([](loopbackServer& self, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket,
                             "HTTP/1.1 200 OK\r\nX-ClickHouse-Summary: {}\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "15\r\n[\"n\"]\n[\"UInt64\"]\n[1]\n\r\n");
        self.awaitClientClose(socket);
        return false;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url());
    auto call = token::background()->derive();
    std::thread canceller([&] {
        server.waitFor([&] { return server.requestCount() == 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        call->cancel();
    });
    auto rows = selectCells(browse, call, "rows", "SELECT 1", browse.values("rows"), 10);
    canceller.join();
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "row 2: cancelled by a newer ask: reading: the exchange was cancelled");
    EXPECT_TRUE(rows.error().is(cancelledByNewerAsk()));
    EXPECT_TRUE(server.waitFor([&] { return server.closedByClient() == 1; }));
}

TEST(client, aCallCancelledBeforeSendingSendsNothingThatLasts) {
    loopbackServer server([](loopbackServer& self, int socket, const loopbackServer::request&) {
        self.awaitClientClose(socket);
        return false;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url());
    auto call = token::background()->derive();
    call->cancel();
    auto body = browse.post(call, "rows", "SELECT 1", {}, "JSONEachRow");
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().text(), "clickhouse request failed: cancelled by a newer ask: the exchange was cancelled");
}

TEST(client, theTimeOutEndsAServerThatNeverAnswers) {
    loopbackServer server([](loopbackServer& self, int socket, const loopbackServer::request&) {
        self.awaitClientClose(socket);
        return false;
    });
    auto http = sharedHttp(std::chrono::milliseconds(300));
    client browse = clientOf(http, server.url());
    auto body = browse.post(token::background(), "rows", "SELECT 1", {}, "JSONEachRow");
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().text().starts_with("clickhouse request failed: operation timed out after "))
        << body.error().text();
    EXPECT_FALSE(body.error().is(cancelledByNewerAsk()));
    EXPECT_TRUE(server.waitFor([&] { return server.closedByClient() == 1; }));
}

TEST(client, theTimeOutCountsTheReadingOfTheBody) {
    loopbackServer server([](loopbackServer& self, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket,
                             "HTTP/1.1 200 OK\r\nX-ClickHouse-Summary: {}\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "15\r\n[\"n\"]\n[\"UInt64\"]\n[1]\n\r\n");
        self.awaitClientClose(socket);
        return false;
    });
    auto http = sharedHttp(std::chrono::milliseconds(300));
    client browse = clientOf(http, server.url());
    auto rows = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
    ASSERT_FALSE(rows);
    EXPECT_TRUE(rows.error().text().starts_with("row 2: reading: operation timed out after ")) << rows.error().text();
    auto body = browse.post(token::background(), "rows", "SELECT 1", {}, "JSONEachRow");
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().text().starts_with("reading clickhouse's answer: operation timed out after "))
        << body.error().text();
}

TEST(client, failedWrapsACauseOfAnEndedCall) {
    auto call = token::background()->derive();
    error cause("connection reset");
    error kept = failed(call, quorvane::processLogger(), "clickhouse request failed", cause);
    EXPECT_EQ(kept.text(), "connection reset");
    EXPECT_FALSE(kept.is(cancelledByNewerAsk()));
    call->cancel();
    error cancelled = failed(call, quorvane::processLogger(), "clickhouse request failed", cause);
    EXPECT_EQ(cancelled.text(), "cancelled by a newer ask: connection reset");
    EXPECT_TRUE(cancelled.is(cancelledByNewerAsk()));
    EXPECT_TRUE(wrap("clickhouse request failed", cancelled).is(cancelledByNewerAsk()));
}

struct labelled {
    std::string label;
    std::optional<std::uint64_t> n;
    static constexpr auto fields() { return std::tuple{field{"label", &labelled::label}, field{"n", &labelled::n}}; }
};

TEST(client, selectRowsNamesTheRowItCouldNotRead) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, "{\"label\":\"a\",\"n\":1}\n{\"label\":2}\n"));
        return true;
    });
    auto http = sharedHttp();
    client browse = clientOf(http, server.url());
    auto rows = selectRows<labelled>(token::background(), browse, "facet", "SELECT 1");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "decoding row 2: label: expected a text, found a number 2");
}

}  // namespace
}  // namespace tallowmere

namespace tallowmere {
namespace {

TEST(client, aWithheldTextKeepsOnlyTheErrorsCodeAndName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clickhouse returned 400: Code: 62. DB::Exception: Syntax error: failed at position 1 (SELEC 'pw' AS x): "
         "SELEC 'pw' AS x. Expected one of: ... (SYNTAX_ERROR) (version 26.7.3.1)",
         "Code: 62 (SYNTAX_ERROR), the text withheld"},
        {"row 3: reading: clickhouse failed while answering: Code: 395. DB::Exception: pw (in query: SELECT "
         "throwIf(1, 'pw')) (FUNCTION_THROW_IF_VALUE_IS_NON_ZERO)",
         "Code: 395 (FUNCTION_THROW_IF_VALUE_IS_NON_ZERO), the text withheld"},
        {"clickhouse request failed: couldn't connect to server", "the server's text withheld"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(withheldText(text), shown) << text;
}

}  // namespace
}  // namespace tallowmere
