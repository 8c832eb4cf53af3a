// A statement that fails after the real local server has sent its first rows: every reader fails with the
// server's own message, none of the failure's bytes land anywhere, and a save keeps the file it would have
// replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "clickhouse/export.h"
#include "clickhouse/select.h"
#include "local/local_server.h"

namespace tallowmere {
namespace {

// Two hundred blocks of rows go out before the block that fails.
constexpr const char* failingLate =
    "SELECT number, throwIf(number = 200000) AS thrown FROM numbers(1000000) SETTINGS max_block_size = 1000";
constexpr const char* serverFailure = "clickhouse failed while answering: Code: 395. DB::Exception: ";

class failingLateLocal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new localServer();
        auto started = server_->start();
        ASSERT_TRUE(started) << started.error();
    }

    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_ == nullptr || server_->url().empty()) GTEST_SKIP() << "the local server did not start";
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-late-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }

    void TearDown() override {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    client browse() {
        return client(http_, "local", server_->url(), "default", server_->password(), browseSettings(), newSession());
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        return found;
    }

    static inline localServer* server_ = nullptr;
    std::shared_ptr<httpClient> http_ = std::make_shared<httpClient>();
    std::filesystem::path folder_;
};

TEST_F(failingLateLocal, ASaveKeepsTheOldFileAndLeavesNothingBeside) {
    client via = browse();
    auto path = folder_ / "numbers.tsv";
    std::ofstream(path) << "the old file\n";
    auto written = download(token::background(), via, failingLate, {}, "TSV", path.string());
    ASSERT_FALSE(written);
    std::string expected = "writing " + path.string() + ": " + serverFailure;
    EXPECT_TRUE(written.error().text().starts_with(expected)) << written.error().text();
    EXPECT_NE(written.error().text().find("throwIf"), std::string::npos) << written.error().text();
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the old file\n");
    EXPECT_EQ(names(), std::vector<std::string>{"numbers.tsv"});
}

TEST_F(failingLateLocal, ReadersOfRowsFailWithTheServersMessage) {
    client via = browse();
    auto cells = selectCells(via, token::background(), "rows", failingLate, via.values("rows"), 1000000);
    ASSERT_FALSE(cells);
    EXPECT_TRUE(cells.error().text().starts_with("row ")) << cells.error().text();
    EXPECT_NE(cells.error().text().find(std::string(": reading: ") + serverFailure), std::string::npos)
        << cells.error().text();
    auto whole = via.post(token::background(), "rows", failingLate, {}, "JSONEachRow");
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().text().starts_with(std::string("reading clickhouse's answer: ") + serverFailure))
        << whole.error().text();
}

TEST_F(failingLateLocal, AWholeAnswerPassesUnchanged) {
    client via = browse();
    auto path = folder_ / "numbers.tsv";
    auto written = download(token::background(), via, "SELECT number FROM numbers(100000)", {}, "TSV", path.string());
    ASSERT_TRUE(written) << written.error().text();
    auto direct = server_->query("SELECT number FROM numbers(100000) FORMAT TSV");
    ASSERT_TRUE(direct) << direct.error();
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), *direct);
    EXPECT_EQ(*written, direct->size());
}

}  // namespace
}  // namespace tallowmere
