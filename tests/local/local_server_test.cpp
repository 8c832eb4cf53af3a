// The embedded local server over HTTP, as this program and ordinary clients talk to it.
#include "http_exchange.h"
#include "local/local_server.h"

#include <gtest/gtest.h>
#include <simdjson.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

namespace tallowmere {
namespace {

using clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The value of one member of the X-ClickHouse-Summary object, which writes its numbers as strings.
std::string summaryMember(const httpAnswer& answer, const char* member) {
    simdjson::dom::parser parser;
    simdjson::padded_string text(answer.header("x-clickhouse-summary"));
    std::string_view value;
    if (parser.parse(text)[member].get_string().get(value) != simdjson::SUCCESS) {
        return "(missing or not a string)";
    }
    return std::string(value);
}

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        localServerOptions options;
        options.users.push_back("reader");
        auto started = server.start(options);
        ASSERT_TRUE(started) << started.error();
    }

    std::vector<std::string> signedIn(const std::string& user = "default") const {
        return {"X-ClickHouse-User: " + user, "X-ClickHouse-Key: " + server.password(user)};
    }

    // A POST of the statement as `user`, with URL parameters already encoded.
    httpAsk post(const std::string& statement, const std::string& parameters = "",
                 const std::string& user = "default") const {
        httpAsk ask;
        ask.url = server.url() + "/?" + parameters;
        ask.headers = signedIn(user);
        ask.body = statement;
        return ask;
    }

    std::string runningCount(const std::string& like) {
        auto count = server.query("SELECT count() FROM system.processes WHERE query LIKE '" + like + "'");
        return count ? *count : "(" + count.error() + ")";
    }

    // Polls until no statement like `like` runs; gives how long that took, or nothing after `limit`.
    std::optional<clock::duration> untilNoneRuns(const std::string& like, clock::duration limit) {
        auto started = clock::now();
        while (clock::now() - started < limit) {
            if (runningCount(like) == "0\n") {
                return clock::now() - started;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    localServer server;
    httpClient client;
};

TEST_F(LocalServer, PingAnswersOk) {
    httpAnswer pinged = client.send({.method = "GET", .url = server.url() + "/ping"});
    EXPECT_EQ(pinged.status, 200);
    EXPECT_EQ(pinged.body, "Ok.\n");
    httpAnswer root = client.send({.method = "GET", .url = server.url() + "/"});
    EXPECT_EQ(root.body, "Ok.\n");
}

TEST_F(LocalServer, TypedParameterKeepsTabBackslashAndQuote) {
    // The client escapes a tab as \t and a backslash as \\; the quotes travel as they are.
    std::string escaped = "a\\tb\\\\c'd\"e";
    httpAnswer answer = client.send(post("SELECT {v:String} AS v, toUInt8(length(v)) AS n",
                                         "default_format=JSONEachRow&param_v=" + urlEncoded(escaped)));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, "{\"v\":\"a\\tb\\\\c'd\\\"e\",\"n\":9}\n");
}

TEST_F(LocalServer, AnswersInTheRequestedFormats) {
    struct formatCase {
        std::string parameters;
        std::string statement;
        std::string format;
        std::string contentType;
        std::string body;
    };
    std::string rows = "SELECT toUInt32(number) AS n, toString(number) AS s FROM numbers(2)";
    std::vector<formatCase> cases = {
        {"default_format=JSONEachRow", rows, "JSONEachRow", "application/json; charset=UTF-8",
         "{\"n\":0,\"s\":\"0\"}\n{\"n\":1,\"s\":\"1\"}\n"},
        {"", rows + " FORMAT JSONCompactEachRowWithNamesAndTypes", "JSONCompactEachRowWithNamesAndTypes",
         "application/json; charset=UTF-8", "[\"n\", \"s\"]\n[\"UInt32\", \"String\"]\n[0, \"0\"]\n[1, \"1\"]\n"},
        {"default_format=JSONEachRow", rows + " FORMAT TSV", "TSV", "text/tab-separated-values; charset=UTF-8",
         "0\t0\n1\t1\n"},
        {"", rows, "TabSeparated", "text/tab-separated-values; charset=UTF-8", "0\t0\n1\t1\n"},
    };
    for (const formatCase& each : cases) {
        httpAnswer answer = client.send(post(each.statement, each.parameters));
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.header("x-clickhouse-format"), each.format) << each.statement;
        EXPECT_EQ(answer.header("content-type"), each.contentType) << each.statement;
        EXPECT_EQ(answer.body, each.body) << each.statement;
        EXPECT_EQ(answer.header("x-clickhouse-timezone").empty(), false);
    }
}

TEST_F(LocalServer, ALongStreamedAnswerCarriesItsHeaderLinesOnce) {
    struct formatCase {
        const char* format;
        size_t headerLines;
    };
    const formatCase cases[] = {{"JSONCompactEachRowWithNamesAndTypes", 2}, {"CSVWithNames", 1}, {"TSV", 0}};
    for (const formatCase& each : cases) {
        httpAnswer answer = client.send(
            post(std::string("SELECT number, toString(number) AS s FROM numbers(300000) FORMAT ") + each.format));
        ASSERT_EQ(answer.status, 200) << answer.body;
        size_t lines = std::count(answer.body.begin(), answer.body.end(), '\n');
        EXPECT_EQ(lines, 300000 + each.headerLines) << each.format;
        EXPECT_NE(answer.body.find("299999"), std::string::npos) << each.format;
    }
}

TEST_F(LocalServer, SettingsLastForOneRequestOnly) {
    httpAnswer first = client.send(post("SELECT getSetting('readonly'), getSetting('max_threads')",
                                        "readonly=2&max_threads=3"));
    EXPECT_EQ(first.body, "2\t3\n");
    httpAnswer refused = client.send(post("CREATE TABLE kept (x UInt8) ENGINE = Memory", "readonly=2"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.header("x-clickhouse-exception-code"), "164");
    // The same connection, without the settings: nothing of the requests before remains.
    httpAnswer after = client.send(post("SELECT getSetting('readonly'), getSetting('max_threads') != 3"));
    EXPECT_EQ(after.body, "0\t1\n");
    EXPECT_EQ(after.newConnections, 0) << "the connection was not kept";
    httpAnswer created = client.send(post("CREATE TABLE kept (x UInt8) ENGINE = Memory"));
    EXPECT_EQ(created.status, 200) << created.body;
    // A session's own state (its temporary tables) does not reach the next request either.
    client.send(post("CREATE TEMPORARY TABLE scratch (x UInt8)"));
    httpAnswer scratch = client.send(post("SELECT * FROM scratch"));
    EXPECT_EQ(scratch.status, 404);
}

TEST_F(LocalServer, SignInIsCheckedEveryWay) {
    struct signInCase {
        std::string how;
        std::vector<std::string> headers;
        std::string parameters;
        long status;
    };
    std::string key = server.password("default");
    std::string basic = "Authorization: Basic ";
    auto encoded = [](const std::string& text) {
        static constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < text.size(); i += 3) {
            uint32_t block = static_cast<unsigned char>(text[i]) << 16;
            if (i + 1 < text.size()) block |= static_cast<unsigned char>(text[i + 1]) << 8;
            if (i + 2 < text.size()) block |= static_cast<unsigned char>(text[i + 2]);
            out += alphabet[(block >> 18) & 63];
            out += alphabet[(block >> 12) & 63];
            out += i + 1 < text.size() ? alphabet[(block >> 6) & 63] : '=';
            out += i + 2 < text.size() ? alphabet[block & 63] : '=';
        }
        return out;
    };
    std::vector<signInCase> cases = {
        {"headers", {"X-ClickHouse-User: default", "X-ClickHouse-Key: " + key}, "", 200},
        {"wrong key", {"X-ClickHouse-User: default", "X-ClickHouse-Key: " + key + "x"}, "", 403},
        {"unknown user", {"X-ClickHouse-User: nobody", "X-ClickHouse-Key: " + key}, "", 403},
        {"basic", {basic + encoded("default:" + key)}, "", 200},
        {"basic, wrong", {basic + encoded("default:nope")}, "", 403},
        {"parameters", {}, "user=default&password=" + urlEncoded(key), 200},
        {"parameters, wrong", {}, "user=default&password=nope", 403},
        {"nothing", {}, "", 403},
    };
    for (const signInCase& each : cases) {
        httpAsk ask{.url = server.url() + "/?" + each.parameters, .headers = each.headers, .body = "SELECT 1"};
        httpAnswer answer = client.send(ask);
        EXPECT_EQ(answer.status, each.status) << each.how << ": " << answer.body;
        if (each.status == 403) {
            EXPECT_EQ(answer.header("x-clickhouse-exception-code"), "516") << each.how;
            EXPECT_TRUE(answer.body.starts_with("Code: 516. DB::Exception: ")) << answer.body;
            EXPECT_NE(answer.body.find("Authentication failed"), std::string::npos) << answer.body;
            EXPECT_NE(answer.body.find("(AUTHENTICATION_FAILED)"), std::string::npos) << answer.body;
        } else {
            EXPECT_EQ(answer.body, "1\n") << each.how;
        }
    }
}

TEST_F(LocalServer, RefusalsCarryClickHousesCodeAndStatus) {
    struct refusalCase {
        std::string parameters;
        std::string statement;
        long status;
        std::string code;
    };
    std::vector<refusalCase> cases = {
        {"", "SELECT * FROM no_such_table", 404, "60"},
        {"database=no_such_database", "SELECT 1", 404, "81"},
        {"", "SELEC 1", 400, "62"},
        {"", "SELECT 1; SELECT 2", 400, "62"},
        {"", "", 400, "62"},
        {"", "SELECT 1 FORMAT NoSuchFormat", 404, "73"},
        {"default_format=NoSuchFormat", "SELECT 1", 404, "73"},
        {"no_such_setting=1", "SELECT 1", 404, "115"},
        {"max_threads=lots", "SELECT 1", 400, "27"},
        {"", "SELECT {v:UInt8}", 400, "456"},
        {"", "SELECT throwIf(1)", 500, "395"},
        {"", "SELECT 1 INTO OUTFILE '/tmp/tallowmere-local-outfile'", 500, "358"},
    };
    for (const refusalCase& each : cases) {
        httpAnswer answer = client.send(post(each.statement, each.parameters));
        EXPECT_EQ(answer.status, each.status) << each.statement << ": " << answer.body;
        EXPECT_EQ(answer.header("x-clickhouse-exception-code"), each.code) << each.statement;
        EXPECT_TRUE(answer.body.starts_with("Code: " + each.code + ". DB::Exception: ")) << answer.body;
        EXPECT_TRUE(answer.body.ends_with(")\n")) << answer.body;
        EXPECT_EQ(answer.header("content-type"), "text/plain; charset=UTF-8");
    }
    // GET asks read-only: it may read, not write.
    httpAnswer read = client.send({.method = "GET",
                                   .url = server.url() + "/?query=" + urlEncoded("SELECT 2"),
                                   .headers = signedIn()});
    EXPECT_EQ(read.body, "2\n");
    httpAnswer write = client.send(
        {.method = "GET",
         .url = server.url() + "/?query=" + urlEncoded("CREATE TABLE g (x UInt8) ENGINE = Memory"),
         .headers = signedIn()});
    EXPECT_EQ(write.status, 403);
    EXPECT_EQ(write.header("x-clickhouse-exception-code"), "164");
}

TEST_F(LocalServer, InsertSummaryReportsWrittenRows) {
    ASSERT_TRUE(server.query("CREATE TABLE counted (id UInt32, name String) ENGINE = MergeTree ORDER BY id"));
    httpAnswer inserted = client.send(post("INSERT INTO counted FORMAT JSONEachRow\n"
                                           "{\"id\":1,\"name\":\"a\"}\n{\"id\":2,\"name\":\"b\"}\n{\"id\":3,\"name\":\"c\"}"));
    ASSERT_EQ(inserted.status, 200) << inserted.body;
    EXPECT_EQ(summaryMember(inserted, "written_rows"), "3");
    EXPECT_NE(summaryMember(inserted, "written_bytes"), "0");
    // The statement in the URL, the data in the body.
    httpAnswer split = client.send(post("4,d\n5,e\n", "query=" + urlEncoded("INSERT INTO counted FORMAT CSV")));
    ASSERT_EQ(split.status, 200) << split.body;
    EXPECT_EQ(summaryMember(split, "written_rows"), "2");
    httpAnswer counted = client.send(post("SELECT count(), sum(id) FROM counted"));
    EXPECT_EQ(counted.body, "5\t15\n");
    EXPECT_EQ(summaryMember(counted, "written_rows"), "0");
    EXPECT_EQ(summaryMember(counted, "result_rows"), "1");
    for (const char* member : {"read_rows", "read_bytes", "total_rows_to_read", "result_bytes", "elapsed_ns"}) {
        EXPECT_NE(summaryMember(counted, member), "(missing or not a string)") << member;
    }
}

TEST_F(LocalServer, BodiesArriveChunkedOrLarge) {
    ASSERT_TRUE(server.query("CREATE TABLE bulk (n UInt64, s String) ENGINE = MergeTree ORDER BY n"));
    httpAsk chunked = post("INSERT INTO bulk FORMAT CSV\n1,one\n2,two\n");
    chunked.chunked = true;
    httpAnswer first = client.send(chunked);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(summaryMember(first, "written_rows"), "2");
    // Over a megabyte: curl asks for 100-continue first.
    std::string rows;
    for (int i = 3; rows.size() < (3 << 20); ++i) {
        rows += std::to_string(i) + ",row number " + std::to_string(i) + "\n";
    }
    httpAnswer large = client.send(post(rows, "query=" + urlEncoded("INSERT INTO bulk FORMAT CSV")));
    ASSERT_EQ(large.status, 200) << large.body;
    size_t lines = static_cast<size_t>(std::count(rows.begin(), rows.end(), '\n'));
    EXPECT_EQ(summaryMember(large, "written_rows"), std::to_string(lines));
    EXPECT_EQ(client.send(post("SELECT count() FROM bulk")).body, std::to_string(lines + 2) + "\n");
}

TEST_F(LocalServer, ExternalDataIsReadBackInAnotherFormat) {
    httpAsk ask;
    ask.url = server.url() + "/?query=" + urlEncoded("SELECT a, b FROM ext ORDER BY a FORMAT JSONEachRow") +
              "&ext_format=CSV&ext_structure=" + urlEncoded("a UInt32, b String");
    ask.headers = signedIn();
    ask.form = {{"ext", "2,\"y, z\"\n1,x\n", "ext.csv"}};
    httpAnswer answer = client.send(ask);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, "{\"a\":1,\"b\":\"x\"}\n{\"a\":2,\"b\":\"y, z\"}\n");

    // Types alone name the columns _1, _2, ...; the statement may also come as a form field.
    httpAsk typed;
    typed.url = server.url() + "/?t_types=" + urlEncoded("UInt8,Array(String)");
    typed.headers = signedIn();
    typed.form = {{"t", "7\t['a','b']\n", "t.tsv"}, {"query", "SELECT _1, length(_2) FROM t FORMAT CSV", ""}};
    httpAnswer typedAnswer = client.send(typed);
    ASSERT_EQ(typedAnswer.status, 200) << typedAnswer.body;
    EXPECT_EQ(typedAnswer.body, "7,2\n");

    struct badCase {
        std::string parameters;
        std::string why;
    };
    std::vector<badCase> bad = {
        {"", "Neither structure nor types have not been provided for external table ext"},
        {"ext_structure=" + urlEncoded("a UInt8) ENGINE = Log --"), "is not a list of columns"},
        {"ext_structure=" + urlEncoded("a UInt8 DEFAULT 1"), "has a default expression"},
    };
    for (const badCase& each : bad) {
        httpAsk refused;
        refused.url = server.url() + "/?query=" + urlEncoded("SELECT * FROM ext") + "&" + each.parameters;
        refused.headers = signedIn();
        refused.form = {{"ext", "1\n", "ext.tsv"}};
        httpAnswer answer = client.send(refused);
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(answer.header("x-clickhouse-exception-code"), "36");
        EXPECT_NE(answer.body.find(each.why), std::string::npos) << answer.body;
    }
}

TEST_F(LocalServer, MalformedMultipartBodiesAreRefused) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"multipart/form-data; boundary=XYZ", "no boundary at all"},
        {"multipart/form-data; boundary=XYZ", "--XYZ\r\nContent-Disposition: form-data; name=\"e\"; filename=\"e\"\r\n\r\n1\n"},
        {"multipart/form-data; boundary=XYZ", "--XYZ\r\nContent-Type: text/plain\r\n\r\n1\r\n--XYZ--\r\n"},
        {"multipart/form-data", "--XYZ\r\n"},
    };
    for (const auto& [type, body] : cases) {
        httpAsk ask = post(body, "query=" + urlEncoded("SELECT 1"));
        ask.headers.push_back("Content-Type: " + type);
        httpAnswer answer = client.send(ask);
        EXPECT_EQ(answer.status, 400) << body;
        EXPECT_EQ(answer.header("x-clickhouse-exception-code"), "36") << body;
        EXPECT_TRUE(answer.body.starts_with("Code: 36. DB::Exception: Malformed multipart/form-data body"))
            << answer.body;
    }
    EXPECT_EQ(client.send({.method = "GET", .url = server.url() + "/ping"}).body, "Ok.\n");
}

TEST_F(LocalServer, EarlyCloseLeavesNoRunningQuery) {
    httpAsk endless = post("SELECT number FROM system.numbers");
    endless.hangUpAfter = 200000;
    httpAnswer cut = client.send(endless);
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.result, CURLE_WRITE_ERROR);
    EXPECT_GE(cut.body.size(), 200000u);
    auto gone = untilNoneRuns("SELECT number FROM system.numbers%", 1s);
    ASSERT_TRUE(gone) << "still running a second after the client left";
    std::cout << "[ time ] the endless statement was gone "
              << std::chrono::duration_cast<std::chrono::milliseconds>(*gone).count()
              << " ms after the client closed\n";
}

TEST_F(LocalServer, ClientCloseCancelsASilentReadOnlyStatementWhenAsked) {
    // Long work with no answer yet: only the hang-up itself can tell the server to stop.
    std::string silent = "SELECT sum(sleepEachRow(0.3)) AS silent_NAME FROM numbers(200) SETTINGS max_block_size = 1";
    auto hangUpOn = [&](const std::string& name, const std::string& parameters) {
        std::string statement = silent;
        statement.replace(statement.find("NAME"), 4, name);
        httpAsk ask = post(statement, parameters);
        ask.timeoutMilliseconds = 1000;
        return client.send(ask).result;
    };
    EXPECT_EQ(hangUpOn("asked", "cancel_http_readonly_queries_on_client_close=1"), CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(untilNoneRuns("SELECT sum(sleepEachRow(0.3)) AS silent_asked%", 2s))
        << "the statement kept running after its client left";
    // Not asked to, the server lets the statement run on, as ClickHouse does.
    EXPECT_EQ(hangUpOn("kept", ""), CURLE_OPERATION_TIMEDOUT);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(runningCount("SELECT sum(sleepEachRow(0.3)) AS silent_kept%"), "1\n");
}

TEST_F(LocalServer, SlowQueriesRunSideBySide) {
    std::vector<httpAnswer> answers(2);
    std::vector<std::thread> slow;
    for (size_t i = 0; i < answers.size(); ++i) {
        slow.emplace_back([this, i, &answers] {
            httpClient own;
            answers[i] = own.send(post("SELECT sleep(2) AS slept_" + std::to_string(i)));
        });
    }
    // Both are seen running at once, and a ping is answered meanwhile.
    bool both = false;
    auto deadline = clock::now() + 10s;
    while (!both && clock::now() < deadline) {
        both = runningCount("SELECT sleep(2) AS slept_%") == "2\n";
        std::this_thread::sleep_for(20ms);
    }
    httpAnswer pinged = client.send({.method = "GET", .url = server.url() + "/ping"});
    bool stillBoth = runningCount("SELECT sleep(2) AS slept_%") == "2\n";
    for (std::thread& each : slow) {
        each.join();
    }
    EXPECT_TRUE(both) << "the two slow statements never ran together";
    EXPECT_EQ(pinged.body, "Ok.\n");
    EXPECT_TRUE(stillBoth) << "the ping was answered only after a slow statement ended";
    for (const httpAnswer& each : answers) {
        EXPECT_EQ(each.status, 200);
        EXPECT_EQ(each.body, "0\n");
    }
}

TEST_F(LocalServer, FailureAfterTheFirstRowsEndsTheBodyWithTheTaggedBlockAndBreaksTheTransfer) {
    // Small blocks and one thread: the first rows leave long before the failing block is reached, however the
    // engine's pieces fall.
    std::string failing =
        "SELECT throwIf(number = 2000000) FROM system.numbers SETTINGS max_block_size = 1000, max_threads = 1";
    httpAnswer streamed = client.send(post(failing));
    EXPECT_EQ(streamed.status, 200);
    EXPECT_NE(streamed.result, CURLE_OK) << "an answer cut by a failure must not look complete";
    std::string tag = streamed.header("x-clickhouse-exception-tag");
    EXPECT_TRUE(std::regex_match(tag, std::regex("[a-z]{16}"))) << tag;
    EXPECT_EQ(streamed.header("x-clickhouse-exception-code"), "") << "sent only with a refusal's headers";
    std::string opening = "\r\n__exception__\r\n" + tag + "\r\n";
    size_t at = streamed.body.rfind(opening);
    ASSERT_NE(at, std::string::npos) << streamed.body.substr(streamed.body.size() - std::min<size_t>(300, streamed.body.size()));
    std::string block = streamed.body.substr(at + opening.size());
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(block, parts, std::regex("(Code: 395\\. DB::Exception: [\\s\\S]*\n)([0-9]+) " + tag + "\r\n__exception__\r\n")))
        << block;
    EXPECT_EQ(parts[2].str(), std::to_string(parts[1].length()));
    EXPECT_TRUE(streamed.body.substr(0, at).ends_with("0\n")) << "the rows before the failure come first, whole";

    httpAnswer waited = client.send(post(failing, "wait_end_of_query=1"));
    EXPECT_EQ(waited.status, 500);
    EXPECT_TRUE(waited.body.starts_with("Code: 395. DB::Exception: ")) << waited.body.substr(0, 200);
    EXPECT_EQ(waited.header("x-clickhouse-exception-code"), "395");
    EXPECT_EQ(waited.header("x-clickhouse-exception-tag").size(), 16u);
    EXPECT_NE(waited.header("x-clickhouse-exception-tag"), tag) << "every answer has a tag of its own";
}

// The members of one X-ClickHouse-Progress value, which writes its numbers as strings.
std::map<std::string, uint64_t> progressMembers(const std::string& value) {
    simdjson::dom::parser parser;
    simdjson::padded_string text(value);
    std::map<std::string, uint64_t> members;
    simdjson::dom::object object;
    if (parser.parse(text).get_object().get(object) != simdjson::SUCCESS) return members;
    for (auto [name, member] : object) {
        std::string_view digits;
        if (member.get_string().get(digits) == simdjson::SUCCESS) members[std::string(name)] = std::stoull(std::string(digits));
    }
    return members;
}

// A statement that takes seconds whatever the machine: 300 rows read ten at a time, 10 ms a row.
constexpr const char* sleepyCount =
    "SELECT sum(sleepEachRow(0.01)) FROM numbers(300) SETTINGS max_block_size = 10, max_threads = 1";

TEST_F(LocalServer, ProgressHeadersComeWhileASlowStatementRunsWhenAsked) {
    httpAnswer reported = client.send(post(sleepyCount, "send_progress_in_http_headers=1&http_headers_progress_interval_ms=100"));
    ASSERT_EQ(reported.status, 200) << reported.body;
    EXPECT_EQ(reported.body, "0\n");
    ASSERT_GE(reported.progress.size(), 2u) << "a statement of seconds gets several reports at 100 ms";
    uint64_t before = 0;
    for (const std::string& each : reported.progress) {
        auto members = progressMembers(each);
        EXPECT_EQ(members["total_rows_to_read"], 300u) << each;
        EXPECT_GE(members["read_rows"], before) << "rows read never go back: " << each;
        EXPECT_TRUE(members.contains("read_bytes") && members.contains("elapsed_ns")) << each;
        before = members["read_rows"];
    }
    EXPECT_GT(progressMembers(reported.progress.back())["read_rows"], progressMembers(reported.progress.front())["read_rows"])
        << "the reports follow the reading";
    EXPECT_EQ(summaryMember(reported, "read_rows"), "300") << "the summary still closes the head";
    EXPECT_EQ(summaryMember(reported, "total_rows_to_read"), "300") << "the rows to read the reports saw";

    httpAnswer silent = client.send(post(sleepyCount));
    EXPECT_EQ(silent.status, 200);
    EXPECT_TRUE(silent.progress.empty()) << "reports only when the request asks for them";
    // Unseen, the rows to read are not known; the rows read are no stand-in, or no reading would look cut.
    EXPECT_EQ(summaryMember(silent, "total_rows_to_read"), "0");
}

TEST_F(LocalServer, AFailureAfterProgressReportsKeepsTheStatusAndNamesItsCodeInTheHead) {
    std::string failing =
        "SELECT sum(sleepEachRow(0.01) + throwIf(number = 200)) FROM numbers(300) "
        "SETTINGS max_block_size = 10, max_threads = 1";
    httpAnswer answer = client.send(post(failing, "send_progress_in_http_headers=1&http_headers_progress_interval_ms=100"));
    ASSERT_FALSE(answer.progress.empty()) << "the failure comes after two seconds of reports";
    EXPECT_EQ(answer.status, 200) << "the status went out with the first report";
    EXPECT_EQ(answer.header("x-clickhouse-exception-code"), "395");
    std::string tag = answer.header("x-clickhouse-exception-tag");
    ASSERT_EQ(tag.size(), 16u);
    EXPECT_TRUE(answer.body.starts_with("\r\n__exception__\r\n" + tag + "\r\nCode: 395. DB::Exception: ")) << answer.body;
    EXPECT_TRUE(answer.body.ends_with(" " + tag + "\r\n__exception__\r\n")) << answer.body;

    // The connection stays usable: the next statement on it is answered whole.
    httpAnswer next = client.send(post("SELECT 1"));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "1\n");
}

TEST_F(LocalServer, QueryIdAndDatabaseComeFromTheUrl) {
    httpAnswer answer = client.send(post("SELECT currentDatabase()", "database=system&query_id=my-query-7"));
    EXPECT_EQ(answer.body, "system\n");
    EXPECT_EQ(answer.header("x-clickhouse-query-id"), "my-query-7");
    httpAnswer generated = client.send(post("SELECT 1"));
    EXPECT_EQ(generated.header("x-clickhouse-query-id").size(), 36u);
}

TEST_F(LocalServer, UsersMayDoWhatTheirGrantsSay) {
    ASSERT_TRUE(server.query("CREATE DATABASE tallowmere"));
    ASSERT_TRUE(server.query("CREATE TABLE tallowmere.views (id String, name String, saved_at DateTime64(6) "
                             "DEFAULT now64(6)) ENGINE = MergeTree ORDER BY id"));
    ASSERT_TRUE(server.query("CREATE DATABASE logs"));
    ASSERT_TRUE(server.query("CREATE TABLE logs.app (ts DateTime64(6), log String) ENGINE = MergeTree ORDER BY ts"));
    ASSERT_TRUE(server.query("CREATE TABLE secrets (x UInt8) ENGINE = Memory"));
    struct rightCase {
        std::string user;
        std::string parameters;
        std::string statement;
        long status;
        std::string code;
    };
    std::vector<rightCase> cases = {
        {"tallowmere_app", "", "INSERT INTO tallowmere.views (id, name) FORMAT JSONEachRow\n{\"id\":\"v1\",\"name\":\"mine\"}", 200, ""},
        {"tallowmere_app", "", "SELECT id, name FROM tallowmere.views WHERE id IN (SELECT id FROM tallowmere.views)", 200, ""},
        {"tallowmere_app", "database=tallowmere", "SELECT count() FROM views", 200, ""},
        {"tallowmere_app", "", "SELECT * FROM default.secrets", 403, "497"},
        {"tallowmere_app", "", "SELECT id FROM tallowmere.views UNION ALL SELECT toString(x) FROM secrets", 403, "497"},
        {"tallowmere_app", "", "SELECT * FROM numbers(2)", 403, "497"},
        {"tallowmere_app", "", "SELECT file('/etc/hostname') FROM tallowmere.views", 403, "497"},
        {"tallowmere_app", "", "INSERT INTO secrets VALUES (1)", 403, "497"},
        {"tallowmere_app", "", "INSERT INTO tallowmere.views (id) SELECT toString(x) FROM secrets", 403, "497"},
        {"tallowmere_app", "", "DROP TABLE tallowmere.views", 403, "497"},
        {"tallowmere_app", "", "SELEC 1", 400, "62"},
        {"logs_tallowmere_wo", "database=logs",
         "INSERT INTO app FORMAT JSONEachRow\n{\"ts\":\"2024-03-07T14:05:09.123456+01:00\",\"log\":\"hi\"}", 200, ""},
        {"logs_tallowmere_wo", "", "SELECT * FROM logs.app", 403, "497"},
        {"logs_tallowmere_wo", "", "INSERT INTO tallowmere.views (id) VALUES ('x')", 403, "497"},
        {"reader", "", "SELECT count() FROM logs.app", 200, ""},
        {"reader", "", "INSERT INTO secrets VALUES (1)", 403, "164"},
        {"reader", "readonly=0", "SELECT 1", 403, "164"},
        {"default", "", "INSERT INTO secrets VALUES (1)", 200, ""},
    };
    for (const rightCase& each : cases) {
        httpAnswer answer = client.send(post(each.statement, each.parameters, each.user));
        EXPECT_EQ(answer.status, each.status) << each.user << ": " << each.statement << ": " << answer.body;
        EXPECT_EQ(answer.header("x-clickhouse-exception-code"), each.code) << each.user << ": " << each.statement;
    }
    EXPECT_EQ(server.query("SELECT id, name FROM tallowmere.views").value_or(""), "v1\tmine\n");
    EXPECT_EQ(server.query("SELECT log FROM logs.app").value_or(""), "hi\n");
    EXPECT_EQ(server.query("SELECT count() FROM secrets").value_or(""), "1\n");
}

TEST_F(LocalServer, BrokenRequestsGetARefusalOrACleanClose) {
    struct rawCase {
        std::string what;
        std::string request;
        std::string statusLine;
    };
    std::vector<rawCase> cases = {
        {"oversize URL", "GET /?query=" + std::string(1100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414 "},
        {"oversize body", "POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", "HTTP/1.1 413 "},
        {"oversize headers", "GET /ping HTTP/1.1\r\nX-Big: " + std::string(3 << 20, 'b') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"no length", "POST / HTTP/1.1\r\nHost: x\r\n\r\nSELECT 1", "HTTP/1.1 411 "},
        {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 "},
        // What an https client sends first: no line break ever comes, yet the refusal must not wait for one.
        {"a TLS handshake", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(200, 'r'),
         "HTTP/1.1 400 "},
        {"bad length", "POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\n", "HTTP/1.1 400 "},
        {"bad chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 "},
        {"other method", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 "},
    };
    for (const rawCase& each : cases) {
        std::string received = rawExchange(server.port(), each.request, 5000);
        EXPECT_TRUE(received.starts_with(each.statusLine)) << each.what << ": " << received.substr(0, 200);
    }
    // Half a request, then gone; and half a request left hanging while others are served.
    rawExchange(server.port(), "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nSELECT", 0, true);
    rawExchange(server.port(), "POST / HTTP/1.1\r\nContent-Le", 0, true);
    std::thread hanging([this] { rawExchange(server.port(), "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nSEL", 3000); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(client.send({.method = "GET", .url = server.url() + "/ping"}).body, "Ok.\n");
    EXPECT_EQ(client.send(post("SELECT 3")).body, "3\n");
    hanging.join();
    EXPECT_EQ(client.send(post("SELECT 4")).body, "4\n");
}

TEST_F(LocalServer, ListensOnLoopbackOnly) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char port[8];
    std::snprintf(port, sizeof port, "%04X", server.port());
    bool found = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.ends_with(std::string(":") + port)) {
            found = true;
            EXPECT_EQ(local, std::string("0100007F:") + port);
        }
    }
    EXPECT_TRUE(found) << "no listening socket on port " << server.port();
}

TEST(LocalServerLife, UsersFileIsMadeOnceAndStartsQuickly) {
    std::string folder = (std::filesystem::temp_directory_path() / "tallowmere-local-life-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::map<std::string, std::string> firstPasswords;
    {
        localServer first;
        localServerOptions options{.usersFile = true, .dataFolder = folder};
        auto started = first.start(options);
        ASSERT_TRUE(started) << started.error();
        struct stat facts {};
        ASSERT_EQ(::stat((folder + "/users").c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0600u);
        for (const char* name : {"default", "tallowmere_app", "logs_tallowmere_wo"}) {
            EXPECT_EQ(first.password(name).size(), 24u) << name;
            firstPasswords[name] = first.password(name);
        }
        EXPECT_EQ(first.query("SELECT 1").value_or("refused"), "1\n");
        EXPECT_EQ(first.stop(), 0);
    }
    localServer again;
    auto started = clock::now();
    auto listening = again.start({.usersFile = true, .dataFolder = folder});
    ASSERT_TRUE(listening) << listening.error();
    httpClient client;
    httpAnswer pinged;
    while (pinged.status != 200 && clock::now() - started < 30s) {
        pinged = client.send({.method = "GET", .url = again.url() + "/ping"});
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started);
    std::cout << "[ time ] start-up to the first ping on an existing data folder: " << elapsed.count() << " ms\n";
    ::testing::Test::RecordProperty("startup_to_ping_ms", static_cast<int>(elapsed.count()));
    EXPECT_EQ(pinged.body, "Ok.\n");
    for (const auto& [name, password] : firstPasswords) {
        EXPECT_EQ(again.password(name), password) << "the users file was made again";
    }
    EXPECT_EQ(again.query("SELECT 1").value_or("refused"), "1\n");
    EXPECT_EQ(again.stop(), 0);
    std::filesystem::remove_all(folder);
}

// Every user of the machine may read a process's command line: the passwords of a run must not be in it.
TEST(LocalServerLife, PasswordsStayOutOfTheProcessListAndSignIn) {
    localServer server;
    localServerOptions options;
    options.users.push_back("reader");
    auto started = server.start(options);
    ASSERT_TRUE(started) << started.error();
    std::ifstream file("/proc/" + std::to_string(server.pid()) + "/cmdline");
    std::stringstream read;
    read << file.rdbuf();
    std::string commandLine = read.str();
    ASSERT_NE(commandLine.find("--data"), std::string::npos) << "the command line was not read";
    httpClient client;
    for (const char* name : {"default", "tallowmere_app", "logs_tallowmere_wo", "reader"}) {
        std::string password = server.password(name);
        ASSERT_FALSE(password.empty()) << name;
        EXPECT_EQ(commandLine.find(password), std::string::npos) << name;
        httpAnswer answer = client.send({.url = server.url() + "/",
                                         .headers = {"X-ClickHouse-User: " + std::string(name),
                                                     "X-ClickHouse-Key: " + password},
                                         .body = "SELECT count() FROM system.one WHERE 0"});
        // Each may sign in; what each may read is its grants' business.
        EXPECT_NE(answer.status, 0) << name;
        EXPECT_NE(answer.header("x-clickhouse-exception-code"), "516") << name << ": " << answer.body;
    }
    httpAnswer reading = client.send({.url = server.url() + "/",
                                      .headers = {"X-ClickHouse-User: reader", "X-ClickHouse-Key: " + server.password("reader")},
                                      .body = "SELECT 1"});
    EXPECT_EQ(reading.body, "1\n");
}

TEST(LocalServerLife, StopsCleanlyOnSigtermAndSigint) {
    for (int signal : {SIGTERM, SIGINT}) {
        localServer server;
        auto started = server.start();
        ASSERT_TRUE(started) << started.error();
        httpAnswer during;
        std::thread busy([&] {
            httpClient own;
            during = own.send({.url = server.url() + "/",
                               .headers = {"X-ClickHouse-User: default", "X-ClickHouse-Key: " + server.password()},
                               .body = "SELECT sleep(3)"});
        });
        // Stop while a statement runs: it is cut short, and the server still ends cleanly.
        auto deadline = clock::now() + 10s;
        while (server.query("SELECT count() FROM system.processes WHERE query = 'SELECT sleep(3)'").value_or("") !=
                   "1\n" &&
               clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(server.stop(signal), 0) << "signal " << signal;
        busy.join();
        EXPECT_FALSE(during.status == 200 && during.result == CURLE_OK && during.body == "0\n")
            << "the statement finished although the server was stopping";
    }
}

// A test program that crashes runs no destructor, so its server must end by itself. A keeper process adopts
// whatever its crashing child leaves behind and waits for the server there; it answers 0 when the server
// ended of its own accord.
TEST(LocalServerLife, EndsWithTheProcessThatStartedIt) {
    pid_t keeper = ::fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        int report[2];
        if (::pipe(report) != 0) ::_exit(10);
        pid_t crashing = ::fork();
        if (crashing == 0) {
            localServer server;
            if (!server.start()) ::_exit(11);
            pid_t started = server.pid();
            [[maybe_unused]] ssize_t written = ::write(report[1], &started, sizeof started);
            ::raise(SIGKILL);
        }
        ::close(report[1]);
        pid_t left = -1;
        if (::read(report[0], &left, sizeof left) != sizeof left) ::_exit(12);
        ::waitpid(crashing, nullptr, 0);
        // Bounded only so that a server that never ends fails the test instead of hanging it.
        auto deadline = clock::now() + 60s;
        while (clock::now() < deadline) {
            if (::waitpid(left, nullptr, WNOHANG) == left) ::_exit(0);
            std::this_thread::sleep_for(20ms);
        }
        ::kill(left, SIGKILL);
        ::waitpid(left, nullptr, 0);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(keeper, &status, 0), keeper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the server outlived the process that started it; 1x: the setup failed";
}

TEST(LocalServerDemo, DemoDataCoversEveryScreen) {
    localServer server;
    auto started = server.start({.demo = true});
    ASSERT_TRUE(started) << started.error();
    auto value = [&](const std::string& statement) { return server.query(statement).value_or("(refused)"); };
    EXPECT_EQ(value("SELECT count() FROM demo.events"), "1000000\n");
    std::string types = value("SELECT arrayStringConcat(groupArray(type), ';') FROM system.columns "
                              "WHERE database = 'demo' AND table = 'events'");
    for (const char* kind : {"DateTime64(3)", "Date;", "LowCardinality(String)", "Enum8(", "Nullable(UInt32)",
                             "Nullable(String)", "Nullable(Float64)", "Decimal(10, 2)", "Bool", "Array(String)",
                             "Map(String, String)", "JSON", "UUID"}) {
        EXPECT_NE(types.find(kind), std::string::npos) << kind << " in " << types;
    }
    EXPECT_EQ(value("SELECT countIf(referrer IS NULL) > 0, countIf(duration_ms IS NULL) > 0, "
                    "countIf(score IS NULL) > 0 FROM demo.events"),
              "1\t1\t1\n");
    EXPECT_EQ(value("SELECT countIf(payload.device.os = 'linux') > 0, countIf(payload.geo.city = 'Oslo') > 0, "
                    "countIf(payload.experiment.name IS NOT NULL) > 0 FROM demo.events"),
              "1\t1\t1\n");
    EXPECT_EQ(value("SELECT count() FROM demo.events AS e JOIN demo.users AS u ON e.user_id = u.user_id"),
              "1000000\n");
    EXPECT_EQ(value("SELECT countIf(nickname IS NULL) > 0, countIf(credit IS NULL) > 0 FROM demo.users"), "1\t1\n");
    // At least a week of log records up to now, in several streams (a reused demo folder is topped up to now).
    EXPECT_EQ(value("SELECT uniqExact(_table) >= 2, min(ts) <= now64(6) - INTERVAL 7 DAY + INTERVAL 1 HOUR, "
                    "max(ts) >= now64(6) - INTERVAL 10 MINUTE, countIf(attrs.user.id IS NOT NULL) > 0, "
                    "min(inserted_at >= ts) FROM logs.streams"),
              "1\t1\t1\t1\t1\n");
    EXPECT_EQ(value("SELECT count() FROM (SELECT stream, ts, inserted_at, level, scope, log, attrs_text AS attrs FROM "
                    "(SELECT _table AS stream, ts, inserted_at, level, scope, log, toJSONString(attrs) AS attrs_text "
                    "FROM logs.streams WHERE ts >= now() - INTERVAL 1 HOUR ORDER BY ts DESC LIMIT 1000) "
                    "ORDER BY ts DESC)") != "0\n",
              true);
    // The saved views and the log stream take their users' writes.
    httpClient client;
    httpAnswer saved = client.send(
        {.url = server.url() + "/",
         .headers = {"X-ClickHouse-User: tallowmere_app", "X-ClickHouse-Key: " + server.password("tallowmere_app")},
         .body = "INSERT INTO tallowmere.views (id, server, database, table, name, view, removed) FORMAT JSONEachRow\n"
                 "{\"id\":\"1\",\"server\":\"local\",\"database\":\"demo\",\"table\":\"events\",\"name\":\"n\","
                 "\"view\":\"{}\",\"removed\":false}"});
    EXPECT_EQ(saved.status, 200) << saved.body;
    httpAnswer listed = client.send(
        {.url = server.url() + "/",
         .headers = {"X-ClickHouse-User: tallowmere_app", "X-ClickHouse-Key: " + server.password("tallowmere_app")},
         .body = "SELECT id, newest.1 AS server, newest.2 AS database, newest.3 AS table, newest.4 AS name, newest.5 "
                 "AS view FROM (SELECT id, argMax((server, database, table, name, view, removed), saved_at) AS newest "
                 "FROM tallowmere.views GROUP BY id) WHERE NOT newest.6 ORDER BY server, database, table, name, id"});
    EXPECT_EQ(listed.body, "1\tlocal\tdemo\tevents\tn\t{}\n");
    httpAnswer shipped = client.send(
        {.url = server.url() + "/?database=logs&query=" + urlEncoded("INSERT INTO tallowmere FORMAT JSONEachRow"),
         .headers = {"X-ClickHouse-User: logs_tallowmere_wo",
                     "X-ClickHouse-Key: " + server.password("logs_tallowmere_wo")},
         .body = "{\"ts\":\"2024-03-07T14:05:09.123456+01:00\",\"level\":\"INFO\",\"log\":\"shipped\","
                 "\"attrs\":{\"source\":\"x.cpp:1\"},\"scope\":\"test\"}\n"});
    EXPECT_EQ(shipped.status, 200) << shipped.body;
    EXPECT_EQ(value("SELECT _table, ts, scope FROM logs.streams WHERE log = 'shipped'"),
              "tallowmere\t2024-03-07 13:05:09.123456\ttest\n");
    EXPECT_EQ(server.stop(), 0);
    // Started again on the same folder, the demo is kept, not loaded a second time.
    ASSERT_TRUE(server.start({.demo = true}));
    EXPECT_EQ(value("SELECT count() FROM demo.events"), "1000000\n");
    EXPECT_EQ(value("SELECT count() FROM tallowmere.views"), "1\n");
}

// While the demo runs, its streams keep growing, each new record written at its own time and shaped like the
// history, so a reader following `inserted_at` sees them arrive in order.
TEST(LocalServerDemo, DemoStreamsGrowWhileTheServerRuns) {
    localServer server;
    ASSERT_TRUE(server.start({.demo = true}));
    std::string mark = server.query("SELECT max(inserted_at) FROM logs.streams").value_or("");
    ASSERT_FALSE(mark.empty());
    mark.pop_back();
    std::string since = "FROM logs.streams WHERE inserted_at > '" + mark + "'";
    std::string grown;
    // Waits for records from at least two streams; the slowest demo stream adds one every few seconds.
    for (int attempt = 0; attempt < 100 && grown != "1\n"; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        grown = server.query("SELECT uniqExact(_table) >= 2 " + since).value_or("");
    }
    ASSERT_EQ(grown, "1\n") << "no live records after " << mark;
    EXPECT_EQ(server.query("SELECT min(ts <= inserted_at), min(inserted_at <= now64(6)), "
                           "countIf(level NOT IN ('DUMP', 'DEBUG', 'INFO', 'WARN', 'ERROR')), "
                           "countIf(attrs.user.id IS NULL) " + since).value_or(""),
              "1\t1\t0\t0\n");
}

}  // namespace
}  // namespace tallowmere
