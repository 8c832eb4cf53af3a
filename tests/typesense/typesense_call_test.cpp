// The Typesense kind as a user drives it headless: `tallowmere call` against the stand-in.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "call_output.h"
#include "core/records.h"
#include "json/binding.h"
#include "typesense/standin_fixture.h"

namespace tallowmere {
namespace {

using outcome = callOutcome;

class typesenseCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Released to a raw pointer so that it outlives each test; TearDownTestSuite deletes it.
        standin_ = testing::startStandin().release();
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-home-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the writable buffer and creates the directory.
        home_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(home_ / ".config");
        std::ofstream(home_ / ".config" / "tallowmere.toml")
            << "[servers]\n  [servers.search]\n    driver = \"typesense\"\n    url = \"" << standin_->url()
            << "/\"\n    password = \"$TS_CALL_KEY\"\n";
        ::setenv("TS_CALL_KEY", testing::standinKey, 1);
    }
    static void TearDownTestSuite() {
        delete standin_;
        std::filesystem::remove_all(home_);
    }

    // The binary runs through a shell with HOME set to the temporary directory, so it reads the
    // config written above; each argument is shell-quoted, and stderr goes to a file there.
    static outcome call(const std::string& method, const std::vector<std::string>& args = {}) {
        std::string command = "HOME='" + home_.string() + "' " + TALLOWMERE_BINARY + " call " + method;
        for (const std::string& arg : args) command += " " + shellQuoted(arg);
        return runCommand(command, home_ / "stderr");
    }

    template <class T>
    static T answered(const outcome& result) {
        EXPECT_EQ(result.status, 0) << result.err;
        auto read = json::fromJson<T>(result.out);
        EXPECT_TRUE(read) << result.out;
        return read ? *read : T{};
    }

    static inline standin::server* standin_ = nullptr;
    static inline std::filesystem::path home_;
};

// A view of all books with an empty where group and room for all six rows.
const char* booksView = R"({"server":"search","table":"books","alias":"b",
  "columns":["b.id","b.title","b.year","b.publisher.city"],"where":{"op":"group","children":[]},"limit":100})";

TEST_F(typesenseCall, TheServerOffersOnlyBrowsingWithItsOperators) {
    // The login and the features are computed, so they are read from the answer's text.
    auto config = call("Config");
    ASSERT_EQ(config.status, 0) << config.err;
    EXPECT_NE(config.out.find(R"("login":"127.0.0.1:)" + std::to_string(standin_->port()) + "\""), std::string::npos)
        << config.out;
    EXPECT_NE(config.out.find(R"("password":"$TS_CALL_KEY")"), std::string::npos) << "the key stays a reference";
    // Exactly these operators are offered; others, such as starts with, are refused before any
    // request is sent.
    Features offered{.ops = std::vector<std::string>{"!=", "<", "<=", "=", ">", ">=", "between", "contains", "in",
                                                     "not in"}};
    std::string features = R"("features":)" + json::toJson(offered);
    EXPECT_NE(config.out.find(features), std::string::npos) << config.out;
}

TEST_F(typesenseCall, TablesColumnsRowsCountAndFacetAnswerFromTheCollections) {
    auto tables = answered<std::vector<Table>>(call("Tables", {R"("search")"}));
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].name, "books");
    EXPECT_EQ(tables[0].rows, 6.0);

    auto columns = answered<std::vector<Column>>(call("Columns", {R"("search")"}));
    EXPECT_EQ(columns.front().name, "id");

    auto page = answered<Page>(call("Rows", {booksView, "1"}));
    ASSERT_EQ(items(page.rows).size(), 6u);
    EXPECT_EQ(page.rows->front(), (std::vector<cell>{"1", "The Quiet Harbour", "2001", "Bergen"}));
    EXPECT_EQ(json::toJson(page.headers->at(2)), R"({"key":"b.year","name":"year","type":"int32","kind":"number"})");
    EXPECT_EQ(items(page.raw).size(), 6u);

    std::string searched = R"({"server":"search","table":"books","alias":"b","columns":["b.id","b.title"],
      "search":"harbour","in":{"b.year":["2001","2005"]},"limit":10})";
    // Harbour matches two books, and both have a year of 2001 or 2005.
    EXPECT_EQ(answered<Total>(call("Count", {searched, "2"})).rows, 2u);
    // The top three cities over all six books, each city held by two of them.
    auto tally = answered<Tally>(call("Facet", {booksView, R"("b.publisher.city")", R"("")", "3"}));
    EXPECT_EQ(json::toJson(tally), R"({"counts":[{"value":"Bergen","count":2},{"value":"Oslo","count":2},)"
                                   R"({"value":"Tromsø","count":2}],"values":3,"exact":true,"share":1,"cut":false})");
}

// Failures end the call with status 1 and the message on stderr: an unsupported operator is
// refused by the client, and a missing collection gives the server's 404 text.
TEST_F(typesenseCall, RefusalsReachTheUserAsTheirText) {
    auto refused = call("Rows", {R"({"server":"search","table":"books","alias":"b","columns":["b.id"],
      "where":{"op":"starts with","ref":"b.title","values":["x"]},"limit":5})", "4"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "typesense cannot filter by starts with\n");
    auto missing = call("Count", {R"({"server":"search","table":"nope","alias":"n"})", "5"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "typesense returned 404: Not Found\n");
}

}  // namespace
}  // namespace tallowmere
