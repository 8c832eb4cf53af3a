// The transport over real HTTP to loopback servers of the test's own: the insert request, chunks by bytes,
// retries with their backoff on an injected clock, losses, the queue bound and shutdown.
#include "quorvane/sniffer/transport.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <regex>

#include "app/log_shipping.h"
#include "clickhouse/loopback_server.h"
#include "quorvane/sniffer/sniffer.h"
#include "quorvane/support.h"

namespace quorvane::sniffer {
namespace {

using namespace std::chrono_literals;
using tallowmere::testing::loopbackServer;

// A clock that only moves when the transport sleeps; it keeps every sleep.
struct fakeClock {
    std::mutex lock;
    steadyTime current = steadyTime{} + 1h;
    std::vector<std::chrono::nanoseconds> sleeps;

    pacing pace() {
        return {[this] {
                    std::lock_guard hold(lock);
                    return current;
                },
                [this](std::chrono::nanoseconds length) {
                    std::lock_guard hold(lock);
                    sleeps.push_back(length);
                    current += length;
                }};
    }
};

// Refuses the first `refusals` requests with status 500, then accepts.
loopbackServer::script refusing(size_t refusals) {
    auto seen = std::make_shared<std::atomic<size_t>>(0);
    return [seen, refusals](loopbackServer&, int socket, const loopbackServer::request&) {
        if (seen->fetch_add(1) < refusals) {
            loopbackServer::send(socket, loopbackServer::answer(500, "Code: 241. boom\n"));
        } else {
            loopbackServer::send(socket, loopbackServer::answer(200, ""));
        }
        return true;
    };
}

config settingsFor(const std::string& endpoint, const std::shared_ptr<stringWriter>& errors) {
    config settings;
    settings.endpoint = endpoint;
    settings.stream = "tallowmere";
    settings.password = "secret-pw";
    settings.errors = errors;
    return settings;
}

size_t linesOf(const std::string& body) { return static_cast<size_t>(std::count(body.begin(), body.end(), '\n')); }

constexpr const char* refusal =
    "sniffer: insert into tallowmere as logs_tallowmere_wo: status 500: Code: 241. boom";

TEST(Transport, PostsTheRecordsAsTheWritingUser) {
    loopbackServer server(refusing(0));
    auto errors = std::make_shared<stringWriter>();
    transport sender(settingsFor(server.url(), errors), tallowmere::httpPoster(5s));
    for (const char* json : {R"({"n":1})", R"({"n":2})", R"({"n":3})"}) sender.log(json);
    sender.drainOnce(noDeadline);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].head.starts_with(
        "POST /?database=logs&query=INSERT+INTO+tallowmere+FORMAT+JSONEachRow HTTP/1.1\r\n"))
        << requests[0].head;
    EXPECT_NE(requests[0].head.find("\r\nX-ClickHouse-User: logs_tallowmere_wo\r\n"), std::string::npos);
    EXPECT_NE(requests[0].head.find("\r\nX-ClickHouse-Key: secret-pw\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].body, "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
    EXPECT_EQ(errors->text(), "");
}

TEST(Transport, SplitsABatchIntoChunksOfAtMostTheBatchBytes) {
    struct testCase {
        std::vector<size_t> lengths;
        size_t limit;
        std::vector<size_t> chunks;
    };
    const testCase cases[] = {
        {std::vector<size_t>(200, 5000), 819200, {163, 37}},
        {{10, 10, 10}, 20, {2, 1}},
        {{10, 30, 10}, 20, {1, 1, 1}},  // a record over the limit goes alone
        {{30}, 20, {1}},
        {{}, 20, {}},
    };
    for (const auto& c : cases) {
        std::vector<rec> batch;
        for (size_t length : c.lengths) batch.push_back(rec{std::string(length, 'x')});
        EXPECT_EQ(chunkSizes(batch, c.limit), c.chunks);
    }

    loopbackServer server(refusing(0));
    transport sender(settingsFor(server.url(), std::make_shared<stringWriter>()), tallowmere::httpPoster(5s));
    for (int i = 0; i < 200; ++i) sender.log(std::string(5000, 'x'));
    sender.drainOnce(noDeadline);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(linesOf(requests[0].body), 163u);
    EXPECT_EQ(linesOf(requests[1].body), 37u);
}

TEST(Transport, WakesTheSenderAtABatchsCountOrBytes) {
    config settings;
    struct testCase {
        size_t queued;
        size_t bytes;
        bool due;
    };
    const testCase cases[] = {
        {199, 819199, false}, {200, 10, true}, {1, 819200, true}, {0, 0, false}, {250, 900000, true},
    };
    for (const auto& c : cases) EXPECT_EQ(wakeDue(c.queued, c.bytes, settings), c.due) << c.queued << " " << c.bytes;
}

TEST(Transport, RetriesAfterOneThreeAndNineSecondsThenLosesTheChunk) {
    struct testCase {
        const char* name;
        size_t refusals;
        size_t requests;
        std::vector<std::chrono::nanoseconds> sleeps;
        std::string errors;
    };
    const testCase cases[] = {
        {"delivered at once", 0, 2, {}, ""},
        {"delivered on the third attempt", 2, 4, {1s, 3s}, ""},
        {"lost after four attempts, the next chunk still sent", 4, 5, {1s, 3s, 9s},
         std::string("sniffer: lost 1 records after 4 attempts: ") + refusal + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loopbackServer server(refusing(c.refusals));
        fakeClock clock;
        auto errors = std::make_shared<stringWriter>();
        config settings = settingsFor(server.url(), errors);
        settings.batchBytes = 8;  // one record a chunk
        settings.pace = clock.pace();
        transport sender(settings, tallowmere::httpPoster(5s));
        sender.log(R"({"n":1})");
        sender.log(R"({"n":2})");
        sender.drainOnce(noDeadline);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests.back().body, "{\"n\":2}\n");
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(errors->text(), c.errors);
    }
}

TEST(Transport, StopsRetryingWhenTheDeadlinePassesDuringAWait) {
    loopbackServer server(refusing(100));
    fakeClock clock;
    auto errors = std::make_shared<stringWriter>();
    config settings = settingsFor(server.url(), errors);
    settings.pace = clock.pace();
    transport sender(settings, tallowmere::httpPoster(5s));
    sender.log(R"({"n":1})");
    sender.drainOnce(clock.current + 5s);
    // Attempts at 0, 1 and 4 seconds; the wait for the fourth is cut at the deadline.
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{1s, 3s, 1s}));
    EXPECT_EQ(errors->text(), std::string("sniffer: lost 1 records after 3 attempts: ") + refusal +
                                  "; retries stopped: deadline passed\n");
}

TEST(Transport, AClosedPortFailsEachAttempt) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);  // nothing listens on the port now
    fakeClock clock;
    auto errors = std::make_shared<stringWriter>();
    config settings = settingsFor("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), errors);
    settings.pace = clock.pace();
    transport sender(settings, tallowmere::httpPoster(5s));
    sender.log(R"({"n":1})");
    sender.drainOnce(noDeadline);
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{1s, 3s, 9s}));
    EXPECT_TRUE(std::regex_match(errors->text(), std::regex("sniffer: lost 1 records after 4 attempts: .*connect.*\n")))
        << errors->text();
}

TEST(Transport, AStalledAnswerEndsAtTheRequestTimeOut) {
    loopbackServer server([](loopbackServer& self, int, const loopbackServer::request&) {
        self.hang();
        return false;
    });
    auto errors = std::make_shared<stringWriter>();
    config settings = settingsFor(server.url(), errors);
    settings.requestTimeout = 200ms;
    settings.maxRetries = 0;
    transport sender(settings, tallowmere::httpPoster(settings.requestTimeout));
    sender.log(R"({"n":1})");
    sender.drainOnce(noDeadline);
    EXPECT_TRUE(errors->text().starts_with("sniffer: lost 1 records after 1 attempts: ")) << errors->text();
    EXPECT_NE(errors->text().find("timed out"), std::string::npos) << errors->text();
}

TEST(Transport, AFullQueueDropsTheOldest) {
    transport sender(settingsFor("http://127.0.0.1:9", std::make_shared<stringWriter>()), nullptr);
    for (int i = 0; i <= 10000; ++i) sender.log("r" + std::to_string(i));
    EXPECT_EQ(sender.droppedCount(), 1u);
    EXPECT_EQ(sender.queued(), 10000u);
    auto batch = sender.takeBatch();
    ASSERT_EQ(batch.size(), 200u);
    EXPECT_EQ(batch.front().json, "r1");
}

TEST(Sink, CloseSendsWhatIsQueuedAndReportsTheDroppedRecords) {
    loopbackServer server(refusing(0));
    auto sender = std::make_shared<transport>(settingsFor(server.url(), std::make_shared<stringWriter>()),
                                              tallowmere::httpPoster(5s));
    Sink sink(sender);  // the sender task never runs: a stalled sender
    for (int i = 0; i <= 10000; ++i) sender->log("r" + std::to_string(i));
    auto closed = sink.Close();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->text, "sniffer: dropped 1 records");
    size_t lines = 0;
    for (const auto& request : server.requests()) lines += linesOf(request.body);
    EXPECT_EQ(lines, 10000u);
    EXPECT_TRUE(server.requests().front().body.starts_with("r1\n"));
    // Records after Close are neither sent nor counted; a second Close reports the same count.
    sender->log("late");
    EXPECT_EQ(sender->queued(), 0u);
    auto again = sink.Close();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, "sniffer: dropped 1 records");
}

TEST(Sink, ClosesWithinItsLimitWhenTheEndpointHangs) {
    loopbackServer server([](loopbackServer& self, int, const loopbackServer::request&) {
        self.hang();
        return false;
    });
    auto errors = std::make_shared<stringWriter>();
    config settings = settingsFor(server.url(), errors);
    settings.batchSize = 1;  // the first record wakes the sender
    settings.requestTimeout = 300ms;
    settings.closeLimit = 300ms;
    auto sink = New(settings, tallowmere::httpPoster(settings.requestTimeout));
    sink->sender()->log(R"({"n":1})");
    ASSERT_TRUE(server.waitFor([&] { return server.requestCount() == 1; }));
    for (int i = 0; i < 5; ++i) sink->sender()->log(R"({"queued":true})");  // behind the stalled one
    EXPECT_FALSE(sink->Close());
    // The stalled chunk, then the one batch the final drain takes after the deadline, then the rest.
    EXPECT_TRUE(std::regex_match(
        errors->text(), std::regex("sniffer: lost 1 records after [0-9] attempts: .*; retries stopped: deadline passed\n"
                                   "sniffer: lost 1 records after 1 attempts: deadline passed; retries stopped: "
                                   "deadline passed\n"
                                   "sniffer: lost 4 records still queued at the deadline\n")))
        << errors->text();
    sink->sender()->log(R"({"n":2})");
    EXPECT_EQ(sink->sender()->queued(), 0u);
    EXPECT_EQ(sink->sender()->droppedCount(), 0u);
}

TEST(Sink, WakesTheSenderAtEightHundredKiB) {
    loopbackServer server(refusing(0));
    config settings = settingsFor(server.url(), std::make_shared<stringWriter>());
    settings.batchInterval = 24h;  // no tick comes: only the bytes wake the sender
    auto sink = New(settings, tallowmere::httpPoster(5s));
    // 163 records of 5000 bytes stay below 819200 bytes; the 164th reaches it.
    for (int i = 0; i < 164; ++i) sink->sender()->log(std::string(5000, 'x'));
    ASSERT_TRUE(server.waitFor([&] { return server.requestCount() == 2; }, 60));
    auto requests = server.requests();
    EXPECT_EQ(linesOf(requests[0].body), 163u);
    EXPECT_EQ(linesOf(requests[1].body), 1u);
    EXPECT_FALSE(sink->Close());
}

TEST(Sink, IsDisabledWithoutPasswordStreamOrEndpoint) {
    struct testCase {
        const char* endpoint;
        const char* stream;
        const char* password;
    };
    const testCase cases[] = {{"http://127.0.0.1:9", "tallowmere", ""},
                              {"http://127.0.0.1:9", "", "pw"},
                              {"", "tallowmere", "pw"}};
    for (const auto& c : cases) {
        auto errors = std::make_shared<stringWriter>();
        config settings;
        settings.endpoint = c.endpoint;
        settings.stream = c.stream;
        settings.password = c.password;
        settings.errors = errors;
        auto sink = New(settings, nullptr);
        EXPECT_EQ(errors->text(), "sniffer: no password or stream, log shipping disabled\n");
        EXPECT_EQ(sink->sender(), nullptr);
        std::shared_ptr<quorvane::handler> next = testing::makeRecordingHandler();
        EXPECT_EQ(sink->Attach(next), next);
        EXPECT_FALSE(sink->Close());
    }
}

}  // namespace
}  // namespace quorvane::sniffer
