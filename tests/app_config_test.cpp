// Configuration changes through the application object: checked, written, installed whole.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/drivers.h"
#include "config/config.h"
#include "log_keeper.h"

namespace tallowmere {
namespace {

class appWithFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-app-XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
        path_ = (home_ / ".config" / "tallowmere.toml").string();
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    static ServerConfig clickhouseAt(const std::string& url) {
        return {.driver = "clickhouse", .url = url, .user = "ann", .password = "pw", .login = "ignored"};
    }

    std::filesystem::path home_;
    std::string path_;
};

TEST_F(appWithFile, TheFirstAddedServerCreatesTheFileAndIsFoundAtOnce) {
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->Config());
    EXPECT_TRUE(app->Config()->servers->empty());
    EXPECT_FALSE(std::filesystem::exists(path_));

    auto added = app->AddServer("local", clickhouseAt("http://127.0.0.1:8123"));
    ASSERT_TRUE(added) << added.error().text();
    EXPECT_EQ(added->servers->at("local").login, "ann @ 127.0.0.1:8123");
    EXPECT_TRUE(std::filesystem::exists(path_));
    ASSERT_TRUE(app->server("local"));
    EXPECT_EQ((*app->server("local"))->login(), "ann @ 127.0.0.1:8123");
    EXPECT_EQ(app->AddServer("local", clickhouseAt("http://h")).error().text(), "local is already a server");

    auto reloaded = App::NewApp(path_);  // what a restart finds
    EXPECT_EQ(reloaded->Config()->servers->at("local").url, "http://127.0.0.1:8123");
}

TEST_F(appWithFile, ARefusedChangeLeavesFileAndRegistryAlone) {
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->AddServer("a", clickhouseAt("http://a")));
    std::ifstream before(path_);
    std::string text((std::istreambuf_iterator<char>(before)), {});

    struct testCase {
        std::function<expected<Config>()> change;
        const char* failure;
    };
    const testCase cases[] = {
        {[&] { return app->AddServer("m", {.driver = "mysql", .url = "http://m"}); }, "server m: no driver \"mysql\""},
        {[&] { return app->AddServer("", clickhouseAt("http://x")); }, "a server needs a name"},
        {[&] { return app->AddServer("h", clickhouseAt("nohost")); }, "server h: url \"nohost\" names no host"},
        {[&] { return app->SaveServer("missing", clickhouseAt("http://x")); }, "no server missing to save"},
        {[&] { return app->SaveViews({.server = "elsewhere"}); }, "the saved views are on elsewhere, which is no server listed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        auto changed = c.change();
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().text(), c.failure);
    }
    std::ifstream after(path_);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), text);
    EXPECT_EQ(app->Config()->servers->size(), 1u);
    EXPECT_FALSE(app->server("m"));
}

// A server named to keep the saved views that does not answer is a failure of the listing, unlike none named.
TEST_F(appWithFile, ListingTheSavedViewsFailsOnlyWhenTheirServerCannotBeReached) {
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->AddServer("a", clickhouseAt("http://127.0.0.1:1")));
    auto none = app->Views();
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_TRUE(none->empty());

    ASSERT_TRUE(app->SaveViews({.server = "a"}));
    auto unreachable = app->Views();
    ASSERT_FALSE(unreachable);
    EXPECT_FALSE(unreachable.error().text().empty());
}

TEST_F(appWithFile, TheViewsServerIsKeptUntilTheViewsMove) {
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->AddServer("a", clickhouseAt("http://a")));
    ASSERT_TRUE(app->AddServer("t", {.driver = "typesense", .url = "http://t", .password = "k"}));
    EXPECT_EQ(app->SaveViews({.server = "t"}).error().text(), "the saved views are on t, and a typesense server keeps none");
    EXPECT_EQ(app->viewsLogin().error().text(), "no server keeps the saved views; pick one under servers");

    ASSERT_TRUE(app->SaveViews({.server = "a", .password = "secret"}));
    EXPECT_TRUE(app->viewsLogin());
    EXPECT_EQ(app->RemoveServer("a").error().text(), "a keeps the saved views; keep them on another server first");
    ASSERT_TRUE(app->SaveViews({.server = ""}));
    EXPECT_FALSE(app->viewsLogin());
    ASSERT_TRUE(app->RemoveServer("a"));
    ASSERT_TRUE(app->RemoveServer("never there"));
    EXPECT_EQ(app->Config()->servers->size(), 1u);
}

TEST_F(appWithFile, ACallOnARemovedServerKeepsTheSourceItFound) {
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->AddServer("a", clickhouseAt("http://old:1")));
    auto found = app->server("a");
    ASSERT_TRUE(found);
    ASSERT_TRUE(app->RemoveServer("a"));
    EXPECT_EQ(app->server("a").error().text(), "no server \"a\" in the config");
    EXPECT_EQ((*found)->login(), "ann @ old:1");
}

TEST_F(appWithFile, AFileRefusedAtStartRefusesEveryCallTheSameWay) {
    std::filesystem::create_directories(home_ / ".config");
    std::ofstream(path_) << "[servers.local]\ndriver = \"clickhouse\"\nurl = \"http://h\"\nuser = \"u\"\nport = \"1\"\n";
    auto app = App::NewApp(path_);
    const std::string text = path_ + ": unknown keys servers.local.port";
    EXPECT_EQ(app->Tables("local").error().text(), text);
    EXPECT_EQ(app->Tables("anything").error().text(), text);
    EXPECT_EQ(app->Config().error().text(), text);
    EXPECT_EQ(app->AddServer("b", clickhouseAt("http://b")).error().text(), text);
    EXPECT_EQ(app->Version().value(), "v0.23.5");
}

TEST_F(appWithFile, AConfigurationPathThatCannotBeReadIsRefusedAndNeverWrittenOver) {
    std::filesystem::create_directories(path_);  // the file's place is taken by a folder
    auto app = App::NewApp(path_);
    const std::string text = "reading " + path_ + ": is a directory";
    EXPECT_EQ(app->Config().error().text(), text);
    EXPECT_EQ(app->AddServer("b", clickhouseAt("http://b")).error().text(), text);
    EXPECT_TRUE(std::filesystem::is_directory(path_));
    auto left = std::filesystem::directory_iterator(home_ / ".config");
    EXPECT_EQ(std::distance(left, std::filesystem::directory_iterator()), 1);  // the folder in the file's place
}

TEST_F(appWithFile, ConfigurationRecordsListTheServerNames) {
    logKeeper kept;
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->AddServer("b", clickhouseAt("http://b")));
    ASSERT_TRUE(app->AddServer("a,c", clickhouseAt("http://a")));
    App::NewApp(path_);  // reads the file back

    auto names = [](const quorvane::record& one) -> std::vector<std::string> {
        const quorvane::value* servers = logKeeper::attribute(one, "servers");
        if (!servers || servers->kind() != quorvane::valueKind::any) return {"(not a list)"};
        const auto* list = servers->asAny().get<std::vector<std::string>>();
        return list ? *list : std::vector<std::string>{"(not a list of texts)"};
    };
    auto changed = kept.named("config changed");
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(names(changed[0]), std::vector<std::string>{"b"});
    EXPECT_EQ(names(changed[1]), (std::vector<std::string>{"a,c", "b"}));
    auto read = kept.named("config read");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(names(read[0]), (std::vector<std::string>{"a,c", "b"}));
}

// Two windows on one file: each change is made to the file as it is now, so neither loses the other's edits.
TEST_F(appWithFile, AChangeIsMadeToWhatAnotherInstanceLeftInTheFile) {
    auto first = App::NewApp(path_);
    auto second = App::NewApp(path_);
    ASSERT_TRUE(first->AddServer("a", clickhouseAt("http://a")));
    auto added = second->AddServer("b", clickhouseAt("http://b"));
    ASSERT_TRUE(added) << added.error().text();
    EXPECT_EQ(serverNames(*added), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(second->server("a"));
    EXPECT_EQ(second->AddServer("a", clickhouseAt("http://a2")).error().text(), "a is already a server");

    ASSERT_TRUE(second->SaveServer("a", clickhouseAt("http://a3")));
    ASSERT_TRUE(first->RemoveServer("b"));
    EXPECT_EQ(second->SaveServer("b", clickhouseAt("http://b2")).error().text(), "no server b to save");
    EXPECT_FALSE(second->server("b"));
    auto onDisk = loadConfig(path_, knownKinds());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(serverNames(*onDisk), std::vector<std::string>{"a"});
    EXPECT_EQ(onDisk->servers->at("a").url, "http://a3");
    EXPECT_EQ(first->Config()->servers->at("a").url, "http://a3");
}

// An instance shows what is on disk: a file changed by another instance or by hand is read again on the next
// `Config`. One that no longer passes its check is refused there, and the running configuration stays.
TEST_F(appWithFile, ConfigReadsAgainAFileChangedElsewhere) {
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->AddServer("a", clickhouseAt("http://a")));
    auto other = App::NewApp(path_);
    ASSERT_TRUE(other->AddServer("b", clickhouseAt("http://b")));

    auto seen = app->Config();
    ASSERT_TRUE(seen) << seen.error().text();
    EXPECT_EQ(serverNames(*seen), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(seen->servers->at("b").login, "ann @ b");
    ASSERT_TRUE(app->server("b"));

    std::ofstream(path_) << "[servers.a]\ndriver = \"clickhouse\"\nurl = \"http://a\"\nuser = \"ann\"\nport = \"1\"\n";
    const std::string refused = path_ + ": unknown keys servers.a.port";
    EXPECT_EQ(app->Config().error().text(), refused);
    EXPECT_EQ(app->AddServer("c", clickhouseAt("http://c")).error().text(), refused);
    EXPECT_TRUE(app->server("b"));

    std::ofstream(path_) << "[servers.c]\ndriver = \"typesense\"\nurl = \"http://c\"\n";
    auto mended = app->Config();
    ASSERT_TRUE(mended) << mended.error().text();
    EXPECT_EQ(serverNames(*mended), std::vector<std::string>{"c"});
    EXPECT_EQ(app->server("b").error().text(), "no server \"b\" in the config");
    EXPECT_TRUE(app->server("c"));

    std::filesystem::remove(path_);
    EXPECT_TRUE(app->Config()->servers->empty());
}

TEST_F(appWithFile, ConcurrencyLookupsNeverSeeAHalfBuiltRegistry) {
    auto app = App::NewApp(path_);
    ASSERT_TRUE(app->AddServer("a", clickhouseAt("http://a0")));
    ASSERT_TRUE(app->AddServer("b", clickhouseAt("http://b0")));
    std::atomic<bool> done = false;
    std::atomic<int> problems = 0;
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                if (!app->server("a") || !app->server("b")) ++problems;
                auto config = app->Config();
                if (!config || config->servers->size() != 2) {
                    ++problems;
                    continue;
                }
                for (const auto& [name, server] : *config->servers) {
                    if (server.login != "ann @ " + server.url.substr(7)) ++problems;
                }
            }
        });
    }
    for (int i = 1; i <= 60; ++i) {
        ASSERT_TRUE(app->SaveServer(i % 2 ? "a" : "b", clickhouseAt(fmt::format("http://{}{}", i % 2 ? "a" : "b", i))));
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(problems.load(), 0);
    EXPECT_EQ(app->Config()->servers->at("b").url, "http://b60");
}

}  // namespace
}  // namespace tallowmere
