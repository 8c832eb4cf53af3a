// Decoding answers from byte buffers, fed in pieces of every size so that values split across reads are read
// the same as whole ones.
#include "clickhouse/decode.h"
#include "clickhouse/pieces_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/binding.h"

namespace tallowmere {
namespace {

// What a whole answer decodes to, or the failure text (rows failures as "row N: ...").
struct decoded {
    cells table;
    std::string failure;
};

decoded decodeAnswer(byteSource& source, std::int64_t cap) {
    decoded result;
    answerReader reader(source);
    auto any = reader.another();
    if (!any) return {{}, any.error().text()};
    if (!*any) return result;
    auto heads = decodeHeads(reader, result.table);
    if (!heads) return {{}, heads.error().text()};
    auto rows = decodeRows(reader, cap, result.table);
    if (!rows) result.failure = fmt::format("row {}: {}", rows.error().row, rows.error().cause.text());
    return result;
}

const std::vector<size_t> pieceSizes = {1, 2, 3, 7, 64, 4096, 1 << 20};

std::vector<cell> cellsOf(std::initializer_list<std::optional<const char*>> values) {
    std::vector<cell> out;
    for (const auto& value : values) out.push_back(value ? cell(*value) : cell());
    return out;
}

constexpr const char* heads2 = "[\"a\", \"b\"]\n[\"UInt8\", \"String\"]\n";

TEST(decode, printsTheCellsOfARowByTheirRule) {
    std::string answer = std::string("[\"n\",\"d\",\"s\",\"l\",\"o\",\"b\"]\n") +
                         "[\"Nullable(UInt8)\",\"Decimal(9,2)\",\"String\",\"Array(UInt8)\",\"JSON\",\"Bool\"]\n" +
                         "[null, 1.50, \"x\", [1, 2], {\"b\": 1, \"a\": \"<\"}, true]\n";
    for (size_t piece : pieceSizes) {
        piecesSource source(answer, piece);
        decoded result = decodeAnswer(source, 1000);
        ASSERT_EQ(result.failure, "") << piece;
        ASSERT_EQ(result.table.rows.size(), 1u);
        EXPECT_EQ(result.table.rows[0],
                  cellsOf({std::nullopt, "1.50", "x", "[1,2]", "{\"a\":\"\\u003c\",\"b\":1}", "true"}))
            << piece;
        EXPECT_EQ(result.table.raw[0], "[null, 1.50, \"x\", [1, 2], {\"b\": 1, \"a\": \"<\"}, true]");
        EXPECT_EQ(result.table.names, (std::vector<std::string>{"n", "d", "s", "l", "o", "b"}));
        EXPECT_EQ(result.table.types[1], "Decimal(9,2)");
        EXPECT_FALSE(result.table.capped);
    }
}

struct printCase {
    std::string json;
    cell printed;
};

TEST(decode, printsEveryKindOfValue) {
    const std::vector<printCase> cases = {
        {"null", std::nullopt},
        {"false", "false"},
        {"-0", "-0"},
        {"1E+05", "1E+05"},
        {"18446744073709551616", "18446744073709551616"},
        {"123456789012345678901234567890.1230", "123456789012345678901234567890.1230"},
        {"\"plain\"", "plain"},
        {"\"\"", ""},
        {"\"long text with \xE2\x80\xA8 and <tags> & more, past sixteen bytes\"",
         "long text with \xE2\x80\xA8 and <tags> & more, past sixteen bytes"},
        {"[ 1 , 2.50 , [ ] , { } ]", "[1,2.50,[],{}]"},
        {R"([1, "a<b", {"z": [], "y": {"b": 2, "a": 1}}])", R"([1,"a\u003cb",{"y":{"a":1,"b":2},"z":[]}])"},
        {"[\"\xE2\x80\xA8\", \"&\", \"\\u2029\", null, true]", R"(["\u2028","\u0026","\u2029",null,true])"},
        {"[\"bad \xFF byte\"]", "[\"bad \xEF\xBF\xBD byte\"]"},
        {R"(["line\nbreak", "\u0001"])", R"(["line\nbreak","\u0001"])"},
    };
    for (const auto& one : cases) {
        auto printed = text(one.json);
        ASSERT_TRUE(printed) << one.json << ": " << printed.error().text();
        EXPECT_EQ(*printed, one.printed) << one.json;
    }
}

TEST(decode, refusesWhatIsNotJson) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tru", "unexpected end of the value"},
        {"[1,", "unexpected end of the value"},
        {"\"open", "unexpected end of the value"},
        {"01", "unexpected '1' at offset 1"},
        {"1.", "unexpected end of the value"},
        {"-", "unexpected end of the value"},
        {"+1", "unexpected '+' at offset 0"},
        {"nul", "unexpected end of the value"},
        {"\x01", "unexpected byte 0x01 at offset 0"},
        {"1 2", "unexpected '2' at offset 2"},
        {std::string(300, '[') + std::string(300, ']'), "nesting deeper than 256 levels"},
    };
    for (const auto& [json, why] : cases) {
        auto printed = text(json);
        ASSERT_FALSE(printed) << json;
        EXPECT_EQ(printed.error().text(), why) << json;
    }
}

TEST(decode, keepsRowsUpToTheCap) {
    std::string answer = std::string(heads2) + "[1, \"x\"]\n[2, \"y\"]\n[3, \"z\"]\n";
    struct capCase {
        std::int64_t cap;
        size_t kept;
        bool capped;
    };
    for (auto [cap, kept, capped] :
         {capCase{2, 2, true}, capCase{3, 3, false}, capCase{4, 3, false}, capCase{0, 0, true}, capCase{-1, 0, true}}) {
        for (size_t piece : pieceSizes) {
            piecesSource source(answer, piece);
            decoded result = decodeAnswer(source, cap);
            ASSERT_EQ(result.failure, "");
            EXPECT_EQ(result.table.rows.size(), kept) << cap << " " << piece;
            EXPECT_EQ(result.table.raw.size(), kept);
            EXPECT_EQ(result.table.capped, capped) << cap << " " << piece;
        }
    }
    // Two rows answered under a cap of two are all there is: not capped.
    piecesSource two(std::string(heads2) + "[1, \"x\"]\n[2, \"y\"]\n", 5);
    EXPECT_FALSE(decodeAnswer(two, 2).table.capped);
}

TEST(decode, stopsReadingAtTheCap) {
    std::string answer = std::string(heads2);
    for (int i = 0; i < 10000; ++i) answer += fmt::format("[{}, \"row {}\"]\n", i, i);
    piecesSource source(answer, 256);
    decoded result = decodeAnswer(source, 10);
    ASSERT_EQ(result.table.rows.size(), 10u);
    EXPECT_TRUE(result.table.capped);
    EXPECT_LT(source.consumed(), 1024u);
}

TEST(decode, anAnswerWithoutRowsGivesEmptyLists) {
    for (std::string answer : {std::string(heads2), std::string(heads2) + "\n  \n"}) {
        piecesSource source(answer, 3);
        decoded result = decodeAnswer(source, 10);
        EXPECT_EQ(result.failure, "");
        EXPECT_EQ(result.table.names.size(), 2u);
        EXPECT_TRUE(result.table.rows.empty());
        EXPECT_TRUE(result.table.raw.empty());
        EXPECT_FALSE(result.table.capped);
    }
    for (std::string answer : {std::string(""), std::string(" \n\t")}) {
        piecesSource source(answer, 1);
        decoded result = decodeAnswer(source, 10);
        EXPECT_EQ(result.failure, "");
        EXPECT_TRUE(result.table.names.empty());
    }
}

TEST(decode, keepsEachRowsTextAsTheServerWroteIt) {
    std::string row = "[1, \"caf\\u00e9 \xFF\",\t{\"b\" : [1.0, -2e-3], \"a\":null} ,\"\xE2\x80\xA8<\"]";
    std::string answer = std::string("[\"a\",\"b\",\"c\",\"d\"]\n[\"T\",\"T\",\"T\",\"T\"]\n") + row + "\r\n";
    for (size_t piece : pieceSizes) {
        piecesSource source(answer, piece);
        decoded result = decodeAnswer(source, 10);
        ASSERT_EQ(result.failure, "") << piece;
        ASSERT_EQ(result.table.raw.size(), 1u);
        EXPECT_EQ(result.table.raw[0], row);
        EXPECT_EQ(result.table.rows[0],
                  cellsOf({"1", "caf\xC3\xA9 \xEF\xBF\xBD", "{\"a\":null,\"b\":[1.0,-2e-3]}", "\xE2\x80\xA8<"}));
    }
}

TEST(decode, refusesBadAnswersWithTheirTexts) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[\"a\",\"b\",\"c\"]\n[\"T\",\"T\"]\n", "clickhouse answered 3 names and 2 types"},
        {"hello", "decoding the names: unexpected 'h' at offset 0"},
        {"<html>", "decoding the names: unexpected '<' at offset 0"},
        {"[1, 2]\n[\"T\",\"T\"]\n", "decoding the names: expected a list of texts, found a list holding other values"},
        {"{\"a\": 1}\n", "decoding the names: expected a list of texts, found an object"},
        {"[\"a\"]\n", "decoding the types: unexpected end of the answer"},
        {"[\"a\"]\n[\"T\"", "decoding the types: unexpected end of the answer"},
        {"[\"a\", \"b", "decoding the names: unexpected end of the answer"},
        {std::string(heads2) + "[1, \"x\"]\n[2, \"y", "row 2: reading: unexpected end of the answer"},
        {std::string(heads2) + "[1, \"x\"]\nCode: 241. DB::Exception: Memory limit exceeded\n",
         "row 2: reading: unexpected 'C' at offset 0"},
        {std::string(heads2) + "[1, \"x\"] [2, \"y\" 3]\n", "row 2: reading: unexpected '3' at offset 8"},
        {std::string(heads2) + "{\"a\": 1, \"b\": \"x\"}\n", "row 1: decoding: expected a list, found an object"},
        {std::string(heads2) + "42\n", "row 1: decoding: expected a list, found a number"},
        {std::string(heads2) + "[1, " + deep + "]\n", "row 1: printing column 2: nesting deeper than 256 levels"},
        {std::string(heads2) + "[1, " + deep + ", x]\n", "row 1: reading: unexpected 'x' at offset 606"},
        {std::string(heads2) + "[1, " + deep.substr(0, 400), "row 1: reading: unexpected end of the answer"},
        {std::string(heads2) + "[1, \"a\nb\"]", "row 1: reading: control character 0x0a in a text at offset 6"},
    };
    for (const auto& [answer, why] : cases) {
        for (size_t piece : pieceSizes) {
            piecesSource source(answer, piece);
            EXPECT_EQ(decodeAnswer(source, 100).failure, why) << piece << ": " << answer.substr(0, 80);
        }
    }
}

TEST(decode, aFailingStreamFailsTheRowBeingRead) {
    std::string answer = std::string(heads2) + "[1, \"x\"]\n[2, \"y";
    piecesSource source(answer, 16, "connection reset");
    EXPECT_EQ(decodeAnswer(source, 100).failure, "row 2: reading: connection reset");
    piecesSource early("[\"a\"", 16, "connection reset");
    EXPECT_EQ(decodeAnswer(early, 100).failure, "decoding the names: connection reset");
}

TEST(decode, readsHugeRowsInLinearTime) {
    std::string big(4 << 20, 'x');
    std::string answer = std::string(heads2) + "[1, \"" + big + "\"]\n";
    piecesSource source(answer, 1024);
    decoded result = decodeAnswer(source, 10);
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.table.rows[0][1], big);
}

struct total {
    std::uint64_t __rows = 0;
    std::string label;
    static constexpr auto fields() {
        return std::tuple{field{"__rows", &total::__rows}, field{"label", &total::label}};
    }
};

TEST(decode, splitsAStreamOfObjects) {
    std::vector<std::string> seen;
    auto each =
        eachValue("{\"__rows\": 1}\n{\"a\": [1, {\"b\": \"}\"}]}\n\n{}", [&](std::string_view text, std::uint64_t n) {
            seen.push_back(fmt::format("{}:{}", n, text));
            return expected<void>{};
        });
    ASSERT_TRUE(each);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:{\"__rows\": 1}", "2:{\"a\": [1, {\"b\": \"}\"}]}", "3:{}"}));

    const std::vector<std::tuple<std::string, std::uint64_t, std::string>> refusals = {
        {"{\"__rows\": 1}\n{\"__rows\": 2", 2, "unexpected end of the answer"},
        {"{\"__rows\": 1}\nnot json\n", 2, "unexpected 'o' at offset 1"},
    };
    for (const auto& [body, row, why] : refusals) {
        auto refused = eachValue(body, [](std::string_view, std::uint64_t) { return expected<void>{}; });
        ASSERT_FALSE(refused) << body;
        EXPECT_EQ(refused.error().row, row);
        EXPECT_EQ(refused.error().cause.text(), why);
    }
}

TEST(decode, readsRecordsThroughTheBinding) {
    std::vector<total> rows;
    auto each = eachValue("{\"__ROWS\": 7, \"other\": 1, \"label\": \"seven\"}\n{\"__rows\": \"x\"}\n",
                          [&](std::string_view text, std::uint64_t) -> expected<void> {
                              auto row = json::fromJson<total>(text);
                              if (!row) return std::unexpected(row.error());
                              rows.push_back(*row);
                              return {};
                          });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].__rows, 7u);
    EXPECT_EQ(rows[0].label, "seven");
    ASSERT_FALSE(each);
    EXPECT_EQ(each.error().row, 2u);
    EXPECT_EQ(each.error().cause.text(), "__rows: expected a whole number from 0, found a text");
}

}  // namespace
}  // namespace tallowmere
