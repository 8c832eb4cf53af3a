// The headless call mode, run as a user runs it: the real program in a fresh home folder.
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct outcome {
    int status;
    std::string out;
    std::string err;
};

constexpr const char* shippingOff = "sniffer: no password or stream, log shipping disabled\n";

// The shell command that runs the program with `arguments` in the home folder `home`. Without a log server in
// the environment, so that shipping is off and says so first; without a display, so that any attempt to open
// the window shows in the standard error.
std::string commandIn(const std::filesystem::path& home, const std::string& arguments) {
    return "HOME='" + home.string() +
           "' env -u TALLOWMERE_LOGS_URL -u TALLOWMERE_LOGS_WO_PASSWORD -u DISPLAY -u WAYLAND_DISPLAY " +
           std::string(TALLOWMERE_BINARY) + " " + arguments;
}

outcome runProgram(const std::string& arguments) {
    auto home = std::filesystem::temp_directory_path() / ("tallowmere-call-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    auto errPath = home / "stderr";
    std::string command = commandIn(home, arguments) + " 2>'" + errPath.string() + "'";
    outcome result{};
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> chunk{};
    size_t read = 0;
    while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), read);
    result.status = WEXITSTATUS(::pclose(pipe));
    if (FILE* err = std::fopen(errPath.c_str(), "r")) {
        while ((read = std::fread(chunk.data(), 1, chunk.size(), err)) > 0) result.err.append(chunk.data(), read);
        std::fclose(err);
    }
    std::filesystem::remove_all(home);
    return result;
}

TEST(CallCommand, AnswersAsTheIssueShows) {
    struct testCase {
        const char* arguments;
        int status;
        const char* out;
        const char* err;
    };
    const testCase cases[] = {
        {"call Version", 0, "\"v0.23.5\"\n", ""},
        {"call Tables '\"nope\"'", 1, "", "no server \"nope\" in the config\n"},
        {"call Drivers", 0,
         "[{\"name\":\"clickhouse\",\"user\":true,\"views\":true},{\"name\":\"typesense\",\"user\":false,\"views\":false},"
         "{\"name\":\"local\",\"user\":false,\"views\":true}]\n",
         ""},
        {"call Tables", 1, "", "Tables takes 1 argument (server), not 0\n"},
        {"call Rows '{\"limit\":\"x\"}' 1", 1, "", "Rows: argument 1 (spec): limit: expected a whole number, found a text\n"},
        {"call --save-as", 1, "", "usage: tallowmere call [--save-as PATH] [--progress MS] METHOD [JSON-ARG ...]\n"},
        {"call --save-as /tmp/x.tsv", 1, "", "usage: tallowmere call [--save-as PATH] [--progress MS] METHOD [JSON-ARG ...]\n"},
        {"call --save-as /tmp/x.tsv Version", 0, "\"v0.23.5\"\n", ""},
        {"call --progress 0 Version", 1, "", "usage: tallowmere call [--save-as PATH] [--progress MS] METHOD [JSON-ARG ...]\n"},
        {"call --progress 100 Version", 0, "\"v0.23.5\"\n", ""},
        {"call Progress", 0, "[]\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        outcome result = runProgram(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, std::string(shippingOff) + c.err);
    }
}

// Eight programs add a server each to one home's configuration at once: every answer is true to the file.
TEST(CallCommand, ConcurrentChangesFromSeveralProgramsAreAllKept) {
    auto home = std::filesystem::temp_directory_path() / ("tallowmere-calls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    constexpr int programs = 8;
    std::vector<std::thread> runs;
    std::array<int, programs> statuses{};
    for (int i = 0; i < programs; ++i) {
        runs.emplace_back([&, i] {
            std::string n = std::to_string(i);
            std::string server = R"({"driver":"clickhouse","url":"http://h)" + n + R"(","user":"u"})";
            std::string command = commandIn(home, "call AddServer '\"s" + n + "\"' '" + server + "' >/dev/null 2>&1");
            statuses[i] = WEXITSTATUS(std::system(command.c_str()));
        });
    }
    for (auto& run : runs) run.join();
    auto config = home / ".config";
    std::ifstream file(config / "tallowmere.toml");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(config)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    std::filesystem::remove_all(home);

    for (int i = 0; i < programs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], 0);
        EXPECT_NE(text.find("[servers.s" + std::to_string(i) + "]"), std::string::npos) << text;
    }
    EXPECT_EQ(left, (std::vector<std::string>{"tallowmere.toml", "tallowmere.toml.lock"}));
}

TEST(CallCommand, AnUnknownMethodIsRefusedWithTheListOfMethods) {
    outcome result = runProgram("call Tabels");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no method \"Tabels\"; the methods are Version, Drivers, Tables, Columns"), std::string::npos);
    EXPECT_NE(result.err.find("RemoveView"), std::string::npos);
}

TEST(CommandLine, HelpVersionAndUnknownOptionsAnswerWithoutAWindow) {
    const std::string usage = "usage: tallowmere";
    struct testCase {
        const char* arguments;
        int status;
        std::string out;  // what the standard output starts with
        std::string err;  // what the standard error starts with
    };
    const testCase cases[] = {
        {"--help", 0, usage, ""},
        {"-h", 0, usage, ""},
        {"--automation --help", 0, usage, ""},
        {"--version", 0, "tallowmere v0.23.5\n", ""},
        {"--frobnicate", 2, "", "tallowmere: unknown option --frobnicate\n" + usage},
        {"--automation --help stray.csv", 0, usage, ""},
        {"stray.csv --frobnicate", 2, "", "tallowmere: unknown option --frobnicate\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        outcome got = runProgram(c.arguments);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out.rfind(c.out, 0), 0u) << got.out;
        EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
        if (c.status == 0) {
            EXPECT_EQ(got.err, "");
        }
        // The usage names the window's option and the call mode.
        const std::string& shown = c.status == 0 ? got.out : got.err;
        if (shown.starts_with(usage) || c.status == 2) {
            EXPECT_NE(shown.find("--automation"), std::string::npos) << shown;
            EXPECT_NE(shown.find("tallowmere call [--save-as PATH] [--progress MS] METHOD"), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(runProgram("--version").out, "tallowmere v0.23.5\n");
}

}  // namespace
