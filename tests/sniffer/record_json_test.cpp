// The JSON object each shipped record becomes, through the sink's handler as the logger drives it.
#include "quorvane/sniffer/record_json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorvane/sniffer/sniffer.h"
#include "quorvane/support.h"

namespace quorvane::sniffer {
namespace {

using namespace std::chrono_literals;
using testing::sampleTime;
using testing::zoneGuard;

// A sink whose sender never runs: what its handler queues is read back with takeBatch.
struct heldSink {
    // Attach wraps the recording console, so the returned handler queues one JSON entry per record
    // on sender and forwards the records the console enables.
    heldSink() {
        config settings;
        settings.endpoint = "http://127.0.0.1:9";
        settings.stream = "tallowmere";
        settings.password = "pw";
        sender = std::make_shared<transport>(settings, nullptr);
        sink = std::make_shared<Sink>(sender);
        console = testing::makeRecordingHandler(level::info);
        shipping = sink->Attach(console);
    }

    // Each record must queue exactly one entry, and takeBatch hands it over so the next call
    // starts empty. An empty batch yields the empty string instead of reading front().
    std::string shipped(const record& r, const std::shared_ptr<quorvane::handler>& through) {
        EXPECT_TRUE(through->handle(r));
        auto batch = sender->takeBatch();
        EXPECT_EQ(batch.size(), 1u);
        return batch.empty() ? std::string() : batch.front().json;
    }
    std::string shipped(const record& r) { return shipped(r, shipping); }

    std::shared_ptr<transport> sender;
    std::shared_ptr<Sink> sink;
    std::shared_ptr<testing::recordingHandler> console;
    std::shared_ptr<quorvane::handler> shipping;
};

// Every record gets the sample time; the default source location leads to no source member being
// written.
record at(level lvl, std::string message, std::vector<attr> attrs, std::source_location source = {}) {
    return record{sampleTime(), lvl, std::move(message), std::move(attrs), source};
}

// The sample time, 13:05:09.123456789 UTC, in zone CET-1, cut to six fractional digits.
constexpr const char* ts = R"("ts":"2024-03-07T14:05:09.123456+01:00")";

TEST(RecordJSON, WritesTheMembersInOrderWithAttrsAsTheTableTakesThem) {
    zoneGuard zone("CET-1");
    const std::source_location here = std::source_location::current();
    // Only the file's base name and the line appear.
    const std::string source = fmt::format(R"("source":"record_json_test.cpp:{}")", here.line());
    struct testCase {
        const char* name;
        record logged;
        std::string json;
    };
    const testCase cases[] = {
        {"the last scope wins and leaves attrs",
         at(level::info, "rows", {{"scope", "chart"}, {"server", "a"}, {"scope", "b"}}, here),
         fmt::format(R"({{{},"level":"INFO","log":"rows","attrs":{{{},"server":"a"}},"scope":"b"}})", ts, source)},
        {"a repeated key is written once, last, in its own place",
         at(level::warn, "m", {{"a", 1}, {"b", 2}, {"a", 3}}),
         fmt::format(R"({{{},"level":"WARN","log":"m","attrs":{{"b":2,"a":3}},"scope":""}})", ts)},
        {"an attribute named source replaces the caller's position",
         at(level::error, "m", {{"source", "mine"}, {"x", true}}, here),
         fmt::format(R"({{{},"level":"ERROR","log":"m","attrs":{{"source":"mine","x":true}},"scope":""}})", ts)},
        {"group values are flattened, empty groups add nothing",
         at(level::debug, "m",
            {group("user", {{"id", "u-1"}, group("geo", {{"lat", 1.5}})}), group("empty", {}),
             group("", {{"inline", 1}})}),
         fmt::format(
             R"({{{},"level":"DEBUG","log":"m","attrs":{{"user.id":"u-1","user.geo.lat":1.5,"inline":1}},"scope":""}})",
             ts)},
        {"texts are escaped",
         at(level::dump, "line\nnext \"quoted\" tab\t cr\r back\\ esc\x1b bell\x07 \xc3\xbc",
            {{"k\"ey", "v\\al"}}),
         fmt::format(R"({{{},"level":"DUMP","log":"line\nnext \"quoted\" tab\t cr\r back\\ esc\u001b bell\u0007 )"
                     "\xc3\xbc"
                     R"(","attrs":{{"k\"ey":"v\\al"}},"scope":""}})",
                     ts)},
    };
    heldSink held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(held.shipped(c.logged), c.json);
    }
}

TEST(RecordJSON, WritesEachKindOfValue) {
    zoneGuard zone("CET-1");
    value object = anyValue(std::vector<int>{1, 2});
    struct testCase {
        value given;
        std::string json;
    };
    // Durations are whole nanoseconds, so 1500 ms becomes 1500000000. Times keep nine fractional
    // digits, or none when the time is whole seconds. NaN and infinities become strings, since
    // JSON numbers cannot hold them.
    const testCase cases[] = {
        {"text", R"("text")"},
        {-5, "-5"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {1234567.0, "1.234567e+06"},
        {0.00001, "1e-05"},
        {0.5, "0.5"},
        {std::nan(""), R"("NaN")"},
        {-std::numeric_limits<double>::infinity(), R"("-Inf")"},
        {false, "false"},
        {1500ms, "1500000000"},
        {sampleTime(), R"("2024-03-07T14:05:09.123456789+01:00")"},
        {std::chrono::floor<std::chrono::seconds>(sampleTime()), R"("2024-03-07T14:05:09+01:00")"},
        {failure{"could not \"read\""}, R"("could not \"read\"")"},
        {object, R"("vector<int32>{\n  int32(1),\n  int32(2),\n}")"},  // its typed literal
    };
    heldSink held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string expected =
            fmt::format(R"({{{},"level":"INFO","log":"m","attrs":{{"v":{}}},"scope":""}})", ts, c.json);
        EXPECT_EQ(held.shipped(at(level::info, "m", {{"v", c.given}})), expected);
    }
}

TEST(RecordJSON, NamesEveryLevel) {
    // Each level is named from DEBUG (-4), INFO (0), WARN (4) or ERROR (8) with a signed offset.
    // Only -8 is DUMP, so -10 becomes DEBUG-6 and 9 becomes ERROR+1.
    const std::pair<int, const char*> cases[] = {{-8, "DUMP"},   {-6, "DEBUG-2"}, {-2, "DEBUG+2"}, {-4, "DEBUG"}, {-10, "DEBUG-6"},
                                                 {0, "INFO"},    {4, "WARN"},     {8, "ERROR"},  {9, "ERROR+1"}};
    heldSink held;
    for (const auto& [number, name] : cases) {
        std::string json = held.shipped(at(static_cast<level>(number), "m", {}));
        EXPECT_NE(json.find(fmt::format(R"("level":"{}")", name)), std::string::npos) << json;
    }
}

TEST(RecordJSON, WritesTheTimeInItsOwnZoneWithSixDigits) {
    heldSink held;
    {
        zoneGuard zone("UTC0");
        EXPECT_TRUE(held.shipped(at(level::info, "m", {})).starts_with(R"({"ts":"2024-03-07T13:05:09.123456Z",)"));
    }
    {
        // XXX+5:30 is five and a half hours behind UTC, so 13:05:09 becomes 07:35:09 with offset
        // -05:30.
        zoneGuard zone("XXX+5:30");
        EXPECT_TRUE(
            held.shipped(at(level::info, "m", {})).starts_with(R"({"ts":"2024-03-07T07:35:09.123456-05:30",)"));
    }
}

TEST(RecordJSON, KeepsTheHandlersAttributesAndGroups) {
    zoneGuard zone("CET-1");
    heldSink held;
    // scope and server stay at the top level, id and peer go under request, and the record's own
    // attributes go under request.answer. Only the top-level scope, main, becomes the record's
    // scope.
    auto derived = held.shipping->withAttrs({{"scope", "main"}, {"server", "local"}})
                       ->withGroup("request")
                       ->withAttrs({{"id", 7}, group("peer", {{"port", 80}})})
                       ->withGroup("answer");
    std::string json = held.shipped(at(level::info, "m", {{"status", 500}, {"scope", "inner"}}), derived);
    // Within groups, "scope" is just another key: only the top-level one is the record's scope.
    EXPECT_EQ(json, fmt::format(R"({{{},"level":"INFO","log":"m","attrs":{{"server":"local","request.id":7,)"
                                R"("request.peer.port":80,"request.answer.status":500,"request.answer.scope":"inner"}},)"
                                R"("scope":"main"}})",
                                ts));
    // The console got the same derivations and the record, since INFO is enabled for it.
    EXPECT_EQ(held.console->derivations,
              (std::vector<std::string>{"attrs:2", "group:request", "attrs:2", "group:answer"}));
    EXPECT_EQ(held.console->records.size(), 1u);
}

TEST(RecordJSON, ShipsEveryLevelButPassesOnOnlyWhatTheConsoleWants) {
    heldSink held;
    logger log(held.shipping);
    log.dump("d");
    log.debug("g");
    log.info("i");
    // All three records are shipped, although the console's info minimum lets only the info record
    // through.
    EXPECT_EQ(held.sender->takeBatch().size(), 3u);
    ASSERT_EQ(held.console->records.size(), 1u);
    EXPECT_EQ(held.console->records[0].message, "i");
    // Unwrap gives back the console handler that the sink was attached to.
    EXPECT_EQ(std::static_pointer_cast<handler>(held.shipping)->Unwrap(), held.console);
}

}  // namespace
}  // namespace quorvane::sniffer
