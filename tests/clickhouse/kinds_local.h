// A real local server holding one table of 200,000 rows sorted by a kind of four values, 50,000 rows each, in one
// part (the first blocks hold only "a"), and applications configured against it with extra per-server keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"
#include "local/local_server.h"

namespace tallowmere {

class kindsLocal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new localServer();
        auto started = server_->start();
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(server_->query("CREATE TABLE default.kinds (kind LowCardinality(String), id UInt64) "
                                   "ENGINE = MergeTree ORDER BY (kind, id)"));
        ASSERT_TRUE(server_->query("INSERT INTO default.kinds SELECT ['a', 'b', 'c', 'd'][1 + number % 4], number "
                                   "FROM numbers(200000)"));
        ASSERT_TRUE(server_->query("OPTIMIZE TABLE default.kinds FINAL"));
    }

    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_ == nullptr || server_->url().empty()) GTEST_SKIP() << "the local server did not start";
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-kinds-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }

    void TearDown() override {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // An application whose server "local" has the extra configuration `keys` (TOML lines).
    std::unique_ptr<App> appWith(const std::string& keys) {
        std::ofstream(folder_ / "tallowmere.toml")
            << "[servers]\n  [servers.local]\n    driver = \"clickhouse\"\n    url = \"" << server_->url()
            << "\"\n    user = \"default\"\n    password = \"" << server_->password() << "\"\n"
            << keys;
        return App::NewApp((folder_ / "tallowmere.toml").string());
    }

    static inline localServer* server_ = nullptr;
    std::filesystem::path folder_;
};

}  // namespace tallowmere
