// Export as a user drives it headless: formats, copy and save against the local server's demo data.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "demo_home.h"

namespace tallowmere::testing {
namespace {

using exportSuite = demoHome;

// The users view in the demo data, sorted by `user_id` with a page limit of 7 and eight columns
// covering many column kinds.
const std::string usersView = R"({"server":"local","database":"demo","table":"users","alias":"u",
  "columns":["u.user_id","u.nickname","u.credit","u.tags","u.is_active","u.signup_date","u.created_at","u.plan"],
  "where":{"op":"group","children":[]},"sort":[{"key":"u.user_id"}],"limit":7})";

// Only signup events, sorted by id. The limit of 100 bounds a page only; Save is expected to write
// more rows than that.
const std::string signupsView = R"({"server":"local","database":"demo","table":"events","alias":"e",
  "columns":["e.event_id","e.event_type","e.amount","e.referrer"],
  "where":{"op":"group","children":[{"op":"=","ref":"e.event_type","values":["signup"]}]},
  "sort":[{"key":"e.event_id"}],"limit":100})";

// Reads the whole file as bytes, or an empty string if it cannot be opened.
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The files of a folder, but the configuration's.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != ".config") names.push_back(entry.path().filename().string());
    }
    return names;
}

// Each format appears once, with its other names folded into `aliases`, so `TabSeparated` resolves
// to the `TSV` entry. `Pretty` is marked as text.
TEST_F(exportSuite, FormatsFoldAliasesAndLeaveOutFormatsThatCannotWriteTheSample) {
    auto formats = answered<std::vector<Format>>(call({"Formats", "\"local\""}));
    auto named = [&](const std::string& name) {
        return std::find_if(formats.begin(), formats.end(), [&](const Format& f) {
            auto aliases = items(f.aliases);
            return f.name == name || std::find(aliases.begin(), aliases.end(), name) != aliases.end();
        });
    };
    ASSERT_NE(named("TSV"), formats.end());
    EXPECT_EQ(named("TSV")->name, "TSV");
    auto tsvAliases = items(named("TSV")->aliases);
    EXPECT_NE(std::find(tsvAliases.begin(), tsvAliases.end(), "TabSeparated"), tsvAliases.end());
    EXPECT_EQ(named("TabSeparated"), named("TSV"));
    ASSERT_NE(named("CSVWithNames"), formats.end());
    ASSERT_NE(named("Pretty"), formats.end());
    EXPECT_TRUE(named("Pretty")->text);
    // Listed by the server as output formats, yet one needs settings of its own and the other writes nothing.
    for (const char* unusable : {"Template", "Null"}) {
        SCOPED_TRACE(unusable);
        EXPECT_EQ(independently(fmt::format("SELECT count() FROM system.formats WHERE is_output AND name = '{}'",
                                            unusable)),
                  "1\n");
        EXPECT_EQ(named(unusable), formats.end());
    }
    // Every entry carries an aliases list, even when it is empty.
    for (const Format& format : formats) EXPECT_TRUE(format.aliases.has_value()) << format.name;
}

TEST_F(exportSuite, CopyWritesThePageRowsAsTheServerWritesTheSameRows) {
    auto page = answered<Page>(call({"Rows", usersView, "1"}));
    ASSERT_EQ(items(page.raw).size(), 7u);
    std::vector<std::string> names{"id", "nickname", "credit", "tags", "active", "signup", "created", "plan"};
    // Copy receives the page's headers, new column names, the raw JSON rows and a format. The
    // output must match the server writing the same rows under the same aliases.
    auto copied = answered<std::string>(call({"Copy", "\"local\"", json::toJson(page.headers), json::toJson(names),
                                              json::toJson(page.raw), "\"CSVWithNames\""}));
    EXPECT_EQ(copied, independently("SELECT user_id AS id, nickname, credit, tags, is_active AS active, signup_date AS "
                                    "signup, created_at AS created, plan FROM demo.users ORDER BY user_id LIMIT 7 "
                                    "FORMAT CSVWithNames"));
    // Among the first seven users there is a NULL nickname, and it must come out as `\N`.
    EXPECT_NE(copied.find("\\N"), std::string::npos);  // a NULL nickname among them
}

TEST_F(exportSuite, CopyUnderRepeatedNamesNumbersTheRepeats) {
    auto page = answered<Page>(call({"Rows", usersView, "1"}));
    std::vector<Header> two(page.headers->begin(), page.headers->begin() + 2);
    std::vector<std::string> raw;
    // Keeps the first two cells of each raw row by reading the row as a JSON array and rebuilding
    // it from their raw texts.
    for (const std::string& row : items(page.raw)) {
        auto cells = json::fromJson<std::vector<json::rawJson>>(row);
        ASSERT_TRUE(cells);
        raw.push_back("[" + (*cells)[0].text + "," + (*cells)[1].text + "]");
    }
    auto copied = answered<std::string>(call({"Copy", "\"local\"", json::toJson(two), R"(["a","a"])", json::toJson(raw),
                                              "\"TSVWithNames\""}));
    // The repeated name `a` comes out as `a` and then `a 2` in the header line.
    EXPECT_EQ(copied.substr(0, copied.find('\n')), "a\ta 2");
}

TEST_F(exportSuite, CopyRefusesWhatItCannotSend) {
    const std::string headers = R"([{"key":"u.a","name":"a","type":"UInt8","kind":"number"},
      {"key":"u.b","name":"b","type":"String","kind":"category"}])";
    struct refusalCase {
        std::string names;
        std::string rows;
        std::string format;
        std::string failure;
    };
    // All of these are refused before anything is sent. The count message reads as names, columns
    // and rows: `["a"]` against two headers and one row gives "1 names for 2 columns and 1 rows".
    const refusalCase cases[] = {
        {R"(["a","b"])", R"(["[1,\"x\"]"])", "\"JSON Lines\"", "no format \"JSON Lines\""},
        {R"(["a","b"])", R"(["[1,\"x\"]"])", "\"Pretty!\"", "no format \"Pretty!\""},
        {R"(["a","b"])", "[]", "\"CSV\"", "2 names for 2 columns and 0 rows is nothing to copy"},
        {R"(["a"])", R"(["[1,\"x\"]"])", "\"CSV\"", "1 names for 2 columns and 1 rows is nothing to copy"},
    };
    for (const refusalCase& c : cases) {
        SCOPED_TRACE(c.failure);
        EXPECT_EQ(refused(call({"Copy", "\"local\"", headers, c.names, c.rows, c.format})), c.failure);
    }
    // A format the server does not have comes back as its own refusal.
    std::string unknown = refused(call({"Copy", "\"local\"", headers, R"(["a","b"])", R"(["[1,\"x\"]"])", "\"Nope\""}));
    EXPECT_TRUE(unknown.starts_with("clickhouse returned ")) << unknown;
}

TEST_F(exportSuite, SaveWritesTheWholeViewIntoTheChosenFile) {
    auto path = home_ / "signups.tsv";
    // `--save-as` stands in for the file dialog's choice. The answer is the path that was written.
    auto saved = answered<std::string>(call({"--save-as", path.string(), "Save", signupsView,
                                             R"(["id","type","amount","referrer"])", "\"TSV\"", "1"}));
    EXPECT_EQ(saved, path.string());
    std::string written = contents(path);
    auto rows = answered<Total>(call({"Count", signupsView, "1"})).rows;
    EXPECT_GT(rows, 100u);  // all rows, not the page
    // One line per row, so the line count must equal the full count from the Count call.
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(written.begin(), written.end(), '\n')), rows);
    EXPECT_EQ(written, independently("SELECT event_id, event_type, amount, referrer FROM demo.events WHERE event_type = "
                                     "'signup' ORDER BY event_id FORMAT TSV"));
    std::filesystem::remove(path);
}

TEST_F(exportSuite, SaveNamesTheColumnsDistinctly) {
    auto path = home_ / "named.csv";
    ASSERT_EQ(call({"--save-as", path.string(), "Save", signupsView, R"(["id","x","x","x"])", "\"CSVWithNames\"", "1"}).status,
              0);
    std::string written = contents(path);
    // Repeats are numbered from 2: x, then x 2, then x 3.
    EXPECT_EQ(written.substr(0, written.find('\n')), R"("id","x","x 2","x 3")");
    std::filesystem::remove(path);
}

TEST_F(exportSuite, SaveUnderACancelledDialogSendsNothingAndCreatesNothing) {
    // Without `--save-as` the dialog counts as cancelled. The answer is an empty string and no
    // file appears in the home folder.
    EXPECT_EQ(answered<std::string>(call({"Save", signupsView, R"(["id","type","amount","referrer"])", "\"TSV\"", "1"})), "");
    EXPECT_EQ(filesIn(home_), std::vector<std::string>{});
}

TEST_F(exportSuite, ASaveThatFailsMidAnswerKeepsTheOldFileAndSaysWhy) {
    // Two hundred blocks of rows go out before the block that fails.
    independently("CREATE DATABASE late");
    // `throwIf` fails at row 200000 and blocks hold 1000 rows, so 200 blocks are answered before
    // the failing one.
    independently("CREATE VIEW late.numbers AS SELECT number, throwIf(number = 200000) AS thrown FROM "
                  "numbers(1000000) SETTINGS max_block_size = 1000");
    const std::string lateView = R"({"server":"local","database":"late","table":"numbers","alias":"n",
      "columns":["n.number","n.thrown"],"where":{"op":"group","children":[]}})";
    auto path = home_ / "numbers.tsv";
    std::ofstream(path) << "the old file\n";
    std::string failure = refused(call({"--save-as", path.string(), "Save", lateView, R"(["n","t"])", "\"TSV\"", "1"}));
    independently("DROP DATABASE late");
    EXPECT_TRUE(failure.starts_with("writing " + path.string() +
                                    ": clickhouse failed while answering: Code: 395. DB::Exception: "))
        << failure;
    // The old file is unchanged, and the home folder holds nothing but it. Whatever was written
    // before the failure did not stay beside it.
    EXPECT_EQ(contents(path), "the old file\n");
    EXPECT_EQ(filesIn(home_), std::vector<std::string>{"numbers.tsv"});
    std::filesystem::remove(path);
}

TEST_F(exportSuite, ASaveThatFailsLeavesNoFileBehind) {
    const std::string missingTable = R"({"server":"local","database":"demo","table":"nope","alias":"n",
      "columns":["n.a"],"where":{"op":"group","children":[]},"limit":10})";
    auto path = home_ / "refused.txt";
    struct failureCase {
        const char* name;
        std::vector<std::string> words;
        std::string starts;
    };
    // Each case fails in its own way: a format or table the server refuses, a format name the
    // program refuses itself, and a folder that does not exist. After every case the home folder
    // must still be empty.
    const failureCase cases[] = {
        {"a format the server lacks",
         {"--save-as", path.string(), "Save", signupsView, R"(["a","b","c","d"])", "\"NoSuchFormat\"", "1"},
         "clickhouse returned "},
        {"a table the server lacks", {"--save-as", path.string(), "Save", missingTable, R"(["a"])", "\"TSV\"", "1"},
         "clickhouse returned "},
        {"a bad format name", {"--save-as", path.string(), "Save", signupsView, R"(["a","b","c","d"])", "\"T SV\"", "1"},
         "no format \"T SV\""},
        {"a folder that is not there",
         {"--save-as", (home_ / "missing" / "x.tsv").string(), "Save", signupsView, R"(["a","b","c","d"])", "\"TSV\"", "1"},
         "creating " + (home_ / "missing" / "x.tsv").string() + ": no such file or directory"},
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure = refused(call(c.words));
        EXPECT_TRUE(failure.starts_with(c.starts)) << failure;
        EXPECT_EQ(filesIn(home_), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace tallowmere::testing
