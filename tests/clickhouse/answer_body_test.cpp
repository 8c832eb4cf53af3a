// The body of a 200 answer over byte pieces cut anywhere: the server's closing exception block never comes
// out as the answer's bytes, and a body that ends in it fails with the server's message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clickhouse/answer_body.h"

namespace tallowmere {
namespace {

constexpr std::string_view tag = "qwhzkexmbtrlopas";
constexpr std::string_view message = "Code: 395. DB::Exception: Value passed to 'throwIf' function is non-zero: while "
                                      "executing 'FUNCTION throwIf(equals(number, 200000))'. "
                                      "(FUNCTION_THROW_IF_VALUE_IS_NON_ZERO) (version 26.7.1.1)";
constexpr std::string_view broke = "transfer closed with outstanding read data remaining";

// The block a server writes after the rows it sent when it fails under `blockTag`.
std::string block(std::string_view blockTag, std::string_view text) {
    std::string body = std::string(text) + "\n";
    return fmt::format("\r\n__exception__\r\n{}\r\n{}{} {}\r\n__exception__\r\n", blockTag, body, body.size(),
                       blockTag);
}

// Hands out the given pieces in order, then ends or fails.
class scriptedSource : public byteSource {
public:
    scriptedSource(std::vector<std::string> pieces, std::optional<std::string> failure)
        : pieces_(std::move(pieces)), failure_(std::move(failure)) {}

    expected<size_t> read(std::string& into) override {
        if (next_ == pieces_.size()) {
            if (failure_) return fail(*failure_);
            return size_t{0};
        }
        into += pieces_[next_];
        return pieces_[next_++].size();
    }

private:
    std::vector<std::string> pieces_;
    size_t next_ = 0;
    std::optional<std::string> failure_;
};

struct outcome {
    std::string given;  // every byte the reader gave out
    std::optional<std::string> failure;
};

outcome readThrough(std::vector<std::string> pieces, std::optional<std::string> failure, std::string_view withTag) {
    scriptedSource source(std::move(pieces), std::move(failure));
    answerBody body(source, std::string(withTag));
    outcome seen;
    while (true) {
        auto got = body.read(seen.given);
        if (!got) {
            seen.failure = got.error().text();
            return seen;
        }
        if (*got == 0) return seen;
    }
}

// `text` cut in two at `at`; an empty piece is left out, as a source gives none before its end.
std::vector<std::string> cut(std::string_view text, size_t at) {
    std::vector<std::string> pieces;
    for (std::string_view piece : {text.substr(0, at), text.substr(at)}) {
        if (!piece.empty()) pieces.emplace_back(piece);
    }
    return pieces;
}

std::vector<std::string> bytewise(std::string_view text) {
    std::vector<std::string> pieces;
    for (char c : text) pieces.emplace_back(1, c);
    return pieces;
}

TEST(answerBody, TheBlockCutAnywhereFailsWithTheServersMessageAndNoByteOfItComesOut) {
    const std::string rows = "0\t0\r\n1\t0\r\n";  // rows that end in the block's first two bytes
    const std::string body = rows + block(tag, message);
    const std::string failure = "clickhouse failed while answering: " + std::string(message);
    for (std::optional<std::string> ending : {std::optional<std::string>(), std::optional<std::string>(broke)}) {
        for (size_t at = 0; at <= body.size(); ++at) {
            SCOPED_TRACE(fmt::format("cut at {}, {}", at, ending ? "broken off" : "ended"));
            outcome seen = readThrough(cut(body, at), ending, tag);
            EXPECT_EQ(seen.given, rows);
            EXPECT_EQ(seen.failure, failure);
        }
        outcome seen = readThrough(bytewise(body), ending, tag);
        EXPECT_EQ(seen.given, rows);
        EXPECT_EQ(seen.failure, failure);
    }
}

TEST(answerBody, BodiesWithoutTheBlockOfTheirOwnTagPassUnchanged) {
    struct passCase {
        const char* name;
        std::string body;
        std::string_view withTag;
    };
    const std::string otherBlock = block("abcdefghijklmnop", "Code: 1. DB::Exception: written by a row");
    std::string wrongLength = block(tag, message);
    wrongLength.replace(wrongLength.rfind(' ' + std::string(tag)) - 3, 3, "999");
    const passCase cases[] = {
        {"text holding another tag's block", "a\t" + otherBlock + "b\n", tag},
        {"ending in another tag's block", "a\n" + otherBlock, tag},
        {"ending in a block of the tag whose length is wrong", "a\n" + wrongLength, tag},
        {"an opening of the tag inside the rows", "a" + block(tag, message).substr(0, 40) + "b\n", tag},
        {"an answer without the tag header", "a\n" + block(tag, message), ""},
        {"lines that end like the block begins", "x\r\n\r\n_\r\n__exception_\r\n", tag},
    };
    for (const passCase& c : cases) {
        for (size_t at = 0; at <= c.body.size(); ++at) {
            SCOPED_TRACE(fmt::format("{}, cut at {}", c.name, at));
            outcome seen = readThrough(cut(c.body, at), std::nullopt, c.withTag);
            EXPECT_EQ(seen.given, c.body);
            EXPECT_EQ(seen.failure, std::nullopt);
        }
    }
}

TEST(answerBody, ATransferBrokenOffWithoutTheBlockFailsWithTheTransportsFailure) {
    for (std::string_view withTag : {tag, std::string_view()}) {
        SCOPED_TRACE(withTag);
        outcome seen = readThrough({"1\n2\n", "3\r\n"}, std::string(broke), withTag);
        EXPECT_EQ(seen.failure, std::string(broke));
        EXPECT_TRUE(std::string_view("1\n2\n3\r\n").starts_with(seen.given)) << seen.given;
    }
}

TEST(answerBody, ReadAllGivesTheWholeBodyOrTheServersFailure) {
    scriptedSource plain({"[1]\n", "[2]\n"}, std::nullopt);
    auto whole = answerBody(plain, std::string(tag)).readAll();
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(*whole, "[1]\n[2]\n");
    scriptedSource failing({"[1]\n", block(tag, "Code: 241. DB::Exception: Memory limit exceeded")}, std::string(broke));
    auto partial = answerBody(failing, std::string(tag)).readAll();
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().text(),
              "clickhouse failed while answering: Code: 241. DB::Exception: Memory limit exceeded");
}

}  // namespace
}  // namespace tallowmere
