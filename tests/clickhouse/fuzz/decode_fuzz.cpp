// Randomized answers for the decoder, built with AddressSanitizer and UndefinedBehaviorSanitizer: every input
// decodes to cells or a failure text, never a crash, and the outcome does not depend on how the bytes were cut
// into pieces on their way in. The seed is fixed so a failure reproduces.
#include "clickhouse/decode.h"
#include "clickhouse/pieces_source.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fuzz/fuzz_driver.h"

namespace tallowmere {
namespace {

// Everything an answer decodes to, as one text to compare.
std::string outcome(std::string_view answer, size_t piece) {
    piecesSource source = piecesSource::viewing(answer, piece);
    answerReader reader(source);
    cells table;
    auto any = reader.another();
    if (!any) return "failed " + any.error().text();
    if (!*any) return "empty";
    if (auto heads = decodeHeads(reader, table); !heads) return "failed " + heads.error().text();
    auto rows = decodeRows(reader, 50, table);
    std::string all = fmt::format("{}|{}|{}|", fmt::join(table.names, ","), fmt::join(table.types, ","), table.capped);
    for (size_t i = 0; i < table.rows.size(); ++i) {
        all += table.raw[i] + "=";
        for (const cell& one : table.rows[i]) all += one ? "'" + *one + "'," : "none,";
        // A raw row read again prints the same cells.
        std::string again = "[\"a\"]\n[\"T\"]\n" + table.raw[i];
        piecesSource rawSource(again, again.size());
        answerReader rawReader(rawSource);
        cells reread;
        if (!rawReader.another() || !decodeHeads(rawReader, reread) || !decodeRows(rawReader, 1, reread) ||
            reread.rows.size() != 1 || reread.rows[0] != table.rows[i] || reread.raw[0] != table.raw[i]) {
            all += "[raw row reads differently]";
        }
    }
    if (!rows) all += fmt::format("failed row {}: {}", rows.error().row, rows.error().cause.text());
    return all;
}

TEST(decodeFuzz, piecesNeverChangeTheOutcome) {
    const std::vector<std::string> seeds = {
        "[\"a\",\"b\"]\n[\"UInt8\",\"String\"]\n[1, \"x\"]\n[2, \"y\"]\n",
        "[\"n\",\"d\",\"s\",\"l\",\"o\",\"b\"]\n[\"T\",\"T\",\"T\",\"T\",\"T\",\"T\"]\n"
        "[null, 1.50, \"x\", [1, 2], {\"b\": 1, \"a\": \"<\"}, true]\n",
        "[\"s\"]\n[\"String\"]\n[\"caf\\u00e9 \\ud83d\\ude00 \\ud800 \xFF\xE2\x80\xA8\"]\n",
        "[\"j\"]\n[\"JSON\"]\n[{\"k\": [1e5, -0.25, {\"z\": null, \"a\": \"\\\"\"}], \"k\": false}]\n",
        "[\"a\"]\n[\"T\"]\n[[[[[[[[1]]]]]]]]\n[-12345678901234567890]\n",
    };
    size_t mismatches = 0;
    auto runs = fuzzing::run(
        [&](std::string_view input) {
            std::string whole = outcome(input, input.size() + 1);
            if (whole.find("[raw row reads differently]") != std::string::npos && ++mismatches < 5) {
                ADD_FAILURE() << "a raw row reads differently in: " << input;
            }
            for (size_t piece : {1, 7}) {
                if (outcome(input, piece) != whole && ++mismatches < 5) {
                    ADD_FAILURE() << "pieces of " << piece << " change the outcome of: " << input;
                }
            }
            (void)text(input);
            (void)eachValue(input, [](std::string_view, std::uint64_t) { return expected<void>{}; });
        },
        seeds, {.time = std::chrono::seconds(10), .runs = 200'000});
    std::printf("%llu answers\n", static_cast<unsigned long long>(runs));
    EXPECT_GT(runs, seeds.size());
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace tallowmere
