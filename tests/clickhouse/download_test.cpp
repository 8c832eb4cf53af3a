// Saving an answer into a file against loopback servers: the file appears only after the server accepted the
// statement, and the transfer is bounded by silences, not by its whole length.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "clickhouse/export.h"
#include "loopback_server.h"

namespace tallowmere {
namespace {

using testing::loopbackServer;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds timeout = 1000ms;

// The head of a chunked 200 answer; the body follows in chunks.
constexpr const char* chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string chunk(std::string_view bytes) {
    return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
}

class download : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-download-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    expected<std::uint64_t> save(const loopbackServer& server, const std::string& path) {
        client browse(http_, "loop", server.url(), "reader", "secret", browseSettings(), "tallowmere-TESTTEST");
        return tallowmere::download(token::background(), browse, "SELECT 1", {{"v", "x"}}, "TSV", path);
    }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::shared_ptr<httpClient> http_ = std::make_shared<httpClient>(timeout);
    std::filesystem::path folder_;
};

TEST_F(download, ATransferLongerThanTheTimeOutSucceedsWhileBytesKeepComing) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, chunkedHead);
        for (int i = 0; i < 25; ++i) {  // 25 pieces 100 ms apart: longer than the time-out in all
            loopbackServer::send(socket, chunk(fmt::format("row {}\n", i)));
            std::this_thread::sleep_for(100ms);
        }
        loopbackServer::send(socket, "0\r\n\r\n");
        return true;
    });
    auto path = (folder_ / "long.tsv").string();
    auto written = save(server, path);
    ASSERT_TRUE(written) << written.error().text();
    std::string expected;
    for (int i = 0; i < 25; ++i) expected += fmt::format("row {}\n", i);
    EXPECT_EQ(*written, expected.size());
    EXPECT_EQ(contents(path), expected);
    // The server is told there is no limit on its side; the statement carries the format.
    auto asked = server.requests().at(0);
    EXPECT_NE(asked.head.find("max_execution_time=0&"), std::string::npos) << asked.head;
    EXPECT_NE(asked.head.find("param_v=x"), std::string::npos);
    EXPECT_EQ(asked.body, "SELECT 1 FORMAT TSV");
}

TEST_F(download, ASilenceLongerThanTheTimeOutFailsAndKeepsWhatWasWritten) {
    loopbackServer server([](loopbackServer& self, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, chunkedHead);
        loopbackServer::send(socket, chunk("first\n"));
        self.hang();
        return false;
    });
    auto path = (folder_ / "stalled.tsv").string();
    auto written = save(server, path);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "writing " + path + ": no byte arrived for 1000 ms");
    EXPECT_EQ(contents(path), "first\n");
    server.stop();
}

TEST_F(download, NoFileIsCreatedBeforeTheServerAccepts) {
    struct refusalCase {
        const char* name;
        std::function<bool(loopbackServer&, int)> answer;
        std::string failure;
    };
    const refusalCase cases[] = {
        {"a refusal",
         [](loopbackServer&, int socket) {
             loopbackServer::send(socket, loopbackServer::answer(400, "Code: 73. DB::Exception: Unknown format.\n"));
             return true;
         },
         "clickhouse returned 400: Code: 73. DB::Exception: Unknown format."},
        {"silence before the answer",
         [](loopbackServer& self, int) {
             self.hang();
             return false;
         },
         "clickhouse request failed: no byte arrived for 1000 ms"},
    };
    for (const refusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        loopbackServer server([&](loopbackServer& self, int socket, const loopbackServer::request&) {
            return c.answer(self, socket);
        });
        auto path = folder_ / "refused.tsv";
        auto written = save(server, path.string());
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text(), c.failure);
        EXPECT_FALSE(std::filesystem::exists(path));
        server.stop();
    }
}

TEST_F(download, APathThatCannotBeCreatedIsNamedInTheFailure) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, "1\n"));
        return true;
    });
    auto path = (folder_ / "missing" / "x.tsv").string();
    auto written = save(server, path);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "creating " + path + ": no such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(download, AnExistingFileIsEmptiedAndGetsTheUsualPermissions) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, "new\n"));
        return true;
    });
    auto path = folder_ / "old.tsv";
    std::ofstream(path) << "a much longer old content\n";
    mode_t mask = ::umask(022);
    auto written = save(server, path.string());
    ::umask(mask);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(contents(path), "new\n");
    auto fresh = folder_ / "fresh.tsv";
    mask = ::umask(022);
    ASSERT_TRUE(save(server, fresh.string()));
    ::umask(mask);
    struct stat status{};
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace tallowmere
