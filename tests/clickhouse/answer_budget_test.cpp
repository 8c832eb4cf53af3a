// What one answer may hold in memory: rows and bodies beyond the client's budget fail their call, refusals are
// read only as far as their text needs, and running out of memory while an answer arrives fails the exchange
// instead of the process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "clickhouse/client.h"
#include "clickhouse/select.h"
#include "http/budget.h"
#include "log_keeper.h"
#include "loopback_server.h"

namespace tallowmere {
namespace {

using testing::loopbackServer;

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

client budgeted(const std::shared_ptr<httpClient>& http, const std::string& url, std::uint64_t budget) {
    return client(http, "loop", url, "reader", "secret", browseSettings(), "tallowmere-TESTTEST", budget);
}

// Serves `body` to every request, chunked and piece by piece, as a server streams a large answer.
loopbackServer streaming(std::string body) {
    return loopbackServer([body = std::move(body)](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, "HTTP/1.1 200 OK\r\nX-ClickHouse-Summary: {\"written_rows\":\"0\"}\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n");
        constexpr size_t piece = 64 * 1024;
        for (size_t at = 0; at < body.size(); at += piece) {
            std::string_view part = std::string_view(body).substr(at, piece);
            loopbackServer::send(socket, fmt::format("{:x}\r\n{}\r\n", part.size(), part));
        }
        loopbackServer::send(socket, "0\r\n\r\n");
        return true;
    });
}

std::string rowsOf(size_t count, size_t cellBytes) {
    std::string body = "[\"n\",\"s\"]\n[\"UInt64\",\"String\"]\n";
    for (size_t row = 0; row < count; ++row) body += fmt::format("[{},\"{}\"]\n", row, std::string(cellBytes, 'a'));
    return body;
}

struct budgetCase {
    std::string name;
    size_t rows;
    size_t cellBytes;
    std::uint64_t budget;
    std::string failure;  // empty when the answer fits
};

TEST(answerBudget, rowsBeyondTheBudgetFailTheirCall) {
    const std::vector<budgetCase> cases = {
        {"one cell of 4 MiB", 1, 4 * mebibyte, mebibyte, "row 1: reading: a row of the answer is larger than 1 MiB"},
        {"a cell just under the budget", 1, mebibyte - 64, mebibyte, ""},
        {"twenty rows of 100 KiB", 20, 100 * 1024, mebibyte,
         "row 11: the rows of the answer are larger than 1 MiB"},
        {"the same rows under the default budget", 20, 100 * 1024, defaultAnswerBudget, ""},
    };
    auto http = std::make_shared<httpClient>(std::chrono::seconds(30));
    for (const budgetCase& one : cases) {
        SCOPED_TRACE(one.name);
        auto server = streaming(rowsOf(one.rows, one.cellBytes));
        client browse = budgeted(http, server.url(), one.budget);
        auto cells = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 100);
        if (one.failure.empty()) {
            ASSERT_TRUE(cells) << cells.error().text();
            EXPECT_EQ(cells->rows.size(), one.rows);
            EXPECT_EQ(cells->rows.back()[1]->size(), one.cellBytes);
        } else {
            ASSERT_FALSE(cells);
            EXPECT_EQ(cells.error().text(), one.failure);
        }
    }
}

TEST(answerBudget, aBodyReadWholeStopsAtTheBudget) {
    auto server = streaming(std::string(3 * mebibyte, ' ') + "{\"n\":1}\n");
    auto http = std::make_shared<httpClient>(std::chrono::seconds(30));
    client browse = budgeted(http, server.url(), mebibyte);
    auto body = browse.post(token::background(), "total", "SELECT 1", {}, "JSONEachRow");
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().text(), "reading clickhouse's answer: the answer is larger than 1 MiB");
}

TEST(answerBudget, aRefusalIsReadOnlyAsFarAsItsText) {
    std::string message = "Code: 241. DB::Exception: " + std::string(4 * mebibyte, 'x');
    loopbackServer server([&message](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(500, message));
        return false;
    });
    logKeeper kept;
    auto http = std::make_shared<httpClient>(std::chrono::seconds(30));
    client browse = budgeted(http, server.url(), defaultAnswerBudget);
    auto cells = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
    ASSERT_FALSE(cells);
    std::string expected = "clickhouse returned 500: " + message.substr(0, refusalCap) + " (cut at 64 KiB)";
    EXPECT_EQ(cells.error().text(), expected);
    auto logged = kept.named("clickhouse refused the statement");
    ASSERT_EQ(logged.size(), 1u);
    const quorvane::value* answer = logKeeper::attribute(logged[0], "answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_LT(answer->asText().size(), refusalCap + 64);
}

TEST(answerBudget, aRedirectionNamesWhereItPoints) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(302, "", "Location: https://ch.example:8443/\r\n"));
        return true;
    });
    auto http = std::make_shared<httpClient>(std::chrono::seconds(30));
    client browse = budgeted(http, server.url(), defaultAnswerBudget);
    auto cells = selectCells(browse, token::background(), "rows", "SELECT 1", browse.values("rows"), 10);
    ASSERT_FALSE(cells);
    EXPECT_EQ(cells.error().text(),
              "clickhouse returned 302: the server redirects to https://ch.example:8443/; put that URL in the "
              "configuration");
}

// The bytes of address space the process has mapped now.
std::uint64_t mappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Runs out of memory while the answer arrives: a process with little room left reads a body larger than that
// room with no budget of its own. The allocation fails inside libcurl's callback; the exchange must fail with
// a text, and the process go on.
void readBeyondTheAddressSpace(const std::string& url) {
    std::uint64_t room = mappedBytes() + 48 * mebibyte;
    rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    auto http = std::make_shared<httpClient>(std::chrono::seconds(30));
    client browse = budgeted(http, url, UINT64_MAX);
    auto body = browse.post(token::background(), "total", "SELECT 1", {}, "JSONEachRow");
    if (body) std::_Exit(4);
    std::_Exit(body.error().text().find("out of memory while the answer arrived") != std::string::npos ? 0 : 5);
}

TEST(answerBudgetDeathTest, runningOutOfMemoryInsideTheTransferFailsTheCallNotTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        constexpr size_t total = 256 * mebibyte;
        const std::string piece(64 * 1024, ' ');
        loopbackServer::send(socket, fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", total));
        for (size_t sent = 0; sent < total; sent += piece.size()) loopbackServer::send(socket, piece);
        return false;
    });
    EXPECT_EXIT(readBeyondTheAddressSpace(server.url()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tallowmere
