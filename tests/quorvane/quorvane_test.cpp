/*
 * Exercises loggers built by New from end to end: console writers, levels, sink chains, derived
 * loggers, the closing of registered sinks, and whole lines under many threads. The fixture
 * empties the sink registry around each test. Every recordingSink of a test writes to one shared
 * journal, so the order in which sinks see records and are closed can be checked across sinks.
 * Output is read from stringWriter, overlapWriter or captured standard streams.
 */
#include "quorvane/quorvane.h"

#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

namespace quorvane {
namespace {

using testing::recordingSink;

// Colour prefix expected before a whole debug line; reset is expected after that line's trailing
// newline.
const std::string grey = "\33[0;38;5;240m";
const std::string reset = "\33[0m";

// Each test starts and ends with an empty sink registry.
class library : public ::testing::Test {
protected:
    // Closing here also drops sinks that New registered in earlier tests, so their close entries
    // cannot leak into this test's journal or close counts.
    void SetUp() override { Close(); }
    void TearDown() override { Close(); }

    // Every sink made by sink() appends here, giving one ordered trace across all sinks of a test.
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();

    std::shared_ptr<recordingSink> sink(std::string name) { return std::make_shared<recordingSink>(name, journal); }
};

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(library, withoutWritersPrintsNothingYetTheSinksGetEveryRecord) {
    auto shipper = sink("shipper");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // With an empty Writers list the console has nowhere to write, yet every record, dump
    // included, still reaches the sink.
    logger log = New(Writers({}), Level(level::debug), Sinks({shipper}));
    log.dump("a", {dump(1)});
    log.debug("b");
    log.log(static_cast<level>(-6), "c");
    log.info("d");
    log.warn("e");
    log.error("f", {{"error", failure{"boom"}}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shipper->levels, (std::vector<level>{level::dump, level::debug, static_cast<level>(-6), level::info,
                                                   level::warn, level::error}));
    // The console behind the sink still applies its own level.
    EXPECT_TRUE(shipper->next->enabled(level::debug));
    // Level(debug) configures the console handler wrapped by the sink, so dump stays disabled
    // there although the sink took a dump record.
    EXPECT_FALSE(shipper->next->enabled(level::dump));
}

TEST_F(library, writesInfoAndAboveToStandardOutputByDefault) {
    ::testing::internal::CaptureStdout();
    // With no options there is one standard-output writer at level info, so the debug line is
    // dropped and one line remains.
    logger log = New();
    log.debug("hidden");
    log.info("shown", {{"n", 1}});
    std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    // The time carries milliseconds and ends in Z or a zone offset, and the level name sits inside
    // colour codes.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) )"
                                                      "level=\x1b\\[1;32mINFO\x1b\\[0m msg=shown n=1")))
        << lines[0];
}

TEST_F(library, atLevelDebugWritesDebugLinesInGreyAndHidesDump) {
    auto out = std::make_shared<stringWriter>();
    logger log = New(Level(level::debug), Writers({out}));
    // Dump lies below debug, so nothing of the dump call is written, not even its line.
    EXPECT_FALSE(log.enabled(level::dump));
    log.dump("view", {dump(std::vector<int>{1})});
    log.debug("rows", {{"rows", 12}});
    std::string text = out->text();
    ASSERT_TRUE(text.starts_with(grey + "time=")) << text;
    EXPECT_TRUE(text.ends_with(" level=DEBUG msg=rows rows=12\n" + reset)) << text;
    EXPECT_EQ(text.find("DUMP"), std::string::npos);
}

TEST_F(library, atLevelDumpWritesTheObjectsAfterTheDumpLine) {
    auto out = std::make_shared<stringWriter>();
    logger log = New(Writers({out}), Level(level::dump));
    // The dump attribute is left off the line, and its object follows as a typed literal block
    // with one element per indented line.
    log.dump("view", {{"scope", "rows"}, dump(std::vector<std::string>{"a"})});
    std::string text = out->text();
    EXPECT_TRUE(text.ends_with(" level=\33[1;38;5;201mDUMP\33[0m msg=view scope=rows\nvector<string>{\n  \"a\",\n}\n"))
        << text;
}

TEST_F(library, laterOptionsOverrideEarlierOnesAndSinksAccumulate) {
    auto first = std::make_shared<stringWriter>();
    auto second = std::make_shared<stringWriter>();
    auto a = sink("a");
    auto b = sink("b");
    // Writers and Level replace earlier ones, so only second gets text and info wins over error.
    // Sinks append, with a before b.
    logger log = New(Writers({first}), Level(level::error), Sinks({a}),  //
                     Writers({second}), Level(level::info), Sinks({b}));
    log.info("m");
    EXPECT_EQ(first->text(), "");
    EXPECT_NE(second->text().find("msg=m\n"), std::string::npos);
    // The first sink given is the outermost: it sees the record first.
    EXPECT_EQ(*journal, (std::vector<std::string>{"a m", "b m"}));
}

TEST_F(library, derivedLoggersKeepTheSinksAndTheConsole) {
    auto out = std::make_shared<stringWriter>();
    auto shipper = sink("shipper");
    // scope is added outside any group and req is opened afterwards, so the later status is
    // written as req.status.
    logger log = New(Writers({out}), Sinks({shipper})).with({{"scope", "send"}}).withGroup("req");
    log.info("sent", {{"status", 200}});
    EXPECT_EQ(*journal, std::vector<std::string>{"shipper sent"});
    EXPECT_NE(out->text().find(" msg=sent scope=send req.status=200\n"), std::string::npos) << out->text();
}

TEST_F(library, closeClosesEverySinkOnceInOrderAndJoinsTheFailures) {
    auto a = sink("a");
    auto b = sink("b");
    auto c = sink("c");
    a->closeFailure = failure{"a failed"};
    c->closeFailure = failure{"c failed"};
    New(Writers({}), Sinks({a, b}));
    New(Writers({}), Sinks({c}));
    // Close runs each registered sink's Close in registration order and joins the failure texts
    // with newlines; b reports none and adds no line.
    std::optional<failure> closed = Close();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->text, "a failed\nc failed");
    EXPECT_EQ(*journal, (std::vector<std::string>{"close a", "close b", "close c"}));
    // The registry is already empty, so nothing more is closed: three closes in all.
    EXPECT_FALSE(Close());
    EXPECT_EQ(a->closes + b->closes + c->closes, 3);
}

TEST_F(library, closeWithoutFailuresAnswersNone) {
    New(Writers({}), Sinks({sink("a")}));
    EXPECT_FALSE(Close());
    EXPECT_FALSE(Close());
}

// Fails the test when two writes overlap; writes slowly, so that unserialised writers would overlap.
class overlapWriter final : public writer {
public:
    // fetch_add returns the count from before this call, so a nonzero value means another write is
    // still running. Yielding at each space stretches every write, so that callers without
    // serialisation would collide.
    writeResult write(std::string_view bytes) override {
        if (inside_.fetch_add(1) != 0) overlapped = true;
        for (char c : bytes) {
            text_ += c;
            if (c == ' ') std::this_thread::yield();
        }
        inside_.fetch_sub(1);
        return {bytes.size(), std::nullopt};
    }
    std::string text() const { return text_; }
    std::atomic<bool> overlapped = false;

private:
    std::atomic<int> inside_ = 0;
    std::string text_;
};

TEST_F(library, linesFromManyThreadsNeverInterleave) {
    auto out = std::make_shared<overlapWriter>();
    auto shipper = sink("shipper");
    logger log = New(Writers({out}), Level(level::dump), Sinks({shipper}));
    constexpr int threads = 8;
    constexpr int each = 150;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            logger mine = log.with({{"thread", t}});
            for (int i = 0; i < each; ++i) {
                // Every tenth message (i = 0, 10, …, 140) is a dump: 15 per thread, 120 in all.
                if (i % 10 == 0) mine.dump("dumped", {{"i", i}, dump(std::vector<int>{t, i})});
                else mine.info("logged message", {{"i", i}, {"text", "a b c d e"}});
            }
        });
    }
    for (auto& one : running) one.join();
    EXPECT_FALSE(out->overlapped);
    // The sink sees every record: 8 × 150 = 1200.
    EXPECT_EQ(shipper->levels.size(), static_cast<std::size_t>(threads * each));

    // Every line is whole, and each dump line is followed by its own block.
    std::vector<std::string> lines = linesOf(out->text());
    // There are 1200 record lines plus 8 × 15 dumps with four block lines each (opening, two
    // elements, closing), which adds 480 for 1680 lines.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * each + threads * (each / 10) * 4));
    const std::regex info(
        R"(time=\S+ level=\x1b\[1;32mINFO\x1b\[0m msg="logged message" thread=(\d) i=(\d+) text="a b c d e")");
    const std::regex dumped(R"(time=\S+ level=\x1b\[1;38;5;201mDUMP\x1b\[0m msg=dumped thread=(\d) i=(\d+))");
    std::size_t at = 0;
    int infos = 0;
    while (at < lines.size()) {
        std::smatch parts;
        if (std::regex_match(lines[at], parts, info)) {
            ++infos;
            ++at;
            continue;
        }
        ASSERT_TRUE(std::regex_match(lines[at], parts, dumped)) << lines[at];
        ASSERT_LT(at + 3, lines.size());
        // The block must belong to the dump line above it, holding that line's thread and i.
        EXPECT_EQ(lines[at + 1], "vector<int32>{");
        EXPECT_EQ(lines[at + 2], "  int32(" + parts[1].str() + "),");
        EXPECT_EQ(lines[at + 3], "  int32(" + parts[2].str() + "),");
        EXPECT_EQ(lines[at + 4], "}");
        at += 5;
    }
    // 8 × (150 − 15) = 1080 info lines.
    EXPECT_EQ(infos, threads * (each - each / 10));
}

}  // namespace
}  // namespace quorvane
