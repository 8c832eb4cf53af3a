// A server that fails after it has sent a 200 status: rows, then the exception block under the answer's tag,
// then the connection closed without the chunked body's last chunk. Every reader of a 200 answer fails with
// the server's message, and a save leaves the file it would have replaced as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "clickhouse/clickhouse.h"
#include "clickhouse/export.h"
#include "clickhouse/select.h"
#include "loopback_server.h"

namespace tallowmere {
namespace {

using testing::loopbackServer;

constexpr const char* tag = "kzqvwmrtpaxnbyuo";
constexpr const char* failure = "Code: 241. DB::Exception: Memory limit (total) exceeded: would use 3.73 GiB. "
                                "(MEMORY_LIMIT_EXCEEDED) (version 26.7.1.1)";

std::string chunk(std::string_view bytes) { return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes); }

// A chunked 200 answer carrying the tag whose body is `rows`, the block and no last chunk.
bool failAfter(int socket, std::string_view rows) {
    std::string message = std::string(failure) + "\n";
    std::string block = fmt::format("\r\n__exception__\r\n{}\r\n{}{} {}\r\n__exception__\r\n", tag, message,
                                    message.size(), tag);
    loopbackServer::send(socket,
                         fmt::format("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-ClickHouse-Summary: "
                                     "{{\"written_rows\":\"0\"}}\r\nX-ClickHouse-Exception-Tag: {}\r\n\r\n",
                                     tag));
    loopbackServer::send(socket, chunk(rows));
    loopbackServer::send(socket, chunk(block));
    return false;
}

class failingLate : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-block-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::shared_ptr<client> clientOf(const loopbackServer& server) {
        return std::make_shared<client>(http_, "loop", server.url(), "reader", "secret", browseSettings(),
                                        "tallowmere-TESTTEST");
    }

    std::shared_ptr<httpClient> http_ = std::make_shared<httpClient>(std::chrono::seconds(10));
    std::filesystem::path folder_;
};

TEST_F(failingLate, EveryReaderFailsWithTheServersMessage) {
    const std::string server = std::string("clickhouse failed while answering: ") + failure;
    struct readerCase {
        const char* name;
        std::string rows;
        std::function<std::optional<std::string>(const std::shared_ptr<client>&)> read;
        std::string failure;
    };
    const readerCase cases[] = {
        {"selectRows", "{\"name\":\"CSV\",\"text\":true}\n",
         [](const std::shared_ptr<client>& via) -> std::optional<std::string> {
             auto rows = selectRows<listedFormat>(token::background(), *via, "formats", "SELECT 1");
             if (rows) return std::nullopt;
             return rows.error().text();
         },
         "reading clickhouse's answer: " + server},
        {"selectCells", "[\"n\"]\n[\"UInt64\"]\n[1]\n[2]\n",
         [](const std::shared_ptr<client>& via) -> std::optional<std::string> {
             auto cells = selectCells(*via, token::background(), "rows", "SELECT 1", via->values("rows"), 100);
             if (cells) return std::nullopt;
             return cells.error().text();
         },
         "row 3: reading: " + server},
        {"copy", "1,x\r\n2,y\r\n",
         [](const std::shared_ptr<client>& via) -> std::optional<std::string> {
             clickhouse source("loop", "127.0.0.1", "reader", via, via, via);
             std::vector<Header> headers{{.key = "t.n", .name = "n", .type = "UInt64", .kind = "number"}};
             auto text = source.copy(token::background(), headers, {"n"}, {"[1]", "[2]"}, "CSV");
             if (text) return std::nullopt;
             return text.error().text();
         },
         "reading the formatted rows: " + server},
    };
    for (const readerCase& c : cases) {
        SCOPED_TRACE(c.name);
        loopbackServer loop([&](loopbackServer&, int socket, const loopbackServer::request&) {
            return failAfter(socket, c.rows);
        });
        EXPECT_EQ(c.read(clientOf(loop)), c.failure);
    }
}

TEST_F(failingLate, ASaveKeepsTheFileItWouldHaveReplacedAndLeavesNothingBeside) {
    loopbackServer loop([](loopbackServer&, int socket, const loopbackServer::request&) {
        return failAfter(socket, "1\tx\n2\ty\n");
    });
    auto path = folder_ / "kept.tsv";
    std::ofstream(path) << "the old file\n";
    auto written = download(token::background(), *clientOf(loop), "SELECT 1", {}, "TSV", path.string());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "writing " + path.string() + ": clickhouse failed while answering: " + failure);
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the old file\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kept.tsv"});
}

}  // namespace
}  // namespace tallowmere
