// The console's statements on the local ClickHouse server, as its log records tell of them: a statement may hold
// a password, and the records are shipped to a table every installation reads.
#include "clickhouse/clickhouse.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "local/local_server.h"
#include "log_keeper.h"

namespace tallowmere {
namespace {

constexpr std::string_view secret = "Tr0ub4dor-and-3";

// Every text a record holds: its message and its attributes' values, groups and failures included.
void textsOf(const quorvane::value& held, std::vector<std::string>& texts) {
    switch (held.kind()) {
        case quorvane::valueKind::text: texts.push_back(held.asText()); return;
        case quorvane::valueKind::failure: texts.push_back(held.asFailure().text); return;
        case quorvane::valueKind::any: texts.push_back(held.asAny().text()); return;
        case quorvane::valueKind::group:
            for (const quorvane::attr& member : held.asGroup()) textsOf(member.val, texts);
            return;
        default: return;
    }
}

std::vector<std::string> textsOf(const quorvane::record& one) {
    std::vector<std::string> texts{one.message};
    for (const quorvane::attr& each : one.attrs) {
        texts.push_back(each.key);
        textsOf(each.val, texts);
    }
    return texts;
}

class consoleLocal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new localServer();
        auto url = server_->start();
        ASSERT_TRUE(url) << url.error();
        ::setenv("TM_CONSOLE_PW", server_->password("default").c_str(), 1);
        ServerConfig config{.driver = "clickhouse", .url = *url, .user = "default", .password = "$TM_CONSOLE_PW"};
        auto made = newClickHouse(std::make_shared<httpClient>(), "local", config);
        ASSERT_TRUE(made) << made.error().text();
        kind_ = new std::shared_ptr<source>(*made);
    }

    static void TearDownTestSuite() {
        delete kind_;
        kind_ = nullptr;
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (kind_ == nullptr) GTEST_SKIP() << "the local server did not start";
    }

    static expected<Answer> run(const std::string& statement) {
        return dynamic_cast<querying&>(**kind_).query(token::background(), "", statement);
    }

    static inline localServer* server_ = nullptr;
    static inline std::shared_ptr<source>* kind_ = nullptr;
};

TEST_F(consoleLocal, AStatementHoldingAPasswordLeavesNoTraceOfItInTheRecords) {
    logKeeper kept;
    const std::string statements[] = {
        fmt::format("SELECT '{}' AS password", secret),
        fmt::format("CREATE TABLE default.keys (key String) ENGINE = Memory COMMENT '{}'", secret),
        fmt::format("INSERT INTO default.keys VALUES ('{}')", secret),
    };
    for (const std::string& statement : statements) {
        expected<Answer> answered = run(statement);
        ASSERT_TRUE(answered) << statement << ": " << answered.error().text();
    }
    std::vector<quorvane::record> records = kept.all();
    ASSERT_EQ(kept.named("statement answered").size(), std::size(statements));
    for (const quorvane::record& one : records) {
        for (const std::string& text : textsOf(one)) {
            EXPECT_EQ(text.find(secret), std::string::npos) << one.message << ": " << text;
        }
    }
}

TEST_F(consoleLocal, AnsweredStatementsAreToldApartByKindLengthAndHash) {
    logKeeper kept;
    const std::string statements[] = {
        "SELECT 1",
        "  -- the same number\n  (select 1)",
        "SELECT 1",
        "SHOW DATABASES",
    };
    for (const std::string& statement : statements) {
        expected<Answer> answered = run(statement);
        ASSERT_TRUE(answered) << statement << ": " << answered.error().text();
    }
    std::vector<quorvane::record> answered = kept.named("statement answered");
    ASSERT_EQ(answered.size(), std::size(statements));
    auto text = [&](size_t i, std::string_view key) {
        const quorvane::value* found = logKeeper::attribute(answered[i], key);
        return found && found->kind() == quorvane::valueKind::text ? found->asText() : "(none)";
    };
    const char* kinds[] = {"SELECT", "SELECT", "SELECT", "SHOW"};
    for (size_t i = 0; i < answered.size(); ++i) {
        SCOPED_TRACE(statements[i]);
        EXPECT_EQ(logKeeper::attribute(answered[i], "statement"), nullptr);
        EXPECT_EQ(text(i, "statement_kind"), kinds[i]);
        EXPECT_EQ(text(i, "statement_hash").size(), 16u);
        const quorvane::value* length = logKeeper::attribute(answered[i], "statement_length");
        ASSERT_TRUE(length && length->kind() == quorvane::valueKind::uint64);
        EXPECT_EQ(length->asUint64(), statements[i].size());
    }
    EXPECT_EQ(text(0, "statement_hash"), text(2, "statement_hash"));
    EXPECT_NE(text(0, "statement_hash"), text(1, "statement_hash"));
    EXPECT_NE(text(0, "statement_hash"), text(3, "statement_hash"));
}

}  // namespace
}  // namespace tallowmere
