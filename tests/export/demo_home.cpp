/*
 * One engine started with the demo data serves the whole suite. A temporary home holds a
 * configuration that reaches the engine through the clickhouse driver as the `default` user.
 * `call` runs the binary in that home, and `independently` queries the engine directly for
 * comparison. Both use `home_` and `server_`, so SetUpTestSuite must have run first.
 */
#include "demo_home.h"

#include "call_output.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace tallowmere::testing {

localServer* demoHome::server_ = nullptr;
std::filesystem::path demoHome::home_;

void demoHome::SetUpTestSuite() {
    server_ = new localServer();
    localServerOptions options;
    options.demo = true;
    auto started = server_->start(options);
    ASSERT_TRUE(started) << started.error();
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-home-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(home_ / ".config");
    std::ofstream(home_ / ".config" / "tallowmere.toml")
        << "[servers]\n  [servers.local]\n    driver = \"clickhouse\"\n    url = \"" << server_->url()
        << "\"\n    user = \"default\"\n    password = \"$TM_PW\"\n";
    ::setenv("TM_PW", server_->password("default").c_str(), 1);
}

void demoHome::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::filesystem::remove_all(home_);
}

outcome demoHome::call(const std::vector<std::string>& words) {
    // The command also changes into the home folder, so relative paths resolve there.
    std::string command = "cd '" + home_.string() + "' && HOME='" + home_.string() + "' " + TALLOWMERE_BINARY + " call";
    for (const std::string& word : words) command += " " + shellQuoted(word);
    return runCommand(command, home_ / "stderr");
}

std::string demoHome::refused(const outcome& result) {
    EXPECT_EQ(result.status, 1) << result.out;
    std::string text = result.err;
    // Strips only the final newline, so the expected failure texts are written without one.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string demoHome::independently(const std::string& statement) {
    auto answer = server_->query(statement);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : "";
}

}  // namespace tallowmere::testing
