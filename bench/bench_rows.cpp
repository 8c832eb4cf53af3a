// `Rows` of 5,000 rows of the demo events through the application object, beside a plain libcurl fetch of the
// same statement with the same parameters: both times and their ratio, measured in one run.
#include <cstdio>

#include "app/app.h"
#include "clickhouse/client.h"
#include "json/binding.h"
#include "query/sql_builder.h"

#ifdef TALLOWMERE_HAS_LOCAL
#include "demo_bench.h"
#endif

namespace tallowmere {
namespace {

// Twelve columns, user_id at least 10, newest ts first, at most 5000 rows.
constexpr const char* view = R"({"server":"local","database":"demo","table":"events","alias":"e",
  "columns":["e.event_id","e.ts","e.user_id","e.event_type","e.status","e.duration_ms","e.amount","e.referrer",
             "e.score","e.tags","e.properties","e.payload"],
  "where":{"op":"group","children":[{"op":">=","ref":"e.user_id","values":["10"]}]},
  "sort":[{"key":"e.ts","descending":true}],"limit":5000})";

int run() {
#ifndef TALLOWMERE_HAS_LOCAL
    std::puts("bench_rows: the local server is not part of this build");
    return 0;
#else
    auto bench = demoBench::start("bench_rows");
    if (!bench) return 1;
    const localServer& server = bench->server;
    auto app = bench->newApp();
    Spec spec = *json::fromJson<Spec>(view);

    auto builder = newBuilder("", spec);
    auto statement = builder->rowsStatement();
    client shape(app->http(), "local", server.url(), "default", server.password(), browseSettings(), "bench");
    // The client only computes the "rows" request's parameters, so the raw URL carries the same
    // settings; default_format makes the raw answer the same format.
    parameterSet set = shape.values("rows", parameters(builder->params().begin(), builder->params().end()));
    set["default_format"] = {"JSONCompactEachRowWithNamesAndTypes"};
    std::string url = server.url() + "/?" + encodeQuery(set);
    curl_slist* headers = adminHeaders(server);
    CURL* curl = curl_easy_init();

    // Twenty measured rounds; the two extra first rounds are warm-ups left out of the sums.
    constexpr int rounds = 20;
    benchClock::duration rawTime{}, rowsTime{};
    size_t bytes = 0, rows = 0;
    std::uint64_t ask = 0;
    for (int round = 0; round < rounds + 2; ++round) {  // two warm-up rounds
        auto before = benchClock::now();
        // bytes and rows keep the last round's values, the ones printed.
        bytes = rawFetch(curl, url, statement->text, headers);
        auto between = benchClock::now();
        auto page = app->Rows(spec, ++ask);
        auto after = benchClock::now();
        if (!page) {
            std::fprintf(stderr, "bench_rows: %s\n", page.error().text().c_str());
            return 1;
        }
        rows = items(page->rows).size();
        if (round < 2) continue;
        rawTime += between - before;
        rowsTime += after - between;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // Each sum divided by the measured rounds gives milliseconds per round; the ratio is the App
    // time over the raw time.
    double raw = milliseconds(rawTime) / rounds, through = milliseconds(rowsTime) / rounds;
    std::printf("bench_rows: %zu rows, %zu bytes per answer, %d rounds\n", rows, bytes, rounds);
    std::printf("  raw libcurl fetch: %8.2f ms\n  App::Rows:         %8.2f ms\n  ratio:             %8.2f\n", raw,
                through, through / raw);
    return 0;
#endif
}

}  // namespace
}  // namespace tallowmere

int main() { return tallowmere::run(); }
