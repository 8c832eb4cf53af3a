#include "config/config.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/drivers.h"
#include "config/environment.h"
#include "config/file_write.h"
#include "config/toml_text.h"
#include "json/binding.h"

namespace tallowmere {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class scratchFolder {
public:
    scratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-config-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~scratchFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

TEST(Environment, ReferencesExpandAsTheShellWritesThem) {
    auto lookup = [](std::string_view name) -> std::string {
        if (name == "CH_USER") return "ann";
        if (name == "1") return "one";
        if (name == "-") return "dash";
        return "";
    };
    struct testCase {
        const char* in;
        const char* out;
    };
    const testCase cases[] = {
        {"$CH_USER", "ann"},          {"${CH_USER}x", "annx"},     {"$CH_USERx", ""},
        {"pa$$word", "paword"},       {"end$", "end$"},            {"a$%b", "a$%b"},
        {"${}x", "x"},                {"${CH_USER", "CH_USER"},    {"$1$-", "onedash"},
        {"${1}", "one"},              {"${-}", "dash"},            {"${UNSET}", ""},
        {"$", "$"},                   {"no dollars", "no dollars"}, {"${a b}", ""},
        {"x$CH_USER.y", "xann.y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(expandWith(c.in, lookup), c.out);
    }
}

TEST(Environment, HostsOfConfiguredUrls) {
    struct testCase {
        const char* url;
        const char* host;  // or the failure
        bool ok;
    };
    const testCase cases[] = {
        {"http://127.0.0.1:8123", "127.0.0.1:8123", true},
        {"https://user:pw@db.example:8443/path?x=1", "db.example:8443", true},
        {"http://[::1]:8123/", "[::1]:8123", true},
        {"localhost:8123", "url \"localhost:8123\" names no host", false},
        {"/just/a/path", "url \"/just/a/path\" names no host", false},
        {"", "url \"\" names no host", false},
        {"://x", "url \"://x\": missing protocol scheme", false},
        {"http://h:port", "url \"http://h:port\": invalid port after host", false},
        {"http://h\n", "url \"http://h\\n\": invalid control character in URL", false},
        {"http://[::1", "url \"http://[::1\": missing ']' in host", false},
        {"http://a b", "url \"http://a b\": invalid character in host name", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto found = host(c.url);
        ASSERT_EQ(found.has_value(), c.ok);
        EXPECT_EQ(found ? *found : found.error().text(), c.host);
    }
}

// A URL may carry a login ("user:password@"), written out or from a variable: a failure names the URL as
// configured, unexpanded, with that part masked, and quotes no piece of the expanded text.
TEST(Environment, UrlFailuresShowNoPassword) {
    ::setenv("SECRET_URL", "http://admin:TopSecret99@db.example:port", 1);
    ::setenv("SECRET_PW", "Top/Secret99", 1);
    struct testCase {
        const char* url;
        const char* failure;
    };
    const testCase cases[] = {
        {"$SECRET_URL", "url \"$SECRET_URL\": invalid port after host"},
        {"${SECRET_URL}/path", "url \"${SECRET_URL}/path\": invalid port after host"},
        {"http://admin:$SECRET_PW@db:8123", "url \"http://***@db:8123\": invalid port after host"},
        {"http://admin:TopSecret99@db:x", "url \"http://***@db:x\": invalid port after host"},
        {"http://admin:Top/Secret99@db", "url \"http://***@db\": invalid port after host"},
        {"admin:TopSecret99@db", "url \"***@db\" names no host"},
        {"admin:TopSecret99@db//x", "url \"***@db//x\" names no host"},
        {"http://admin:Top Secret99@db\n", "url \"http://***@db\\n\": invalid control character in URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto found = host(c.url);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().text(), c.failure);
        EXPECT_EQ(found.error().text().find("Secret99"), std::string::npos);
    }
    auto checked =
        parseConfig("[servers.a]\ndriver = \"clickhouse\"\nurl = \"$SECRET_URL\"\nuser = \"u\"\n", knownKinds());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "server a: url \"$SECRET_URL\": invalid port after host");
    ::unsetenv("SECRET_URL");
    ::unsetenv("SECRET_PW");
}

TEST(ParseConfig, RefusesWhatTheFileMayNotSay) {
    struct testCase {
        const char* toml;
        const char* failure;
    };
    const testCase cases[] = {
        {"[servers.local]\ndriver = \"clickhouse\"\nurl = \"http://h\"\nuser = \"u\"\nport = \"1\"\n",
         "unknown keys servers.local.port"},
        {"zeta = \"1\"\n[views]\nserver = \"\"\nextra = \"x\"\n[servers.\"my db\"]\ndriver = \"typesense\"\n"
         "url = \"http://h\"\nhost = \"h\"\n",
         "unknown keys zeta, views.extra, servers.\"my db\".host"},
        {"[servers.a]\ndriver = \"mysql\"\nurl = \"http://h\"\n", "server a: no driver \"mysql\""},
        {"[servers.a]\ndriver = \"ClickHouse\"\nurl = \"http://h\"\n", "server a: no driver \"ClickHouse\""},
        {"[servers.a]\ndriver = \"clickhouse\"\nurl = \"http://h\"\nuser = \"\"\n", "server a: no user"},
        {"[servers.a]\ndriver = \"clickhouse\"\nurl = \"h:1\"\nuser = \"u\"\n", "server a: url \"h:1\" names no host"},
        {"[servers.\"\"]\ndriver = \"clickhouse\"\nurl = \"http://h\"\nuser = \"u\"\n", "a server needs a name"},
        {"[servers.a]\ndriver = \"clickhouse\"\nurl = 8123\n", "servers.a.url: expected a text, found an integer"},
        {"[servers.a.url]\nx = \"1\"\n", "servers.a.url: expected a text, found a table"},
        {"servers = \"x\"\n", "servers: expected a table, found a value"},
        {"[views]\nserver = \"t\"\n[servers.t]\ndriver = \"typesense\"\nurl = \"http://h\"\n",
         "the saved views are on t, and a typesense server keeps none"},
        {"[views]\nserver = \"gone\"\n", "the saved views are on gone, which is no server listed"},
        {"this is not toml", "toml: line 1, column 6: in a key-value pair: expected '=', saw 'i'"},
        {"[servers\n", "toml: line 1, column 9: in a table header: expected ']', saw '\\n'"},
        {"[views]\nserver = \"a\\q\"\n", "toml: line 2, column 13: in a string: unknown escape sequence '\\q'"},
        {"\xff = \"1\"\n", "toml: line 1, column 1: bytes that are not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        auto config = parseConfig(c.toml, knownKinds());
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().text().substr(0, std::string_view(c.failure).size()), c.failure);
    }
}

TEST(ParseConfig, ComputesLoginAndFeatures) {
    auto config = parseConfig(
        "[views]\nserver = \"ch\"\npassword = \"p\"\n"
        "[servers.ch]\ndriver = \"clickhouse\"\nurl = \"http://db:8123/\"\nuser = \"ann\"\npassword = \"x\"\n"
        "[servers.ts]\ndriver = \"typesense\"\nurl = \"https://search.local\"\npassword = \"k\"\n",
        knownKinds());
    ASSERT_TRUE(config) << config.error().text();
    const auto& ch = config->servers->at("ch");
    EXPECT_EQ(ch.login, "ann @ db:8123");
    EXPECT_EQ(json::toJson(ch.features),
              R"({"shape":true,"charts":true,"console":true,"export":true,"paths":true,"logs":true,"ops":["!=","\u003c","\u003c=","=","\u003e","\u003e=","between","contains","ends with","has","in","is empty","is not empty","is not null","is null","like","matches","not contains","not in","not like","starts with","period"]})");
    const auto& ts = config->servers->at("ts");
    EXPECT_EQ(ts.login, "search.local");
    EXPECT_EQ(json::toJson(ts.features),
              R"({"shape":false,"charts":false,"console":false,"export":false,"paths":false,"logs":false,"ops":["!=","\u003c","\u003c=","=","\u003e","\u003e=","between","contains","in","not in"]})");
}

TEST(ParseConfig, AUserReferencePassesOnlyWhileItsVariableIsSet) {
    const char* toml = "[servers.a]\ndriver = \"clickhouse\"\nurl = \"http://h\"\nuser = \"$CH_USER\"\n";
    ::unsetenv("CH_USER");
    EXPECT_EQ(parseConfig(toml, knownKinds()).error().text(), "server a: no user");
    ::setenv("CH_USER", "", 1);
    EXPECT_EQ(parseConfig(toml, knownKinds()).error().text(), "server a: no user");
    ::setenv("CH_USER", "ann", 1);
    auto config = parseConfig(toml, knownKinds());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->servers->at("a").user, "$CH_USER");
    EXPECT_EQ(config->servers->at("a").login, "ann @ h");
    ::unsetenv("CH_USER");
}

TEST(WriteConfig, WhatIsWrittenReadsBackTheSame) {
    scratchFolder folder;
    std::string path = (folder / "deeper/.config/tallowmere.toml").string();
    Config config{.views = {.server = "a \"quoted\" name", .password = "$VIEWS_PW"},
                  .servers = std::map<std::string, ServerConfig>{
                      {"a \"quoted\" name", {.driver = "clickhouse", .url = "http://h:1", .user = "back\\slash", .password = "p$$w\"rd"}},
                      {"dots.in.name", {.driver = "typesense", .url = "https://x/", .password = "${KEY}"}},
                      {"zoë ✓", {.driver = "clickhouse", .url = "http://h", .user = "tab\there", .password = "line\nbreak"}},
                  }};
    ASSERT_TRUE(writeConfig(path, config));
    auto back = loadConfig(path, knownKinds());
    ASSERT_TRUE(back) << back.error().text();
    for (auto& [name, server] : *config.servers) {
        SCOPED_TRACE(name);
        const auto& read = back->servers->at(name);
        EXPECT_EQ(read.driver, server.driver);
        EXPECT_EQ(read.url, server.url);
        EXPECT_EQ(read.user, server.user);
        EXPECT_EQ(read.password, server.password);
    }
    EXPECT_EQ(back->views.server, config.views.server);
    EXPECT_EQ(back->views.password, "$VIEWS_PW");

    struct stat file{}, directory{};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat((folder / "deeper/.config").c_str(), &directory), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(directory.st_mode & 0777, 0755u & ~::umask(::umask(0)));
}

TEST(WriteConfig, LayoutIsViewsThenServersByName) {
    Config config{.views = {.server = "b"},
                  .servers = std::map<std::string, ServerConfig>{{"b", {.driver = "clickhouse", .url = "u"}},
                                                                 {"a b", {.driver = "typesense"}}}};
    EXPECT_EQ(encodeToml(config),
              "[views]\n  server = \"b\"\n  password = \"\"\n\n[servers]\n\n"
              "  [servers.\"a b\"]\n    driver = \"typesense\"\n    url = \"\"\n    user = \"\"\n    password = \"\"\n\n"
              "  [servers.b]\n    driver = \"clickhouse\"\n    url = \"u\"\n    user = \"\"\n    password = \"\"\n");
}

TEST(WriteConfig, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
    scratchFolder folder;
    std::string path = (folder / "tallowmere.toml").string();
    Config old{.servers = std::map<std::string, ServerConfig>{{"old", {.driver = "clickhouse", .url = "http://o", .user = "u"}}}};
    ASSERT_TRUE(writeConfig(path, old));
    std::string before = readFile(path);

    Config next = old;
    next.servers->emplace("new", ServerConfig{.driver = "clickhouse", .url = "http://n", .user = "u"});
    pid_t child = ::fork();
    if (child == 0) {
        // The temporary file is written whole, then the process dies where the rename would come.
        (void)writeWhole(path + ".writing", encodeToml(next));
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(path), before);
    ASSERT_TRUE(loadConfig(path, knownKinds()));
    EXPECT_FALSE(loadConfig(path, knownKinds())->servers->contains("new"));

    // The next write empties and reuses the temporary file.
    ASSERT_TRUE(writeConfig(path, next));
    EXPECT_TRUE(loadConfig(path, knownKinds())->servers->contains("new"));
    EXPECT_FALSE(std::filesystem::exists(path + ".writing"));
}

TEST(WriteConfig, AFailedWriteReportsWhereAndKeepsTheOldFile) {
    scratchFolder folder;
    std::string path = (folder / "tallowmere.toml").string();
    Config config{.servers = std::map<std::string, ServerConfig>{}};
    ASSERT_TRUE(writeConfig(path, config));
    std::string before = readFile(path);

    std::filesystem::create_directory(path + ".writing");  // the temporary file cannot be made
    auto written = writeConfig(path, Config{.views = {.server = "x"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "creating " + path + ".writing: is a directory");
    EXPECT_EQ(readFile(path), before);

    std::filesystem::remove(path + ".writing");
    std::ofstream(folder / "file") << "x";
    auto blocked = writeConfig((folder / "file/inside.toml").string(), config);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "making " + (folder / "file").string() + ": not a directory");
}

TEST(WriteConfig, AFailedMoveLeavesNoTemporaryFileBehind) {
    scratchFolder folder;
    std::string path = (folder / "tallowmere.toml").string();
    std::filesystem::create_directory(path);  // nothing can be moved over a folder
    auto written = writeConfig(path, Config{.servers = std::map<std::string, ServerConfig>{}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "moving " + path + ".writing over " + path + ": is a directory");
    EXPECT_FALSE(std::filesystem::exists(path + ".writing"));
}

TEST(LoadConfig, APathThatCannotBeReadIsRefusedNotTakenAsEmpty) {
    scratchFolder folder;
    std::string path = (folder / "tallowmere.toml").string();
    std::filesystem::create_directory(path);
    auto config = loadConfig(path, knownKinds());
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().text(), "reading " + path + ": is a directory");

    std::ofstream(folder / "file") << "x";
    std::string beyondAFile = (folder / "file/tallowmere.toml").string();
    auto refused = loadConfig(beyondAFile, knownKinds());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "reading " + beyondAFile + ": not a directory");
}

TEST(LoadConfig, NoFileYetIsTheEmptyConfiguration) {
    scratchFolder folder;
    auto config = loadConfig((folder / "missing.toml").string(), knownKinds());
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->servers.has_value());
    EXPECT_TRUE(config->servers->empty());
    EXPECT_EQ(config->views.server, "");

    std::ofstream(folder / "bad.toml") << "[servers.a]\nport = \"1\"\n";
    auto refused = loadConfig((folder / "bad.toml").string(), knownKinds());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), (folder / "bad.toml").string() + ": unknown keys servers.a.port");
}

}  // namespace
}  // namespace tallowmere
