/*
 * Tests multiWriter, which hands each write to every writer in order and keeps going after a
 * failure. If any writer fails or writes short, the whole write reports 0 bytes taken. The failure
 * texts are joined with newlines in writer order.
 */
#include "quorvane/multi_writer.h"

#include "support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::scriptedWriter;

TEST(multiWriter, writesToEveryWriterAndJoinsTheFailures) {
    struct example {
        const char* name;
        std::vector<std::shared_ptr<scriptedWriter>> writers;
        std::size_t taken;
        std::optional<std::string> failed;
    };
    // With no writers, or when all succeed, the write counts as fully taken: 5 bytes of "hello".
    const std::vector<example> examples = {
        {"no writers", {}, 5, std::nullopt},
        {"all take everything",
         {std::make_shared<scriptedWriter>(), std::make_shared<scriptedWriter>()}, 5, std::nullopt},
        {"first fails", {scriptedWriter::failing("disk full"), std::make_shared<scriptedWriter>()}, 0, "disk full"},
        {"short write", {scriptedWriter::taking(2), std::make_shared<scriptedWriter>()}, 0, "short write"},
        {"two failures", {scriptedWriter::failing("a"), scriptedWriter::taking(1)}, 0, "a\nshort write"},
        {"last fails", {std::make_shared<scriptedWriter>(), scriptedWriter::failing("b")}, 0, "b"},
    };
    for (const example& each : examples) {
        // The scripted writers are converted to the base writer pointers that the multiWriter
        // constructor takes.
        multiWriter writers(std::vector<std::shared_ptr<writer>>(each.writers.begin(), each.writers.end()));
        writeResult result = writers.write("hello");
        EXPECT_EQ(result.taken, each.taken) << each.name;
        EXPECT_EQ(result.failed ? std::optional(result.failed->text) : std::nullopt, each.failed) << each.name;
        // Every writer was given the bytes, also those after a failure.
        for (const auto& one : each.writers) EXPECT_EQ(one->written, std::vector<std::string>{"hello"}) << each.name;
    }
}

}  // namespace
}  // namespace quorvane
