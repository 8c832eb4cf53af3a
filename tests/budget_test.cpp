// Answer budgets as written in the configuration and as failure texts show them.
#include "http/budget.h"

#include <gtest/gtest.h>

#include "app/drivers.h"
#include "config/config.h"
#include "config/toml_text.h"

namespace tallowmere {
namespace {

TEST(Budget, SizesReadAsWritten) {
    struct sizeCase {
        std::string text;
        std::uint64_t bytes;  // 0 for a refused text
    };
    const std::vector<sizeCase> cases = {
        {"64MiB", 64u << 20},       {"64 MiB", 64u << 20},      {"1GiB", 1u << 30},
        {"512KiB", 512u << 10},     {"2MB", 2'000'000},        {"4096", 4096},
        {" 8 MiB ", 8u << 20},      {"1000", 0},               {"lots", 0},
        {"64 mib", 0},              {"-1MiB", 0},              {"", 0},
        {"99999999999GiB", 0},
    };
    for (const sizeCase& one : cases) {
        auto bytes = parseSize(one.text);
        if (one.bytes == 0) {
            EXPECT_FALSE(bytes) << one.text;
        } else {
            ASSERT_TRUE(bytes) << one.text << ": " << bytes.error().text();
            EXPECT_EQ(*bytes, one.bytes) << one.text;
        }
    }
}

TEST(Budget, SizesShownAsPeopleReadThem) {
    EXPECT_EQ(sizeText(100), "100 bytes");
    EXPECT_EQ(sizeText(64 << 10), "64 KiB");
    EXPECT_EQ(sizeText(128u << 20), "128 MiB");
    EXPECT_EQ(sizeText(3u << 29), "1.5 GiB");
}

TEST(Budget, AServerNamesItsOwnBudgetOrTakesTheDefault) {
    const std::string head = "[servers.a]\ndriver = \"clickhouse\"\nurl = \"http://h:8123\"\nuser = \"u\"\n"
                             "password = \"p\"\n";
    auto plain = parseConfig(head, knownKinds());
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(plain->servers->at("a").budget, "");
    EXPECT_EQ(budgetOf("a", ""), defaultAnswerBudget);

    auto kept = parseConfig(head + "budget = \"512MiB\"\n", knownKinds());
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(kept->servers->at("a").budget, "512MiB");
    EXPECT_NE(encodeToml(*kept).find("    budget = \"512MiB\"\n"), std::string::npos) << encodeToml(*kept);
    EXPECT_EQ(encodeToml(*plain).find("budget"), std::string::npos);

    auto refused = parseConfig(head + "budget = \"lots\"\n", knownKinds());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "server a: budget: \"lots\" is not a size such as 64MiB");
}

}  // namespace
}  // namespace tallowmere
