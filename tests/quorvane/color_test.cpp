#include "quorvane/color.h"

#include "support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

const std::string grey = "\33[0;38;5;240m";
const std::string reset = "\33[0m";
const std::string green = "\33[1;32m";

std::string rendered(std::string_view line, styleTable fieldStyles = {}) {
    auto out = std::make_shared<stringWriter>();
    colorWriter colors(out, defaultLineStyles(), std::move(fieldStyles));
    writeResult result = colors.write(line);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.taken, line.size());
    return out->text();
}

TEST(colorWriter, stylesTheLevelTokenOrTheWholeLine) {
    const std::string info = "time=2024-03-07T14:05:09.123+01:00 level=INFO msg=\"server built\" server=a count=3\n";
    const std::string debug = "time=2024-03-07T14:05:09.123+01:00 level=DEBUG msg=rows rows=12\n";
    struct example {
        std::string line;
        std::string written;
    };
    const example examples[] = {
        // Only the level's value changes on an INFO line.
        {info,
         "time=2024-03-07T14:05:09.123+01:00 level=" + green + "INFO" + reset +
             " msg=\"server built\" server=a count=3\n"},
        // A DEBUG line is grey throughout, its level token too, and the reset comes after the newline.
        {debug, grey + debug + reset},
        {"level=WARN msg=slow\n", "level=\33[0;48;5;208m\33[1;37mWARN" + reset + " msg=slow\n"},
        {"level=ERROR msg=down\n", "level=\33[0;101m\33[1;37mERROR" + reset + " msg=down\n"},
        {"level=DUMP msg=view\n", "level=\33[1;38;5;201mDUMP" + reset + " msg=view\n"},
        // Levels without a name of their own have no style.
        {"level=DEBUG-2 msg=x\n", "level=DEBUG-2 msg=x\n"},
        {"level=INFO+1 msg=x\n", "level=INFO+1 msg=x\n"},
        // Without "level=" a line is left byte for byte.
        {"plain = \"odd\" \33[1m text\tlevel is INFO\n", "plain = \"odd\" \33[1m text\tlevel is INFO\n"},
        {"", ""},
        // An escaped quote does not end a quoted value: the level=WARN inside it is text.
        {"level=INFO msg=\"x \\\" level=WARN \\\"\" n=1\n",
         "level=" + green + "INFO" + reset + " msg=\"x \\\" level=WARN \\\"\" n=1\n"},
        // A bare word ends the walk: the rest is copied as it is.
        {"level=INFO oops level=WARN\n", "level=" + green + "INFO" + reset + " oops level=WARN\n"},
        {"level=INFO", "level=" + green + "INFO" + reset},
    };
    for (const example& each : examples) EXPECT_EQ(rendered(each.line), each.written) << each.line;
}

TEST(colorWriter, stylesEachLineOfOneWriteOnItsOwn) {
    EXPECT_EQ(rendered("level=DEBUG msg=a\nlevel=INFO msg=b\n"),
              grey + "level=DEBUG msg=a\n" + reset + "level=" + green + "INFO" + reset + " msg=b\n");
}

TEST(colorWriter, stylesFieldValuesInsideTheirQuotesAndResumesTheLineStyle) {
    const styleTable fields{{"msg", "\33[1m"}, {"user", "\33[4m"}};
    EXPECT_EQ(rendered("level=DEBUG msg=\"a b\" user=bob\n", fields),
              grey + "level=DEBUG msg=\"\33[1ma b" + reset + grey + "\" user=\33[4mbob" + reset + grey + "\n" + reset);
    EXPECT_EQ(rendered("level=INFO user=bob\n", fields),
              "level=" + green + "INFO" + reset + " user=\33[4mbob" + reset + "\n");
}

TEST(colorWriter, answersNothingTakenWhenTheWritersFail) {
    colorWriter colors(testing::scriptedWriter::failing("disk full"), defaultLineStyles(), {});
    writeResult result = colors.write("level=INFO msg=x\n");
    EXPECT_EQ(result.taken, 0u);
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.failed->text, "disk full");

    colorWriter shortened(testing::scriptedWriter::taking(3), defaultLineStyles(), {});
    result = shortened.write("level=INFO msg=x\n");
    EXPECT_EQ(result.taken, 0u);
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.failed->text, "short write");
}

}  // namespace
}  // namespace quorvane
