// Records shipped into logs.tallowmere of the real local ClickHouse server: their JSON as the table reads it,
// batches by count and by the interval, and the program itself shipping a configuration change. (Batches by
// bytes go to a loopback server: the local server refuses inline insert data over 256 KiB.)
#include "quorvane/sniffer/sniffer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/log_shipping.h"
#include "local/local_server.h"
#include "quorvane/support.h"

namespace quorvane::sniffer {
namespace {

using namespace std::chrono_literals;

class snifferLocal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new tallowmere::localServer();
        tallowmere::localServerOptions options;
        options.demo = true;
        auto started = server_->start(options);
        ASSERT_TRUE(started) << started.error();
    }

    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // A sink shipping to the local server as logs_tallowmere_wo.
    static std::shared_ptr<Sink> sinkWith(config settings) {
        settings.endpoint = server_->url();
        settings.stream = "tallowmere";
        settings.password = server_->password("logs_tallowmere_wo");
        return New(settings, tallowmere::httpPoster(settings.requestTimeout));
    }

    static std::string query(const std::string& statement) {
        auto answer = server_->query(statement);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or("");
    }

    // The number of records whose message starts with `prefix`.
    static size_t countOf(const std::string& prefix) {
        return std::stoul(query(fmt::format("SELECT count() FROM logs.tallowmere WHERE startsWith(log, '{}')", prefix)));
    }

    // Waits until `count` records have landed; a minute is a lost batch, not a slow one.
    static void awaitLanded(const std::string& prefix, size_t count) {
        for (int i = 0; i < 1200 && countOf(prefix) < count; ++i) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(countOf(prefix), count);
    }

    static std::string unique(const char* name) { return fmt::format("{}-{}", name, ::getpid()); }

    static tallowmere::localServer* server_;
};

tallowmere::localServer* snifferLocal::server_ = nullptr;

TEST_F(snifferLocal, RecordsLandAsTheTableReadsThem) {
    auto sink = sinkWith({});
    auto console = testing::makeRecordingHandler();
    auto shipping = sink->Attach(console);
    std::string message = unique("landing") + " \"quoted\"\nnext\ttab";
    auto derived = shipping->withAttrs({{"scope", "chart"}, {"server", "local"}})->withGroup("request");
    record made{testing::sampleTime(), level::dump, message, {{"status", 500}, {"took", 1500ms}}, {}};
    ASSERT_TRUE(derived->handle(made));
    const std::source_location here = std::source_location::current();
    ASSERT_TRUE(shipping->handle(record{testing::sampleTime(), level::warn, message,
                                        {{"scope", "a"}, {"server", "x"}, {"scope", "b"}, {"server", "y"}}, here}));
    EXPECT_FALSE(sink->Close());
    std::string rows = query(fmt::format(
        "SELECT toUnixTimestamp64Micro(ts) AS micros, level, scope, log, toJSONString(attrs) AS attrs "
        "FROM logs.tallowmere WHERE log = '{}' ORDER BY level FORMAT JSONEachRow",
        "landing-" + std::to_string(::getpid()) + " \\\"quoted\\\"\\nnext\\ttab"));
    const std::string micros = "1709816709123456";
    std::string source = fmt::format("sniffer_local_test.cpp:{}", here.line());
    EXPECT_EQ(rows,
              fmt::format(R"({{"micros":{0},"level":"DUMP","scope":"chart","log":{1},)"
                          R"("attrs":"{{\"request\":{{\"status\":500,\"took\":1500000000}},\"server\":\"local\"}}"}})"
                          "\n"
                          R"({{"micros":{0},"level":"WARN","scope":"b","log":{1},)"
                          R"("attrs":"{{\"server\":\"y\",\"source\":\"{2}\"}}"}})"
                          "\n",
                          micros, "\"" + unique("landing") + R"( \"quoted\"\nnext\ttab")", source));
}

TEST_F(snifferLocal, SendsABatchAtTwoHundredRecords) {
    config settings;
    settings.batchInterval = 24h;  // no tick comes: only the count wakes the sender
    auto sink = sinkWith(settings);
    logger log(sink->Attach(testing::makeRecordingHandler()));
    std::string prefix = unique("count");
    for (int i = 0; i < 200; ++i) log.info(prefix + " " + std::to_string(i));
    awaitLanded(prefix, 200);
    EXPECT_FALSE(sink->Close());
}

TEST_F(snifferLocal, SendsWhatIsQueuedAfterTheInterval) {
    config settings;
    settings.batchInterval = 100ms;
    auto sink = sinkWith(settings);
    logger log(sink->Attach(testing::makeRecordingHandler()));
    std::string prefix = unique("tick");
    log.info(prefix);
    awaitLanded(prefix, 1);
    EXPECT_FALSE(sink->Close());
}

struct outcome {
    int status = 0;
    std::string out;
    std::string err;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program in a fresh home folder, with the log server's endpoint and password in its environment.
outcome runProgram(const std::string& home, const std::string& environment, const std::string& arguments) {
    std::string command = fmt::format("cd '{0}' && HOME='{0}' {1} {2} {3} >'{0}/stdout' 2>'{0}/stderr'", home,
                                      environment, TALLOWMERE_BINARY, arguments);
    int status = std::system(command.c_str());
    return {WEXITSTATUS(status), readFile(home + "/stdout"), readFile(home + "/stderr")};
}

TEST_F(snifferLocal, TheProgramShipsAConfigurationChangeWithoutItsPasswords) {
    auto home = std::filesystem::temp_directory_path() / unique("shipping-home");
    std::filesystem::create_directories(home);
    std::string logsPassword = server_->password("logs_tallowmere_wo");
    std::string environment = fmt::format("TALLOWMERE_LOGS_URL='{}' TALLOWMERE_LOGS_WO_PASSWORD='{}'",
                                          server_->url(), logsPassword);
    const std::string serverPassword = "server-secret-4711";
    outcome added = runProgram(home, environment,
                               fmt::format(R"(call AddServer '"shipped"' '{{"driver":"clickhouse","url":"{}",)"
                                           R"("user":"default","password":"{}"}}')",
                                           server_->url(), serverPassword));
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.err, "");
    // Close drained the queue before the program ended: the change is there at once.
    std::string changed = query(fmt::format(
        "SELECT count() FROM logs.tallowmere WHERE log = 'config changed' AND attrs.path::String LIKE '{}%'",
        home.string()));
    EXPECT_EQ(changed, "1\n");
    for (const std::string& secret : {logsPassword, serverPassword}) {
        EXPECT_EQ(query(fmt::format("SELECT count() FROM logs.tallowmere WHERE position(toJSONString(attrs), '{0}') "
                                    "OR position(log, '{0}') OR position(scope, '{0}')",
                                    secret)),
                  "0\n");
        EXPECT_EQ(added.err.find(secret), std::string::npos);
    }
    std::filesystem::remove_all(home);
}

// A password reaches nothing the program writes: not the failure texts of a configuration that names it in
// a URL, and not the shipped records of console statements that set one, refused or failing late.
TEST_F(snifferLocal, NoPasswordLeavesTheProgram) {
    auto home = std::filesystem::temp_directory_path() / unique("secret-home");
    std::filesystem::create_directories(home / ".config");
    auto shippedHolding = [](const std::string& secret) {
        return query(fmt::format("SELECT count() FROM logs.tallowmere WHERE position(toJSONString(attrs), '{0}') "
                                 "OR position(log, '{0}') OR position(scope, '{0}')",
                                 secret));
    };
    const std::string configured = "cfg-Secret-5150";
    const std::string typed = "typed-Secret-7788";
    std::string shipping = fmt::format("TALLOWMERE_LOGS_URL='{}' TALLOWMERE_LOGS_WO_PASSWORD='{}'", server_->url(),
                                       server_->password("logs_tallowmere_wo"));
    auto configure = [&](const std::string& url) {
        std::ofstream(home / ".config" / "tallowmere.toml")
            << "[servers.local]\ndriver = \"clickhouse\"\nurl = \"" << url
            << "\"\nuser = \"default\"\npassword = \"$LOCAL_PASSWORD\"\n";
    };
    std::string environment = fmt::format("{} LOCAL_PASSWORD='{}' SECRET_URL='http://admin:{}@[bad'", shipping,
                                          server_->password("default"), configured);

    configure("$SECRET_URL");
    outcome refused = runProgram(home, environment, "call Tables '\"local\"'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("$SECRET_URL"), std::string::npos) << refused.err;

    configure(server_->url());
    const std::string statements[] = {
        fmt::format("SELEC '{}'", typed),
        fmt::format("ALTER USER nobody_here IDENTIFIED BY '{}'", typed),
        fmt::format("SELECT number, throwIf(number = 500, '{}') FROM numbers(100000) SETTINGS max_block_size = 100",
                    typed),
        fmt::format("SELECT '{}' AS set_to", typed),
    };
    std::vector<outcome> ran;
    for (size_t i = 0; i < std::size(statements); ++i) {
        std::string json = "\"" + statements[i] + "\"";
        std::string quotedJson = "'";
        for (char c : json) quotedJson += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quotedJson += "'";
        ran.push_back(runProgram(home, environment, fmt::format("call Query '\"local\"' '\"\"' {} {}", quotedJson, i + 1)));
    }
    EXPECT_EQ(ran[0].status, 1);
    EXPECT_EQ(ran[2].status, 1) << ran[2].out.substr(0, 300);
    EXPECT_EQ(ran[3].status, 0) << ran[3].err;
    // The statements were logged, as their kind, length and hash.
    EXPECT_EQ(query("SELECT count() > 0 FROM logs.tallowmere WHERE log = 'statement answered' "
                    "AND attrs.statement_kind::String = 'SELECT'"),
              "1\n");
    for (const std::string& secret : {configured, typed, server_->password("default")}) {
        EXPECT_EQ(shippedHolding(secret), "0\n") << secret;
    }
    for (const std::string& secret : {configured, server_->password("default")}) {
        EXPECT_EQ(refused.err.find(secret), std::string::npos) << refused.err;
        for (const outcome& each : ran) EXPECT_EQ(each.err.find(secret), std::string::npos) << each.err;
    }
    std::filesystem::remove_all(home);
}

TEST_F(snifferLocal, TheProgramSaysWhenShippingIsDisabled) {
    auto home = std::filesystem::temp_directory_path() / unique("unshipped-home");
    std::filesystem::create_directories(home);
    const std::string cases[] = {
        "env -u TALLOWMERE_LOGS_URL -u TALLOWMERE_LOGS_WO_PASSWORD",
        fmt::format("env -u TALLOWMERE_LOGS_WO_PASSWORD TALLOWMERE_LOGS_URL='{}'", server_->url()),
        "env -u TALLOWMERE_LOGS_URL TALLOWMERE_LOGS_WO_PASSWORD=pw",
    };
    for (const std::string& environment : cases) {
        outcome ran = runProgram(home, environment, "call Version");
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "\"v0.23.5\"\n");
        EXPECT_EQ(ran.err, "sniffer: no password or stream, log shipping disabled\n") << environment;
    }
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace quorvane::sniffer
