// Reading the program's command line: which words are files to open, which are options.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/command_line.h"

namespace tallowmere {
namespace {

TEST(CommandLine, WordsThatAreNoOptionsAreFilesToOpen) {
    struct testCase {
        std::vector<std::string_view> args;
        command::kind what;
        bool automation;
        std::vector<std::string> files;
        std::string problem;
    };
    const testCase cases[] = {
        {{}, command::kind::window, false, {}, ""},
        {{"a.parquet", "--automation", "b c.csv"}, command::kind::window, true, {"a.parquet", "b c.csv"}, ""},
        {{"--", "--automation", "-x.csv"}, command::kind::window, false, {"--automation", "-x.csv"}, ""},
        {{"-"}, command::kind::window, false, {"-"}, ""},
        {{"a.csv", "-x.csv"}, command::kind::refused, false, {}, "unknown option -x.csv"},
        {{"call", "Tables", "a.csv"}, command::kind::call, false, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        command read = readCommandLine(c.args);
        EXPECT_EQ(read.what, c.what);
        EXPECT_EQ(read.automation, c.automation);
        EXPECT_EQ(read.files, c.files);
        EXPECT_EQ(read.problem, c.problem);
    }
}

}  // namespace
}  // namespace tallowmere
