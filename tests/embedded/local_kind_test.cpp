// A `local` server as a user drives it headless: `tallowmere call` on a configuration that names only a local
// server, which each call starts itself, with data files (made by a separate engine) opened as tables.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "call_output.h"
#include "core/records.h"
#include "json/binding.h"
#include "local/local_server.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

// Suite fixture shared by every test: one temporary root holds the home folder with the
// configuration, the sample files and the folder the `files` server keeps its engine in. A
// separate engine, `maker_`, writes the samples and answers the statements the tests send by hand.
// Each test drives the built binary as a child process, one process per call.
class localKind : public ::testing::Test {
protected:
    // The configuration declares three servers. `files` is local and points at `root_/engine`.
    // `broken` is local and points under a path that will be a plain file. `remote` uses the
    // clickhouse driver and is only there to be refused. `[views]` names `files` as the server
    // that keeps saved views.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "tallowmere-localkind-XXXXXX").string();
        // `mkdtemp` fills in the XXXXXX in place, so it needs the writable buffer that
        // `pattern.data()` gives.
        root_ = ::mkdtemp(pattern.data());
        samples_ = root_ / "samples";
        fs::create_directories(samples_);
        fs::create_directories(root_ / "home" / ".config");
        std::ofstream(root_ / "home" / ".config" / "tallowmere.toml")
            << "[views]\n  server = \"files\"\n  password = \"\"\n\n"
            << "[servers]\n  [servers.files]\n    driver = \"local\"\n    folder = \"" << (root_ / "engine").string()
            << "\"\n  [servers.broken]\n    driver = \"local\"\n    folder = \"" << (root_ / "plain" / "sub").string()
            << "\"\n  [servers.remote]\n    driver = \"clickhouse\"\n    url = \"http://127.0.0.1:9\"\n"
            << "    user = \"u\"\n";
        // Because `root_/plain` is a regular file, `root_/plain/sub` can never be created; the
        // broken-server test depends on that.
        std::ofstream(root_ / "plain") << "a file where the folder of server broken should be\n";
        // The samples come from an engine of their own, which also answers the statements sent by hand.
        maker_ = new localServer();
        auto started = maker_->start();
        // ASSERT_TRUE inside a void function returns early, so a failed start leaves the samples
        // unmade and the tests fail on their own checks.
        ASSERT_TRUE(started) << started.error();
        // 1000 rows. Arrays are 1-based, so `number % 4 + 1` cycles the cities: id 0 is Oslo, id 1
        // Lima, id 5 Lima again. `amount` is id × 1.5 (id 3 gives 4.5), and `at` steps one hour
        // per id.
        const std::string rows =
            "SELECT number AS id, ['Oslo', 'Lima', 'Kyiv', 'Pune'][number % 4 + 1] AS city, number * 1.5 AS amount, "
            "toDateTime('2026-01-01 00:00:00', 'UTC') + number * 3600 AS at FROM numbers(1000)";
        make("sample.parquet", "Parquet", rows);
        make("sample.csv.gz", "CSVWithNames", rows);
        make("sample.jsonl", "JSONEachRow", rows);
        // A name with a quote and backticks exercises escaping both here and in the program's own
        // statements.
        make("it's `odd`.tsv", "TSVWithNames", "SELECT 1 AS one, 'two' AS two");
        // `notes.txt` has an extension with no format and `broken.parquet` has bytes that are not
        // Parquet. Both exist only for the refusal test.
        std::ofstream(samples_ / "notes.txt") << "no table here\n";
        std::ofstream(samples_ / "broken.parquet") << "not parquet at all\n";
    }
    static void TearDownTestSuite() {
        delete maker_;
        fs::remove_all(root_);
    }

    // `INSERT INTO FUNCTION file(path, format)` has the engine write the SELECT's rows into the
    // file in that format. The path sits inside single quotes, hence `literal`.
    static void make(const std::string& name, const std::string& format, const std::string& select) {
        auto made = maker_->query(fmt::format("INSERT INTO FUNCTION file('{}', '{}') {}", literal(path(name)), format,
                                              select));
        ASSERT_TRUE(made) << made.error();
    }

    // Escapes for a single-quoted SQL string: a backslash or a single quote gets a backslash in
    // front, so `it's` becomes `it\'s`.
    static std::string literal(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\\' || c == '\'') out += '\\';
            out += c;
        }
        return out;
    }

    static std::string path(const std::string& name) { return (samples_ / name).string(); }

    static callOutcome call(const std::string& method, const std::vector<std::string>& args = {}) {
        // HOME points at the fixture's home, so the binary reads the configuration written above.
        // `env -u` strips the two log variables from the child's environment. Arguments are
        // shell-quoted JSON texts, so `"\"files\""` reaches the program as the JSON string files.
        std::string command = "HOME=" + shellQuoted((root_ / "home").string()) +
                              " env -u TALLOWMERE_LOGS_URL -u TALLOWMERE_LOGS_WO_PASSWORD " + TALLOWMERE_BINARY +
                              " call " + method;
        for (const std::string& arg : args) command += " " + shellQuoted(arg);
        return runCommand(command, root_ / "stderr");
    }

    // Uses EXPECT rather than ASSERT so the test goes on; on an unreadable answer it returns a
    // default-constructed T.
    template <class T>
    static T answered(const callOutcome& result) {
        EXPECT_EQ(result.status, 0) << result.err;
        auto read = json::fromJson<T>(result.out);
        EXPECT_TRUE(read) << result.out;
        return read ? *read : T{};
    }

    // Turns sample names into full paths and opens them on `files`. The answer is the list of
    // table names, which the tests expect to be the bare file names.
    static std::vector<std::string> open(const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(path(name));
        return answered<std::vector<std::string>>(call("OpenFiles", {"\"files\"", json::toJson(paths)}));
    }

    // Appends `FORMAT TSV` so the body can be compared text for text with `tsvOf`. A failed
    // statement yields an empty string after recording the failure.
    static std::string byHand(const std::string& statement) {
        auto answer = maker_->query(statement + " FORMAT TSV");
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : "";
    }

    // Renders a page the way the engine's TSV does: cells joined by tabs, rows ended by newlines,
    // NULL written as `\N`.
    static std::string tsvOf(const Page& page) {
        std::string text;
        for (const auto& row : items(page.rows)) {
            for (size_t i = 0; i < row.size(); ++i) text += (i ? "\t" : "") + row[i].value_or("\\N");
            text += "\n";
        }
        return text;
    }

    // Builds a view spec for table `table` in database `files` with alias `f`, an empty where
    // group and a limit of 50. `extra` is spliced in before `"limit"`, so it must begin with a
    // comma. Doubled braces are fmt's escape for a literal brace.
    static std::string specOf(const std::string& table, const std::string& extra = "") {
        return fmt::format(R"({{"server":"files","database":"files","table":{},"alias":"f",)"
                           R"("where":{{"op":"group","children":[]}}{},"limit":50}})",
                           json::toJson(table), extra);
    }

    // Names of the tables in database `files`, which is where opened files appear.
    static std::vector<std::string> fileTables() {
        std::vector<std::string> names;
        for (const Table& table : answered<std::vector<Table>>(call("Tables", {"\"files\""}))) {
            if (table.database == "files") names.push_back(table.name);
        }
        return names;
    }

    // The static members are shared by all tests in the suite. Files opened in one test persist in
    // the engine folder for later ones, since each call's engine reuses that folder.
    static localServer* maker_;
    static fs::path root_;
    static fs::path samples_;
};

localServer* localKind::maker_ = nullptr;
fs::path localKind::root_;
fs::path localKind::samples_;

TEST_F(localKind, TablesListTheDatabasesOfTheEngineTheCallStarted) {
    auto tables = answered<std::vector<Table>>(call("Tables", {"\"files\""}));
    std::vector<std::string> databases;
    for (const Table& table : tables) databases.push_back(table.database);
    EXPECT_NE(std::find(databases.begin(), databases.end(), "system"), databases.end());
    // The engine keeps its tables in the configured folder.
    EXPECT_TRUE(fs::is_directory(root_ / "engine" / "engine"));
    auto drivers = answered<std::vector<Driver>>(call("Drivers"));
    // Three drivers are expected. The third is `local`, takes no user and can hold views.
    ASSERT_EQ(drivers.size(), 3u);
    EXPECT_EQ(drivers[2].name, "local");
    EXPECT_FALSE(drivers[2].user);
    EXPECT_TRUE(drivers[2].views);
}

TEST_F(localKind, AFolderThatCannotBeMadeIsTheListingsFailure) {
    auto listed = call("Tables", {"\"broken\""});
    EXPECT_EQ(listed.status, 1);
    // The whole failure text is checked: the server name, the folder and the operating system's
    // reason, followed by a newline.
    EXPECT_EQ(listed.err, fmt::format("server broken: making the folder {}: Not a directory\n",
                                      (root_ / "plain" / "sub").string()));
}

TEST_F(localKind, AFolderAnotherEngineHoldsIsRefusedWithTheEnginesReason) {
    // `holder` runs an engine on the same folder for the whole test, so the engine that the call
    // starts must refuse to share it.
    localServer holder;
    localServerOptions options;
    options.dataFolder = (root_ / "engine").string();
    options.users = {"default"};
    auto started = holder.start(options);
    ASSERT_TRUE(started) << started.error();
    auto listed = call("Tables", {"\"files\""});
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(listed.err.starts_with("server files: the local engine did not start: tallowmere-local: ")) << listed.err;
    EXPECT_NE(listed.err.find("Another server instance in same directory is already running"), std::string::npos)
        << listed.err;
}

TEST_F(localKind, AnEngineLogGrownLargeIsKeptAsTheOlderOneAndANewOneStarts) {
    fs::create_directories(root_ / "engine");
    fs::path log = root_ / "engine" / "server.log";
    // 5 << 20 is 5,242,880 bytes. That is large enough that the next start moves the log aside
    // whole.
    std::string grown(5 << 20, 'x');
    std::ofstream(log) << grown;
    answered<std::vector<Table>>(call("Tables", {"\"files\""}));
    EXPECT_LT(fs::file_size(log), grown.size());
    ASSERT_TRUE(fs::exists(root_ / "engine" / "server.log.old"));
    EXPECT_EQ(fs::file_size(root_ / "engine" / "server.log.old"), grown.size());
    // A log below the size stays and grows.
    std::uintmax_t kept = fs::file_size(log);
    // The appended line is exactly 25 bytes, which is where the `kept + 25` bound comes from.
    // Growth of at least that much shows the small log was kept rather than rotated, and the
    // `.old` size shows it was not overwritten.
    std::ofstream(log, std::ios::app) << "a line of an earlier run\n";
    answered<std::vector<Table>>(call("Tables", {"\"files\""}));
    EXPECT_GE(fs::file_size(log), kept + 25);
    EXPECT_EQ(fs::file_size(root_ / "engine" / "server.log.old"), grown.size());
}

TEST_F(localKind, AnOpenedParquetFileAnswersAsTheSameStatementsOverFileSentByHand) {
    ASSERT_EQ(open({"sample.parquet"}), std::vector<std::string>{"sample.parquet"});
    const std::string source = fmt::format("file('{}', 'Parquet')", literal(path("sample.parquet")));

    // Every call is a program of its own: the view outlives the engine that made it.
    auto page = answered<Page>(call("Rows", {specOf("sample.parquet", R"(,"columns":["f.id","f.city","f.amount","f.at"],)"
                                                                          R"("sort":[{"key":"f.amount","descending":true}])"),
                                                          "1"}));
    EXPECT_EQ(tsvOf(page), byHand("SELECT * FROM " + source + " ORDER BY amount DESC LIMIT 50"));
    ASSERT_EQ(items(page.headers).size(), 4u);
    // Index 3 is the `at` column, a DateTime, which the page reports with kind `time`.
    EXPECT_EQ(page.headers->at(3).kind, "time");

    // ids 0 to 300 are 301 rows. 301 = 4 × 75 + 1 and id 0 is Oslo, so Oslo counts 76 and the
    // other three cities count 75 each.
    const std::string under301 = R"(,"where":{"op":"group","children":[{"op":"<","ref":"f.id","values":["301"]}]})";
    auto tally = answered<Tally>(call("Facet", {specOf("sample.parquet", under301), "\"f.city\"", "\"\"", "2"}));
    EXPECT_EQ(tally.values, 4u);
    std::map<std::string, std::uint64_t> counts;
    // The std::map orders cities by their bytes, so the lines come out in the same order as the
    // `ORDER BY city` they are compared with.
    for (const Count& count : items(tally.counts)) counts[count.value.value_or("\\N")] = count.count;
    std::string counted;
    for (const auto& [value, n] : counts) counted += value + "\t" + std::to_string(n) + "\n";
    EXPECT_EQ(counted, byHand("SELECT city, count() FROM " + source + " WHERE id < 301 GROUP BY city ORDER BY city"));

    const char* chart = R"({"id":"c","x":"f.city","measures":[{"fn":"sum","ref":"f.amount"}],"split":""})";
    auto plot = answered<Plot>(call("Chart", {specOf("sample.parquet", R"(,"where":{"op":"group","children":[{"op":">=","ref":"f.id","values":["100"]}]})"),
                                              chart, "3"}));
    ASSERT_EQ(items(plot.series).size(), 1u);
    std::map<std::string, double> drawn;
    // Pairs each label with the value at the same index in the single series.
    for (size_t i = 0; i < items(plot.labels).size(); ++i) drawn[plot.labels->at(i)] = items(plot.series->at(0).values).at(i);
    std::string charted;
    // fmt's default form of a double is compared with the engine's TSV text of the same sums, so
    // both must print them identically.
    for (const auto& [label, value] : drawn) charted += fmt::format("{}\t{}\n", label, value);
    EXPECT_EQ(charted, byHand("SELECT city, sum(amount) FROM " + source + " WHERE id >= 100 GROUP BY city ORDER BY city"));
}

TEST_F(localKind, CompressedCsvAndJsonLinesReadAsTheirFormats) {
    ASSERT_EQ(open({"sample.csv.gz", "sample.jsonl"}), (std::vector<std::string>{"sample.csv.gz", "sample.jsonl"}));
    // All three samples hold the same rows, so the Parquet file's first 50 by id serve as the
    // expected text for both CSV and JSON Lines.
    const std::string expected = byHand(fmt::format("SELECT id, city FROM file('{}', 'Parquet') ORDER BY id LIMIT 50",
                                                    literal(path("sample.parquet"))));
    for (const char* table : {"sample.csv.gz", "sample.jsonl"}) {
        SCOPED_TRACE(table);
        auto page = answered<Page>(call("Rows", {specOf(table, R"(,"columns":["f.id","f.city"],"sort":[{"key":"f.id"}])"), "1"}));
        EXPECT_EQ(tsvOf(page), expected);
    }
}

TEST_F(localKind, ANameWithQuotesAndBackticksIsReadAsItIs) {
    ASSERT_EQ(open({"it's `odd`.tsv"}), std::vector<std::string>{"it's `odd`.tsv"});
    auto page = answered<Page>(call("Rows", {specOf("it's `odd`.tsv", R"(,"columns":["f.one","f.two"])"), "1"}));
    EXPECT_EQ(tsvOf(page), "1\ttwo\n");
}

TEST_F(localKind, OpeningTheSameFileAgainKeepsItsTableAndCloseLeavesTheFile) {
    ASSERT_EQ(open({"sample.jsonl"}), std::vector<std::string>{"sample.jsonl"});
    // Opening a file a second time answers with the same table name rather than a new one.
    ASSERT_EQ(open({"sample.jsonl"}), std::vector<std::string>{"sample.jsonl"});
    auto closed = call("CloseFile", {"\"files\"", "\"sample.jsonl\""});
    EXPECT_EQ(closed.status, 0) << closed.err;
    auto left = fileTables();
    EXPECT_EQ(std::find(left.begin(), left.end(), "sample.jsonl"), left.end());
    // Closing drops the table but leaves the data file on disk.
    EXPECT_TRUE(fs::exists(path("sample.jsonl")));
}

TEST_F(localKind, FilesTheEngineCannotReadAreRefusedWithItsReason) {
    struct testCase {
        std::string name;
        std::string starts;  // what the failure starts with
        std::string holds;   // what the failure holds further on
    };
    // `notes.txt` is refused by extension before any path is read, so its text begins with the
    // bare name. The engine's own refusals begin with the full path and carry the engine's `Code:`
    // text.
    const testCase cases[] = {
        {"notes.txt", "notes.txt: no known format for its extension", ""},
        {"broken.parquet", path("broken.parquet") + ": ", "Code: "},
        {"missing.csv", path("missing.csv") + ": ", "Code: "},
        {"a*.csv", path("a*.csv") + ": a path with * ? { or } is read by the engine as a pattern", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = call("OpenFiles", {"\"files\"", json::toJson(std::vector<std::string>{path(c.name)})});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.starts_with(c.starts)) << refused.err;
        EXPECT_NE(refused.err.find(c.holds), std::string::npos) << refused.err;
    }
    auto left = fileTables();
    // A file the engine failed to read must not be left behind as a table.
    EXPECT_EQ(std::find(left.begin(), left.end(), "broken.parquet"), left.end());
}

TEST_F(localKind, AFolderWithoutTheDemoNamedToKeepTheSavedViewsKeepsThem) {
    // The saved view's target is the `files` server, which `[views]` names to keep saved views.
    View saved{.id = "kept-1", .server = "files", .database = "files", .table = "sample.parquet", .name = "mine",
               .view = R"({"columns":["f.id"]})"};
    auto stored = call("SaveView", {json::toJson(saved)});
    ASSERT_EQ(stored.status, 0) << stored.err;
    auto listed = answered<std::vector<View>>(call("Views"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "kept-1");
    EXPECT_EQ(listed[0].name, "mine");
    EXPECT_EQ(listed[0].view, saved.view);
}

TEST_F(localKind, OnlyALocalServerOpensFiles) {
    auto refused = call("OpenFiles", {"\"remote\"", json::toJson(std::vector<std::string>{path("sample.jsonl")})});
    EXPECT_EQ(refused.status, 1);
    // The refusal text is checked in full, including the trailing newline.
    EXPECT_EQ(refused.err, "remote opens no files: only a local server does\n");
}

}  // namespace
}  // namespace tallowmere
