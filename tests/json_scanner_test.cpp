// The scanner over buffers that may end early: what it reads, prints and refuses, and that a value cut
// anywhere asks for more bytes instead of failing or finishing.
#include "json/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {
namespace {

using json::step;

// One scan of `text` by `how`: its step, its fault text and how many bytes it used.
struct scanned {
    step result;
    std::string problem;
    size_t used;
};

template <class How>
scanned scan(std::string_view text, bool final, How&& how) {
    json::scanner s{text.data(), text.data(), text.data() + text.size(), final, {}};
    step result = how(s);
    return {result, s.problem, static_cast<size_t>(s.p - text.data())};
}

scanned skip(std::string_view text, bool final = true) {
    return scan(text, final, [](json::scanner& s) { return json::skipValue(s); });
}

scanned print(std::string_view text, std::string& into, bool final = true) {
    json::writer out;
    scanned outcome = scan(text, final, [&](json::scanner& s) { return json::printValue(s, out, 1); });
    into = out.take();
    return outcome;
}

TEST(JsonScanner, ReadsTextsWithTheirEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("tab\there\nquote\" slash\/ back\\")", "tab\there\nquote\" slash/ back\\"},
        {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("a\ud800b")", "a\uFFFDb"},
        {R"("a\udc00b")", "a\uFFFDb"},
        {R"("\ud800\u0041")", "\uFFFDA"},
        {"\"a\xFF\x62\"", "a\uFFFDb"},
        {"\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"("nul\u0000")", std::string("nul\0", 4)},
    };
    for (const auto& [json, text] : cases) {
        std::string read;
        scanned outcome = scan(json, true, [&](json::scanner& s) { return json::readText(s, &read); });
        ASSERT_EQ(outcome.result, step::done) << json << ": " << outcome.problem;
        EXPECT_EQ(read, text) << json;
        EXPECT_EQ(outcome.used, json.size()) << json;
    }
}

TEST(JsonScanner, PrintsCompactJsonWithMembersInOrderOfTheirNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a": 1, "a": 2, "B": 3})", R"({"B":3,"a":2})"},
        {R"({"k\u00e9y": "v"})", "{\"k\xC3\xA9y\":\"v\"}"},
        {R"({"z": {"y": [true, null], "x": -1e-3}, "a": "<"})", R"({"a":"\u003c","z":{"x":-1e-3,"y":[true,null]}})"},
    };
    for (const auto& [json, printed] : cases) {
        std::string out;
        scanned outcome = print(json, out);
        ASSERT_EQ(outcome.result, step::done) << json << ": " << outcome.problem;
        EXPECT_EQ(out, printed) << json;
    }
}

TEST(JsonScanner, RefusesWhatIsNotJsonWithItsOffset) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1.e5", "unexpected 'e' at offset 2"},
        {"[1 2]", "unexpected '2' at offset 3"},
        {"{\"a\" 1}", "unexpected '1' at offset 5"},
        {"{1: 2}", "unexpected '1' at offset 1"},
        {"\"a\\x\"", "invalid escape at offset 2"},
        {"\"\\u12g4\"", "invalid unicode escape at offset 1"},
        {"\"line\nbreak\"", "control character 0x0a in a text at offset 5"},
        {"nulL", "unexpected 'L' at offset 3"},
        {"[\x01]", "unexpected byte 0x01 at offset 1"},
    };
    for (const auto& [json, why] : cases) {
        scanned skipped = skip(json);
        EXPECT_EQ(skipped.result, step::bad) << json;
        EXPECT_EQ(skipped.problem, why) << json;
        std::string out;
        scanned printed = print(json, out);
        EXPECT_EQ(printed.result, step::bad) << json;
        EXPECT_EQ(printed.problem, why) << json;
    }
}

// Whatever the cut, a value that goes on past the buffer asks for more, and never fails or ends early.
TEST(JsonScanner, AValueCutAnywhereAsksForMore) {
    const std::vector<std::string> values = {
        R"({"a": [1, -2.5e+3, "x\"y", {"b": null}], "c": true, "d": false})",
        R"("caf\u00e9 \ud83d\ude00 )" "\xE2\x80\xA8" R"(")",
        "-12345678901234567890.125",
    };
    for (const std::string& value : values) {
        for (size_t cut = 0; cut < value.size(); ++cut) {
            std::string_view part(value.data(), cut);
            std::string out;
            EXPECT_EQ(skip(part, false).result, step::more) << cut << ": " << value;
            EXPECT_EQ(print(part, out, false).result, step::more) << cut << ": " << value;
        }
        // A number at the end of the buffer may go on; once no bytes follow it is whole.
        std::string out;
        EXPECT_EQ(skip(value, true).result, step::done) << value;
        EXPECT_EQ(print(value, out, true).result, step::done) << value;
        EXPECT_EQ(skip(value + " ", false).used, value.size()) << value;
    }
}

TEST(JsonScanner, SkipsAnyNestingButPrintsOnlyToTheDeepest) {
    std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(skip(deep).result, step::done);
    std::string out;
    std::string allowed = std::string(json::deepest, '[') + std::string(json::deepest, ']');
    EXPECT_EQ(print(allowed, out).result, step::done);
    EXPECT_EQ(print("[" + allowed + "]", out).result, step::deep);
}

}  // namespace
}  // namespace tallowmere
