// A server's read limits and big-table threshold, read from its configuration into the browse client's settings.
#include <gtest/gtest.h>

#include "clickhouse/limits.h"

namespace tallowmere {
namespace {

struct limitCase {
    ServerConfig server;
    settingsMap added;  // settings beyond browseSettings()
    std::uint64_t bigRows;
    std::string failure;
};

TEST(Limits, ConfiguredKeysBecomeTheBrowseClientsSettings) {
    const limitCase cases[] = {
        {{}, {}, defaultBigRows, ""},
        {{.readRows = "1000000000"}, {{"max_rows_to_read", "1000000000"}}, defaultBigRows, ""},
        {{.readBytes = "50GiB", .readOverflow = "break"},
         {{"max_bytes_to_read", "53687091200"}, {"read_overflow_mode", "break"}}, defaultBigRows, ""},
        {{.readOverflow = "throw", .bigRows = "5000"}, {{"read_overflow_mode", "throw"}}, 5000, ""},
        {{.readRows = "ten"}, {}, 0, R"(server s: read_rows: "ten" is not a whole number from 1)"},
        {{.readRows = "0"}, {}, 0, R"(server s: read_rows: "0" is not a whole number from 1)"},
        {{.readBytes = "lots"}, {}, 0, R"(server s: read_bytes: "lots" is not a size such as 64MiB)"},
        {{.readOverflow = "stop"}, {}, 0, R"(server s: read_overflow: "stop" is neither "throw" nor "break")"},
        {{.bigRows = "-5"}, {}, 0, R"(server s: big_rows: "-5" is not a whole number from 1)"},
    };
    for (const limitCase& c : cases) {
        auto limits = limitsOf("s", c.server);
        if (!c.failure.empty()) {
            ASSERT_FALSE(limits);
            EXPECT_EQ(limits.error().text(), c.failure);
            continue;
        }
        ASSERT_TRUE(limits) << limits.error().text();
        settingsMap want = *browseSettings();
        for (const auto& [name, value] : c.added) want[name] = value;
        EXPECT_EQ(*limits->browse, want);
        EXPECT_EQ(limits->bigRows, c.bigRows);
    }
}

TEST(Limits, NoLimitsShareTheProgramsOwnSettings) {
    auto limits = limitsOf("s", ServerConfig{.bigRows = "20"});
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->browse, browseSettings());
}

TEST(Limits, AReadingPastALimitOfBreakIsCutUnlessItReadAllItHadTo) {
    struct readingCase {
        std::string name;
        settingsMap settings;
        serverSummary summary;  // rows read, bytes read, rows to read
        bool cut;
        double share;
    };
    const settingsMap rows = {{"max_rows_to_read", "1000"}, {"read_overflow_mode", "break"}};
    const settingsMap bytes = {{"max_bytes_to_read", "10240"}, {"read_overflow_mode", "break"}};
    const readingCase cases[] = {
        {"no limit", {}, {65536, 524288, 200000}, false, 1},
        {"throw fails instead", {{"max_rows_to_read", "1000"}, {"read_overflow_mode", "throw"}}, {65536, 0, 0}, false, 1},
        {"a limit without a mode throws", {{"max_rows_to_read", "1000"}}, {65536, 0, 0}, false, 1},
        {"under the rows limit", rows, {1000, 8000, 1000}, false, 1},
        {"past it, with the rows to read", rows, {65536, 524288, 200000}, true, 0.32768},
        {"past it, the rows to read unknown", rows, {65536, 524288, 0}, true, 0},
        {"past it on the last block", rows, {200000, 1600000, 200000}, false, 1},
        {"past the bytes limit", bytes, {8192, 65536, 16384}, true, 0.5},
        {"under the bytes limit", bytes, {1000, 10240, 0}, false, 1},
    };
    for (const readingCase& c : cases) {
        SCOPED_TRACE(c.name);
        reading read = readingOf(c.settings, c.summary);
        EXPECT_EQ(read.cut, c.cut);
        EXPECT_DOUBLE_EQ(read.share, c.share);
    }
}

}  // namespace
}  // namespace tallowmere
