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

namespace {

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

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
    std::string command = "cd '" + home_.string() + "' && HOME='" + home_.string() + "' " + TALLOWMERE_BINARY + " call";
    for (const std::string& word : words) command += " " + shellQuoted(word);
    auto errPath = home_ / "stderr";
    command += " 2>'" + errPath.string() + "'";
    outcome result;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 65536> chunk{};
    size_t read = 0;
    while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), read);
    result.status = WEXITSTATUS(::pclose(pipe));
    std::ifstream err(errPath);
    result.err = withoutShippingNotice(std::string(std::istreambuf_iterator<char>(err), {}));
    std::filesystem::remove(errPath);
    return result;
}

std::string demoHome::refused(const outcome& result) {
    EXPECT_EQ(result.status, 1) << result.out;
    std::string text = result.err;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string demoHome::independently(const std::string& statement) {
    auto answer = server_->query(statement);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : "";
}

}  // namespace tallowmere::testing
