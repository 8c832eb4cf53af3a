#include "config/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
        {"[servers.a]\ndriver = \"clickhouse\"\nurl = \"http://h\"\nuser = \"u\"\nread_overflow = \"stop\"\n",
         "server a: read_overflow: \"stop\" is neither \"throw\" nor \"break\""},
        {"[servers.a]\ndriver = \"clickhouse\"\nurl = \"http://h\"\nuser = \"u\"\nbig_rows = \"many\"\n",
         "server a: big_rows: \"many\" is not a whole number from 1"},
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
                      {"limited", {.driver = "clickhouse", .url = "http://l", .user = "u", .password = "p",
                                   .readRows = "1000000000", .readBytes = "50GiB", .readOverflow = "break",
                                   .bigRows = "5000000"}},
                      {"here", {.driver = "local", .folder = "/data/it's here", .demo = "yes"}},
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
        EXPECT_EQ(read.readRows, server.readRows);
        EXPECT_EQ(read.readBytes, server.readBytes);
        EXPECT_EQ(read.readOverflow, server.readOverflow);
        EXPECT_EQ(read.bigRows, server.bigRows);
        EXPECT_EQ(read.folder, server.folder);
        EXPECT_EQ(read.demo, server.demo);
    }
    EXPECT_EQ(back->servers->at("here").login, "local @ /data/it's here");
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

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

Config oneServer(const std::string& name) {
    return Config{.servers = std::map<std::string, ServerConfig>{
                      {name, {.driver = "clickhouse", .url = "http://" + name, .user = "u"}}}};
}

TEST(WriteConfig, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
    scratchFolder folder;
    std::string path = (folder / "tallowmere.toml").string();
    Config old = oneServer("old");
    ASSERT_TRUE(writeConfig(path, old));
    std::string before = readFile(path);

    Config next = old;
    next.servers->emplace("new", ServerConfig{.driver = "clickhouse", .url = "http://n", .user = "u"});
    pid_t child = ::fork();
    if (child == 0) {
        // The temporary file is written whole, then the process dies where the rename would come.
        (void)writeTemporary(path, encodeToml(next));
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(path), before);
    ASSERT_TRUE(loadConfig(path, knownKinds()));
    EXPECT_FALSE(loadConfig(path, knownKinds())->servers->contains("new"));

    ASSERT_TRUE(writeConfig(path, next));
    EXPECT_TRUE(loadConfig(path, knownKinds())->servers->contains("new"));
}

// Whatever another program left at the name a fixed temporary file would have (a link to a file of the
// user's, a folder), the write neither follows nor trips over it, and leaves no file of its own behind.
TEST(WriteConfig, WhatLiesWhereATemporaryFileCouldBeIsLeftAlone) {
    scratchFolder folder;
    std::string path = (folder / "tallowmere.toml").string();
    std::ofstream(folder / "victim") << "keep me";
    ::chmod((folder / "victim").c_str(), 0644);
    std::filesystem::create_symlink(folder / "victim", path + ".writing");
    std::filesystem::create_directory(path + ".writing-tmp");

    ASSERT_TRUE(writeConfig(path, oneServer("a")));
    ASSERT_TRUE(writeConfig(path, oneServer("b")));
    EXPECT_TRUE(loadConfig(path, knownKinds())->servers->contains("b"));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(readFile(folder / "victim"), "keep me");
    struct stat victim{};
    ASSERT_EQ(::stat((folder / "victim").c_str(), &victim), 0);
    EXPECT_EQ(victim.st_mode & 0777, 0644u);
    EXPECT_EQ(namesIn(folder / ""), (std::vector<std::string>{"tallowmere.toml", "tallowmere.toml.writing",
                                                               "tallowmere.toml.writing-tmp", "victim"}));
}

// A fresh file is only ever a new one: a link planted at its name is refused, not followed.
TEST(WriteConfig, AFreshFileIsNeverALinkFollowed) {
    scratchFolder folder;
    std::ofstream(folder / "victim") << "keep me";
    std::string planted = (folder / "planted").string();
    std::filesystem::create_symlink(folder / "victim", planted);
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");

    for (const std::string& name : {planted, (folder / "dangling").string()}) {
        SCOPED_TRACE(name);
        auto fresh = createFresh(name);
        ASSERT_FALSE(fresh);
        EXPECT_EQ(fresh.error().text(), "creating " + name + ": file exists");
    }
    EXPECT_EQ(readFile(folder / "victim"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
}

// A configuration kept elsewhere (with the user's dotfiles) and linked into place stays linked: the write
// goes to the file the link names, beside which its temporary file is made.
TEST(WriteConfig, ALinkedConfigurationStaysALinkWithItsTargetUpdated) {
    struct testCase {
        const char* name;
        // Link, what it names ("@" for the scratch folder); the first link is the path written to.
        std::vector<std::pair<std::string, std::string>> links;
        const char* target;
        bool targetThere;
    };
    const testCase cases[] = {
        {"relative", {{".config/tallowmere.toml", "../dotfiles/tallowmere.toml"}}, "dotfiles/tallowmere.toml", true},
        {"absolute", {{".config/tallowmere.toml", "@/dotfiles/tallowmere.toml"}}, "dotfiles/tallowmere.toml", true},
        {"a link to a link",
         {{".config/tallowmere.toml", "../dotfiles/current"}, {"dotfiles/current", "versions/tallowmere.toml"}},
         "dotfiles/versions/tallowmere.toml", true},
        {"a link to no file yet",
         {{".config/tallowmere.toml", "../dotfiles/tallowmere.toml"}},
         "dotfiles/tallowmere.toml",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratchFolder folder;
        std::filesystem::create_directories(folder / ".config");
        std::filesystem::create_directories(folder / "dotfiles/versions");
        if (c.targetThere) std::ofstream(folder / c.target) << "[views]\n";
        for (const auto& [link, names] : c.links) {
            std::string to = names.starts_with("@") ? (folder / names.substr(2)).string() : names;
            std::filesystem::create_symlink(to, folder / link);
        }
        std::string path = (folder / c.links.front().first).string();

        ASSERT_TRUE(writeConfig(path, oneServer("a"))) << writeConfig(path, oneServer("a")).error().text();
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        for (const auto& [link, names] : c.links) EXPECT_TRUE(std::filesystem::is_symlink(folder / link)) << link;
        EXPECT_EQ(readFile(folder / c.target), encodeToml(oneServer("a")));
        struct stat target{};
        ASSERT_EQ(::stat((folder / c.target).c_str(), &target), 0);
        EXPECT_EQ(target.st_mode & 0777, 0600u);
        auto back = loadConfig(path, knownKinds());
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->servers->contains("a"));
        std::filesystem::path targetFolder = (folder / c.target).parent_path();
        for (const auto& name : namesIn(targetFolder)) EXPECT_EQ(name.find(".writing"), std::string::npos) << name;
        EXPECT_EQ(namesIn(folder / ".config"), std::vector<std::string>{"tallowmere.toml"});
    }
}

TEST(WriteConfig, ALinkThatLoopsIsRefused) {
    scratchFolder folder;
    std::filesystem::create_symlink("b.toml", folder / "a.toml");
    std::filesystem::create_symlink("a.toml", folder / "b.toml");
    std::string path = (folder / "a.toml").string();
    auto written = writeConfig(path, oneServer("a"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "following " + path + ": too many levels of symbolic links");
    EXPECT_EQ(namesIn(folder / ""), (std::vector<std::string>{"a.toml", "b.toml"}));
}

TEST(WriteConfig, AFailedWriteReportsWhereAndKeepsTheOldFile) {
    scratchFolder folder;
    // With the file's name at the length limit, there is no room for a temporary file's longer name.
    std::string path = (folder / std::string(250, 'c')).string();
    std::ofstream(path) << "[views]\n";
    std::string before = readFile(path);
    auto written = writeConfig(path, Config{.views = {.server = "x"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "creating " + path + ".writing-XXXXXX: file name too long");
    EXPECT_EQ(readFile(path), before);

    std::ofstream(folder / "file") << "x";
    auto blocked = writeConfig((folder / "file/inside.toml").string(), Config{});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "making " + (folder / "file").string() + ": not a directory");
}

TEST(WriteConfig, AFailedMoveLeavesNoTemporaryFileBehind) {
    scratchFolder folder;
    std::string path = (folder / "tallowmere.toml").string();
    std::filesystem::create_directory(path);  // nothing can be moved over a folder
    auto written = writeConfig(path, Config{.servers = std::map<std::string, ServerConfig>{}});
    ASSERT_FALSE(written);
    std::string text = written.error().text();
    EXPECT_TRUE(text.starts_with("moving " + path + ".writing-")) << text;
    EXPECT_TRUE(text.ends_with(" over " + path + ": is a directory")) << text;
    EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"tallowmere.toml"});
}

// The lock is held by one program at a time, on a file of its own beside the configuration, which a link
// planted at its name cannot turn into another file.
TEST(LockConfig, OneHolderAtATimeAndNoLinkFollowed) {
    scratchFolder folder;
    std::string path = (folder / "new/tallowmere.toml").string();
    auto held = lockConfig(path);
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(namesIn(folder / "new"), std::vector<std::string>{"tallowmere.toml.lock"});
    int fd = ::open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    { auto released = std::move(*held); }
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    std::ofstream(folder / "victim") << "keep me";
    std::string linked = (folder / "linked.toml").string();
    std::filesystem::create_symlink(folder / "victim", linked + ".lock");
    auto refused = lockConfig(linked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "locking " + linked + ".lock: too many levels of symbolic links");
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
