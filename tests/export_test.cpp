// Export's checks and folding without a server: format names, extensions, copy requests, aliases, bodies.
#include <gtest/gtest.h>

#include "clickhouse/export.h"

namespace tallowmere {
namespace {

// Matching is by prefix and is case sensitive: "CSVWithNames" gives csv, lower-case "csv" matches
// nothing and falls back to txt, as "Pretty" does, and both "JSONCompact" and "JSON" give json.
TEST(Export, ExtensionsFollowTheFirstMatchingPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"CSVWithNames", "csv"},  {"TSV", "tsv"},           {"TabSeparatedRaw", "tsv"}, {"JSONEachRow", "jsonl"},
        {"JSONLines", "jsonl"},   {"NDJSON", "jsonl"},      {"JSONCompact", "json"},    {"JSON", "json"},
        {"ArrowStream", "arrow"}, {"Parquet", "parquet"},   {"Markdown", "md"},         {"SQLInsert", "sql"},
        {"Values", "sql"},        {"Pretty", "txt"},        {"csv", "txt"},             {"XML", "xml"},
    };
    for (const auto& [format, extension] : cases) EXPECT_EQ(saveExtension(format), extension) << format;
}

TEST(Export, CopyRequestsAreCheckedBeforeAnythingIsSent) {
    std::vector<Header> two(2);
    struct checkCase {
        const char* name;
        std::vector<Header> headers;
        std::vector<std::string> names;
        std::vector<std::string> rows;
        std::string format;
        std::string failure;
    };
    // A valid copy gives an empty failure; formats holding spaces, punctuation, or a second
    // statement are refused by name, and the count failure cites the name, column, and row counts.
    const checkCase cases[] = {
        {"fine", two, {"a", "b"}, {"[1,2]"}, "CSVWithNames", ""},
        {"a space", two, {"a", "b"}, {"[1,2]"}, "JSON Lines", "no format \"JSON Lines\""},
        {"punctuation", two, {"a", "b"}, {"[1,2]"}, "Pretty!", "no format \"Pretty!\""},
        {"empty", two, {"a", "b"}, {"[1,2]"}, "", "no format \"\""},
        {"a statement", two, {"a", "b"}, {"[1,2]"}, "TSV; DROP TABLE x", "no format \"TSV; DROP TABLE x\""},
        {"no rows", two, {"a", "b"}, {}, "TSV", "2 names for 2 columns and 0 rows is nothing to copy"},
        {"names short", two, {"a"}, {"[1,2]"}, "TSV", "1 names for 2 columns and 1 rows is nothing to copy"},
        {"the format comes first", two, {"a"}, {}, "a-b", "no format \"a-b\""},
    };
    for (const checkCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = checkCopy(c.headers, c.names, c.rows, c.format);
        EXPECT_EQ(checked ? "" : checked.error().text(), c.failure);
    }
}

TEST(Export, TheStructureQuotesDistinctNames) {
    std::vector<Header> headers{{.type = "UInt8"}, {.type = "Nullable(String)"}, {.type = "Array(String)"}};
    // Each name is wrapped in backticks, with backticks and backslashes inside it escaped by a
    // backslash; a repeated name gets " 2", so "a", "a" become `a` and `a 2`.
    EXPECT_EQ(rowsStructure(headers, {"a", "a", "we`ird\\"}),
              "`a` UInt8, `a 2` Nullable(String), `we\\`ird\\\\` Array(String)");
}

TEST(Export, FormatsWithOneOutputFoldIntoOneEntry) {
    using outputs = std::vector<std::optional<std::string>>;
    // The formats are listed in pairs of name and text flag, and `written` gives each one's output
    // in the same order.
    std::vector<listedFormat> listed{{"CSV", false},      {"JSONEachRow", false}, {"JSONLines", false},
                                     {"NDJSON", false},   {"Null", false},        {"Pretty", true},
                                     {"Schemaful", false}, {"TSV", true},          {"TabSeparated", false}};
    // "Null" writes an empty output and "Schemaful" writes none; neither appears in the expected
    // folding, so both are dropped.
    outputs written{"csv", "lines", "lines", "lines", "", "pretty", std::nullopt, "tsv", "tsv"};
    // Formats with the same output share one entry: NDJSON carries JSONLines and JSONEachRow as
    // aliases, and TSV carries TabSeparated, taking TSV's text flag of true rather than
    // TabSeparated's false.
    std::vector<Format> expected{
        {.name = "CSV", .aliases = std::vector<std::string>{}, .text = false},
        {.name = "NDJSON", .aliases = std::vector<std::string>{"JSONLines", "JSONEachRow"}, .text = false},
        {.name = "Pretty", .aliases = std::vector<std::string>{}, .text = true},
        {.name = "TSV", .aliases = std::vector<std::string>{"TabSeparated"}, .text = true},
    };
    std::vector<Format> folded = foldFormats(listed, written);
    ASSERT_EQ(folded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(folded[i].name, expected[i].name);
        EXPECT_EQ(items(folded[i].aliases), items(expected[i].aliases)) << expected[i].name;
        EXPECT_EQ(folded[i].text, expected[i].text) << expected[i].name;
    }
}

TEST(Export, ExternalRowsAreOneFilePartNamedRows) {
    // Each row is one line in a single multipart part named "rows", with lines joined by "\n" and
    // the part closed by the boundary followed by "--".
    auto made = externalRows({"[1,\"a\"]", "[2,null]"});
    ASSERT_TRUE(made) << made.error().text();
    std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(made->contentType.starts_with(prefix));
    std::string boundary = made->contentType.substr(prefix.size());
    EXPECT_EQ(made->body, "--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"rows\"; filename=\"rows\"\r\nContent-Type: "
                              "application/octet-stream\r\n\r\n[1,\"a\"]\n[2,null]\r\n--" +
                              boundary + "--\r\n");
    auto again = externalRows({"[1]"});
    ASSERT_TRUE(again);
    // Each call picks its own boundary, so two bodies never share one.
    EXPECT_NE(again->contentType, made->contentType);
}

TEST(Export, TheSaveDialogIsAskedWithTheTableAndTheFormatsExtension) {
    // Nothing listens on this address, so a request would fail: answers below come from the dialog alone.
    client browse(std::make_shared<httpClient>(), "local", "http://127.0.0.1:1", "default", "secret", browseSettings(),
                  "tallowmere-TESTTEST");
    Spec spec;
    spec.database = "db";
    spec.table = "events";
    struct dialogCase {
        const char* format;
        expected<std::string> answer;
        std::string name;
        std::string result;
    };
    // The suggested file name is the table plus the format's extension; an empty answer from the
    // dialog yields an empty result, and the dialog's failure comes back prefixed with "the save
    // dialog failed: ".
    const dialogCase cases[] = {
        {"CSVWithNames", std::string(), "events.csv", ""},
        {"ArrowStream", std::string(), "events.arrow", ""},
        {"Pretty", std::string(), "events.txt", ""},
        {"TSV", fail("the window closed"), "events.tsv", "!the save dialog failed: the window closed"},
    };
    for (const dialogCase& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<saveDialogOptions> asked;
        // Records every set of options the dialog is asked with, so the test can check it was
        // asked exactly once and with what.
        saveDialog dialog = [&](const tokenPtr&, const saveDialogOptions& options) {
            asked.push_back(options);
            return c.answer;
        };
        auto saved = saveFile(token::background(), browse, dialog, "SELECT 1", {}, c.format, spec);
        EXPECT_EQ(saved ? *saved : "!" + saved.error().text(), c.result);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "save db.events");
        EXPECT_EQ(asked[0].name, c.name);
    }
}

}  // namespace
}  // namespace tallowmere
