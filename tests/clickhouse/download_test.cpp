// Saving an answer into a file against loopback servers: the file appears only after the server accepted the
// statement and takes the old file's place only when whole, and the transfer is bounded by silences, not by
// its whole length.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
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

    expected<std::uint64_t> save(const loopbackServer& server, const std::string& path,
                                 const tokenPtr& call = token::background()) {
        client browse(http_, "loop", server.url(), "reader", "secret", browseSettings(), "tallowmere-TESTTEST");
        return tallowmere::download(call, browse, "SELECT 1", {{"v", "x"}}, "TSV", path);
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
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
    EXPECT_EQ(names(), std::vector<std::string>{"long.tsv"});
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

// The rows' first piece, then `then`: the server's part of a transfer that does not end well.
loopbackServer::script firstPieceThen(std::function<void(loopbackServer&, int)> then) {
    return [then](loopbackServer& self, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, chunkedHead);
        loopbackServer::send(socket, chunk("first\n"));
        then(self, socket);
        return false;
    };
}

// While alive, a file of this process may not grow past `bytes`: a full disk, as the writer meets it.
class fileSizeLimit {
public:
    explicit fileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~fileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(download, AFailedSaveLeavesTheOldFileAsItWasAndNothingBesideIt) {
    auto path = folder_ / "old.tsv";
    struct failureCase {
        const char* name;
        loopbackServer::script answer;
        std::string failure;  // after "writing PATH: "
        bool cancel = false;
        bool diskFull = false;
    };
    const failureCase cases[] = {
        {"a silence longer than the time-out", firstPieceThen([](loopbackServer& self, int) { self.hang(); }),
         "no byte arrived for 1000 ms"},
        {"a transfer broken off", firstPieceThen([](loopbackServer&, int) {}),
         "transfer closed with outstanding read data remaining"},
        {"a save stopped by the user", firstPieceThen([](loopbackServer& self, int socket) {
             self.awaitClientClose(socket);
         }),
         "cancelled by a newer ask: the exchange was cancelled", true},
        {"a full disk",
         [](loopbackServer&, int socket, const loopbackServer::request&) {
             loopbackServer::send(socket, loopbackServer::answer(200, std::string(8192, 'x')));
             return true;
         },
         "file too large", false, true},
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path) << "the old file\n";
        loopbackServer server(c.answer);
        auto call = token::background()->derive();
        std::thread canceller;
        if (c.cancel) {
            canceller = std::thread([&] {
                server.waitFor([&] { return server.requestCount() == 1; });
                std::this_thread::sleep_for(100ms);  // the first piece is in the file by then, most likely
                call->cancel();
            });
        }
        expected<std::uint64_t> written = std::unexpected(error("not run"));
        {
            std::optional<fileSizeLimit> limit;
            if (c.diskFull) limit.emplace(4096);
            written = save(server, path.string(), call);
        }
        if (canceller.joinable()) canceller.join();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text(), "writing " + path.string() + ": " + c.failure);
        EXPECT_EQ(written.error().is(cancelledByNewerAsk()), c.cancel);
        EXPECT_EQ(contents(path), "the old file\n");
        EXPECT_EQ(names(), std::vector<std::string>{"old.tsv"});
        server.stop();
    }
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

TEST_F(download, ASavedFileTakesTheOldOnesPlaceWithItsPermissionBits) {
    loopbackServer server([](loopbackServer&, int socket, const loopbackServer::request&) {
        loopbackServer::send(socket, loopbackServer::answer(200, "new\n"));
        return true;
    });
    auto mode = [](const std::filesystem::path& path) {
        struct stat status{};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status.st_mode & 0777;
    };
    mode_t mask = ::umask(022);
    auto old = folder_ / "old.tsv";
    std::ofstream(old) << "a much longer old content\n";
    ::chmod(old.c_str(), 0600);
    auto written = save(server, old.string());
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(contents(old), "new\n");
    EXPECT_EQ(mode(old), 0600u);
    auto fresh = folder_ / "fresh.tsv";
    ASSERT_TRUE(save(server, fresh.string()));
    EXPECT_EQ(mode(fresh), 0644u);
    // A link stays a link: the file it names is the one saved over.
    auto link = folder_ / "link.tsv";
    std::filesystem::create_symlink(old, link);
    std::ofstream(old) << "old again\n";
    ASSERT_TRUE(save(server, link.string()));
    ::umask(mask);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(contents(old), "new\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh.tsv", "link.tsv", "old.tsv"}));
}

}  // namespace
}  // namespace tallowmere
