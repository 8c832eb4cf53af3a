// A Parquet file of 10^7 rows opened as a table of a local server that the program runs itself: opening it,
// the first rows and a facet through the application object, beside the same statements over file() sent
// alone with libcurl to the same engine; times and ratios measured in one run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "clickhouse/client.h"
#include "embedded/local_engine.h"
#include "json/binding.h"
#include "query/sql_builder.h"

#ifdef TALLOWMERE_HAS_LOCAL
#include "demo_bench.h"
#endif

namespace tallowmere {
namespace {

#ifdef TALLOWMERE_HAS_LOCAL
namespace fs = std::filesystem;

// Measured rounds only; the warm-up round is extra, and report divides each sum by this count.
constexpr int rounds = 5;

// The statement with the view of the file replaced by file() over the file itself.
std::string overFile(std::string text, const std::string& path) {
    const std::string view = quote("files") + "." + quote("big.parquet");
    std::string direct = "file('" + literalEscaper(path) + "', 'Parquet')";
    // Each search resumes past the inserted text, so a path that itself contains the view's text
    // is not replaced again.
    for (size_t at = text.find(view); at != std::string::npos; at = text.find(view, at + direct.size())) {
        text.replace(at, view.size(), direct);
    }
    return text;
}

// Each field sums milliseconds over the measured rounds: raw for the libcurl fetch and through for
// the App call; the open measure fills only through.
struct timing {
    double raw = 0;
    double through = 0;
};

// The ratio is taken on the sums, which equals the ratio of the averages since both share the
// divisor rounds.
void report(const char* what, const timing& measured) {
    std::printf("  %-12s raw libcurl %9.2f ms   App %9.2f ms   ratio %6.2f\n", what, measured.raw / rounds,
                measured.through / rounds, measured.through / measured.raw);
}
#endif

int run() {
#ifndef TALLOWMERE_HAS_LOCAL
    std::puts("bench_files: the local server is not part of this build");
    return 0;
#else
    // mkdtemp makes the folder and fills the trailing XXXXXX of pattern in place, which is why
    // pattern's writable buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "tallowmere-bench-files-XXXXXX").string();
    fs::path folder = ::mkdtemp(pattern.data());
    std::string path = (folder / "big.parquet").string();
    // The configuration names the server "files" with the local driver and its engine folder; HOME
    // is then pointed at the temporary folder that holds it.
    fs::create_directories(folder / ".config");
    std::ofstream(folder / ".config" / "tallowmere.toml")
        << "[servers]\n  [servers.files]\n    driver = \"local\"\n    folder = \"" << (folder / "engine").string() << "\"\n";
    ::setenv("HOME", folder.c_str(), 1);
    int status = 0;
    {
        // The application lives in this block so it is gone before stopEngines and the folder's
        // removal.
        auto app = App::NewApp();
        // Writes the file through the App: city uses number % 4 + 1 because arrays are 1-based, so
        // number 5 gives index 2, 'Lima'.
        auto made = app->Query("files", "", "INSERT INTO FUNCTION file('" + literalEscaper(path) + "', 'Parquet') "
                               "SELECT number AS id, ['Oslo', 'Lima', 'Kyiv', 'Pune'][number % 4 + 1] AS city, "
                               "number * 1.5 AS amount FROM numbers(10000000)", 1);
        auto engine = engineFor((folder / "engine").string(), false);
        auto url = engine->running();
        // When the insert worked, the engine has no URL; otherwise the insert's error is printed.
        if (!made || !url) {
            std::fprintf(stderr, "bench_files: %s\n", made ? "the engine does not run" : made.error().text().c_str());
            status = 1;
        } else {
            Spec spec = *json::fromJson<Spec>(R"({"server":"files","database":"files","table":"big.parquet","alias":"f",
              "columns":["f.id","f.city","f.amount"],"where":{"op":"group","children":[]},"limit":100})");
            auto builder = newBuilder("", spec);
            auto rows = builder->rowsStatement();
            auto facet = builder->facetStatement("f.city", "");
            // The client is built only to produce the parameter set of a "rows" request, so the
            // raw fetch carries the same settings as the App's, with the output format set to
            // match.
            client shape(app->http(), "files", *url, "default", engine->password(engineAdministrator),
                         browseSettings(), "bench");
            parameterSet set = shape.values("rows", parameters(builder->params().begin(), builder->params().end()));
            set["default_format"] = {"JSONCompactEachRowWithNamesAndTypes"};
            std::string address = *url + "/?" + encodeQuery(set);
            curl_slist* headers = curl_slist_append(nullptr, "X-ClickHouse-User: default");
            headers = curl_slist_append(headers, ("X-ClickHouse-Key: " + engine->password(engineAdministrator)).c_str());
            CURL* curl = curl_easy_init();

            timing open, first, counted;
            std::uint64_t ask = 0;
            for (int round = 0; round < rounds + 1; ++round) {  // one warm-up round
                // Closing before each open makes every round time a fresh open.
                auto closed = app->CloseFile("files", "big.parquet");
                auto t1 = benchClock::now();
                auto opened = app->OpenFiles("files", {path});
                auto t2 = benchClock::now();
                rawFetch(curl, address, overFile(rows->text, path), headers);
                auto t3 = benchClock::now();
                // Each App call gets the next number of ask.
                auto page = app->Rows(spec, ++ask);
                auto t4 = benchClock::now();
                rawFetch(curl, address, overFile(*facet, path), headers);
                auto t5 = benchClock::now();
                auto tally = app->Facet(spec, "f.city", "", ++ask);
                auto t6 = benchClock::now();
                // A failed call, even in the warm-up round, ends the loop and the run's status.
                if (!closed || !opened || !page || !tally) {
                    std::fprintf(stderr, "bench_files: a call failed\n");
                    status = 1;
                    break;
                }
                if (round == 0) continue;
                open.through += milliseconds(t2 - t1);
                first.raw += milliseconds(t3 - t2);
                first.through += milliseconds(t4 - t3);
                counted.raw += milliseconds(t5 - t4);
                counted.through += milliseconds(t6 - t5);
            }
            curl_easy_cleanup(curl);
            curl_slist_free_all(headers);
            if (status == 0) {
                std::printf("bench_files: a Parquet file of 10^7 rows (%.1f MiB), %d rounds\n",
                            static_cast<double>(fs::file_size(path)) / (1 << 20), rounds);
                std::printf("  open file    %9.2f ms (App::OpenFiles: the schema read, the view made)\n",
                            open.through / rounds);
                report("first rows", first);
                report("facet", counted);
            }
        }
    }
    // Runs after the application is destroyed; removing the folder then deletes the file, the
    // configuration and the engine's data.
    stopEngines();
    fs::remove_all(folder);
    return status;
#endif
}

}  // namespace
}  // namespace tallowmere

int main() { return tallowmere::run(); }
