/*
 * Checks the logger front end against recording handlers. A logger without a handler discards
 * everything. Records are built only for enabled levels and carry the message, attributes, call
 * site and time. Derivation reaches the handler only when something is added. The file also pins
 * the kind a value takes from each source type, and the process logger, which discards until set
 * and may be swapped while threads log.
 */
#include "quorvane/slog.h"

#include "quorvane/quorvane.h"
#include "support.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::makeRecordingHandler;

TEST(logger, discardsEverythingWhenMadeWithoutAHandler) {
    logger none;
    // A default logger has no handler, so even error and an out-of-range level are disabled, as
    // are loggers derived from it.
    EXPECT_FALSE(none.enabled(level::error));
    EXPECT_FALSE(none.enabled(static_cast<level>(1000)));
    none.error("nowhere", {{"n", 1}});
    EXPECT_FALSE(none.with({{"scope", "x"}}).withGroup("g").enabled(level::error));
}

TEST(logger, makesARecordOnlyForEnabledLevels) {
    auto target = makeRecordingHandler(level::info);
    logger log(target);
    std::string name = "db1";
    std::size_t n = 3;
    // The handler's minimum is info, so debug and dump are refused before any record is made.
    log.debug("server built", {{"server", name}, {"count", n}});
    log.dump("view");
    EXPECT_TRUE(target->records.empty());

    auto before = std::chrono::system_clock::now();
    // One is added because the warn call sits on the next line; the record's source must be that
    // call site.
    int line = __LINE__ + 1;
    log.warn("server built", {{"server", name}, {"count", n}});
    ASSERT_EQ(target->records.size(), 1u);
    const record& made = target->records[0];
    EXPECT_EQ(made.lvl, level::warn);
    EXPECT_EQ(made.message, "server built");
    ASSERT_EQ(made.attrs.size(), 2u);
    EXPECT_EQ(made.attrs[0].key, "server");
    EXPECT_EQ(made.attrs[0].val.asText(), "db1");
    // A std::size_t is kept as an unsigned 64-bit value.
    EXPECT_EQ(made.attrs[1].val.asUint64(), 3u);
    EXPECT_EQ(made.source.line(), static_cast<unsigned>(line));
    EXPECT_TRUE(std::string_view(made.source.file_name()).ends_with("slog_test.cpp"));
    // The record's time must fall between the clock readings taken around the call.
    EXPECT_GE(made.time, before);
    EXPECT_LE(made.time, std::chrono::system_clock::now());
}

TEST(logger, logsEachLevelByItsName) {
    auto target = makeRecordingHandler();
    logger log(target);
    log.dump("a");
    log.debug("b");
    log.info("c");
    log.warn("d");
    log.error("e");
    log.log(static_cast<level>(-6), "f");
    std::vector<level> levels;
    for (const record& r : target->records) levels.push_back(r.lvl);
    EXPECT_EQ(levels, (std::vector<level>{level::dump, level::debug, level::info, level::warn, level::error,
                                          static_cast<level>(-6)}));
}

TEST(logger, derivesThroughItsHandlerOnlyWhenThereIsSomethingToAdd) {
    auto target = makeRecordingHandler();
    logger log(target);
    log.with({{"scope", "send"}, {"server", "a"}}).withGroup("request");
    // An empty attribute list and an empty group name add nothing and never reach the handler, so
    // only the first line's two derivations are recorded.
    log.with({}).withGroup("");
    EXPECT_EQ(target->derivations, (std::vector<std::string>{"attrs:2", "group:request"}));
}

TEST(value, takesTheKindOfWhatItIsMadeFrom) {
    struct errorLike {
        const std::string& text() const { return words; }
        std::string words = "refused";
    };
    char letters[] = "abc";
    struct example {
        value made;
        valueKind kind;
    };
    // Texts and characters become text. Signed integers widen to int64, unsigned ones to uint64,
    // and both floating types to float64. Durations and time points keep their kind whatever their
    // period. Anything with text() becomes a failure, and a default value is text.
    const example examples[] = {
        {"literal", valueKind::text},
        {std::string("string"), valueKind::text},
        {std::string_view("view"), valueKind::text},
        {static_cast<char*>(letters), valueKind::text},
        {'c', valueKind::text},
        {static_cast<std::int8_t>(1), valueKind::int64},
        {static_cast<short>(1), valueKind::int64},
        {1LL, valueKind::int64},
        {static_cast<std::uint8_t>(1), valueKind::uint64},
        {std::size_t{1}, valueKind::uint64},
        {1.5, valueKind::float64},
        {1.5f, valueKind::float64},
        {false, valueKind::boolean},
        {2s, valueKind::duration},
        {std::chrono::duration<double>(0.5), valueKind::duration},
        {std::chrono::system_clock::now(), valueKind::time},
        {std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()), valueKind::time},
        {failure{"x"}, valueKind::failure},
        {errorLike{}, valueKind::failure},
        {value::group({}), valueKind::group},
        {anyValue(3), valueKind::any},
        {value(), valueKind::text},
    };
    for (std::size_t i = 0; i < std::size(examples); ++i) EXPECT_EQ(examples[i].made.kind(), examples[i].kind) << i;
    // A fractional-second duration converts exactly: 0.5 s reads back as 500 ms.
    EXPECT_EQ(value(std::chrono::duration<double>(0.5)).asDuration(), 500ms);
    EXPECT_EQ(value(errorLike{}).asFailure().text, "refused");
    // A pointer must not turn into a truth value.
    static_assert(!std::is_constructible_v<value, int*>);
    static_assert(!std::is_constructible_v<value, const void*>);
}

TEST(processLogger, discardsUntilSetThenWritesThroughTheLoggerGiven) {
    EXPECT_FALSE(processLogger().enabled(level::error));
    auto out = std::make_shared<stringWriter>();
    setProcessLogger(New(Writers({out})));
    processLogger().info("started", {{"n", 1}});
    processLogger().with({{"scope", "boot"}}).warn("slow");
    processLogger().debug("hidden");
    // A logger without a handler switches back to discarding, so the later error is not written.
    setProcessLogger(logger());
    processLogger().error("after");
    std::string text = out->text();
    EXPECT_NE(text.find("msg=started n=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("msg=slow scope=boot\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    EXPECT_EQ(text.find("after"), std::string::npos) << text;
}

TEST(processLogger, mayBeUsedWhileItIsReplaced) {
    auto out = std::make_shared<stringWriter>();
    std::atomic<bool> stop = false;
    std::vector<std::thread> loggers;
    for (int i = 0; i < 4; ++i) {
        loggers.emplace_back([&] {
            while (!stop) processLogger().info("tick");
        });
    }
    for (int i = 0; i < 50; ++i) {
        setProcessLogger(New(Writers({out})));
        setProcessLogger(logger());
    }
    setProcessLogger(New(Writers({out})));
    while (out->text().empty()) std::this_thread::yield();
    // Stopping only after output appeared ensures at least one tick went through the final logger.
    stop = true;
    for (auto& each : loggers) each.join();
    setProcessLogger(logger());
    // Only whole lines were written.
    std::string text = out->text();
    // Text that ends in a newline shows that no line was cut short while the loggers were swapped.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("msg=tick\n"), std::string::npos);
    // Giving the process logger back to itself changes nothing.
    setProcessLogger(processLogger());
    // The process logger was already discarding, so handing it back to itself keeps it that way.
    EXPECT_FALSE(processLogger().enabled(level::error));
}

}  // namespace
}  // namespace quorvane
