// Running the program headless as the tests do, and reading what `tallowmere call` writes.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tallowmere {

struct callOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The text without the leading notice that log shipping is off ("sniffer: ..."), which every run
// without a shipping endpoint prints before its own output.
inline std::string withoutShippingNotice(std::string text) {
    if (!text.starts_with("sniffer: ")) return text;
    auto end = text.find('\n');
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    return text;
}

// `text` as one word for the shell.
inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell `command` with its standard error sent to `errPath` (removed afterwards): its exit status, its
// standard output, and its standard error without the shipping notice.
inline callOutcome runCommand(std::string command, const std::filesystem::path& errPath) {
    command += " 2>" + shellQuoted(errPath.string());
    callOutcome result;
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

}  // namespace tallowmere
