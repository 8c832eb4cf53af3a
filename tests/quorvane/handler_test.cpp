/*
 * Tests consoleHandler, which writes each record's line through its textFormatter and sends any
 * dump objects as a block to its second writer. A failed write on either writer is printed to
 * standard error with a "quorvane: write failed:" prefix and returned from handle. Later records
 * are still written, and handlers derived with withGroup or withAttrs write to the same writers.
 */
#include "quorvane/handler.h"

#include "quorvane/color.h"
#include "support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::scriptedWriter;

// The time is left default; none of the expected lines carry a time= field.
record untimed(level lvl, std::string message, std::vector<attr> attrs = {}) {
    return record{{}, lvl, std::move(message), std::move(attrs), {}};
}

TEST(consoleHandler, writesDumpObjectsAfterTheLineUncoloured) {
    auto out = std::make_shared<stringWriter>();
    auto colors = std::make_shared<colorWriter>(out, defaultLineStyles(), styleTable{});
    // Only the line passes through colors, while the block goes straight to out, so the objects
    // follow the line without escapes.
    consoleHandler console(textFormatter(level::dump, colors), out);
    auto written = console.handle(untimed(level::dump, "view", {{"server", "a"}, dump(std::vector<int>{1}, true)}));
    ASSERT_TRUE(written);
    EXPECT_EQ(out->text(),
              "level=\33[1;38;5;201mDUMP\33[0m msg=view server=a\n"
              "vector<int32>{\n  int32(1),\n}\ntrue\n");
}

TEST(consoleHandler, writesADumpWithoutObjectsAsALine) {
    auto out = std::make_shared<stringWriter>();
    consoleHandler console(textFormatter(level::dump, out), out);
    ASSERT_TRUE(console.handle(untimed(level::dump, "nothing", {{"n", 1}})));
    // An empty dumpObjects under "dump" yields neither a block nor a dump field in the line.
    ASSERT_TRUE(console.handle(untimed(level::dump, "empty", {any("dump", dumpObjects{})})));
    EXPECT_EQ(out->text(), "level=DUMP msg=nothing n=1\nlevel=DUMP msg=empty\n");
}

TEST(consoleHandler, reportsEachFailedWriteOnStandardErrorAndAnswersIt) {
    auto out = scriptedWriter::failing("disk full");
    consoleHandler console(textFormatter(level::info, out), out);
    ::testing::internal::CaptureStderr();
    auto first = console.handle(untimed(level::info, "one"));
    auto second = console.handle(untimed(level::error, "two"));
    std::string reported = ::testing::internal::GetCapturedStderr();
    // Each failed handle call prints its own report, so two records give two lines.
    EXPECT_EQ(reported, "quorvane: write failed: disk full\nquorvane: write failed: disk full\n");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text, "disk full");
    EXPECT_FALSE(second);
    // Logging went on: both records were tried.
    EXPECT_EQ(out->written.size(), 2u);
}

TEST(consoleHandler, reportsAFailedDumpBlockOnce) {
    auto lines = std::make_shared<stringWriter>();
    // The line writer succeeds while the block writer takes one byte, so the line stays written
    // and only the block's short write is reported.
    auto blocks = scriptedWriter::taking(1);
    consoleHandler console(textFormatter(level::dump, lines), blocks);
    ::testing::internal::CaptureStderr();
    auto written = console.handle(untimed(level::dump, "view", {dump(5)}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quorvane: write failed: short write\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(lines->text(), "level=DUMP msg=view\n");
}

TEST(consoleHandler, derivedHandlersShareTheWriters) {
    auto out = std::make_shared<stringWriter>();
    auto console = std::make_shared<consoleHandler>(textFormatter(level::info, out), out);
    // Attrs added after withGroup("req") are prefixed "req.", and the original console handler
    // prints without them.
    auto derived = console->withGroup("req")->withAttrs({{"id", 1}});
    ASSERT_TRUE(derived->handle(untimed(level::info, "a")));
    ASSERT_TRUE(console->handle(untimed(level::info, "b")));
    EXPECT_EQ(out->text(), "level=INFO msg=a req.id=1\nlevel=INFO msg=b\n");
}

}  // namespace
}  // namespace quorvane
