// `Chart` of the demo events (time axis, split by event type, two measures) through the application object,
// beside plain libcurl fetches of the same two statements with the same parameters: both times and their ratio,
// measured in one run.
#include <cstdio>

#include "app/app.h"
#include "clickhouse/chart.h"
#include "clickhouse/clickhouse.h"
#include "clickhouse/kinds.h"
#include "json/binding.h"

#ifdef TALLOWMERE_HAS_LOCAL
#include "demo_bench.h"
#endif

namespace tallowmere {
namespace {

constexpr const char* view = R"({"server":"local","database":"demo","table":"events","alias":"e",
  "where":{"op":"group","children":[]},"limit":100})";
constexpr const char* request = R"({"id":"bench","x":"e.ts","split":"e.event_type",
  "measures":[{"fn":"count"},{"fn":"avg","ref":"e.duration_ms"}]})";

int run() {
#ifndef TALLOWMERE_HAS_LOCAL
    std::puts("bench_chart: the local server is not part of this build");
    return 0;
#else
    auto bench = demoBench::start("bench_chart");
    if (!bench) return 1;
    const localServer& server = bench->server;
    auto app = bench->newApp();
    Spec spec = *json::fromJson<Spec>(view);
    ChartSpec chartSpec = *json::fromJson<ChartSpec>(request);

    // The two statements, made by the chart's own pieces; the axis needs the extent's answer once.
    ServerConfig config{.driver = "clickhouse", .url = server.url(), .user = "default", .password = server.password()};
    auto made = newClickHouse(app->http(), "local", config);
    const auto& kind = dynamic_cast<const clickhouse&>(**made);
    auto query = newChartQuery(kind, token::background(), spec, chartSpec);
    auto range = extent(token::background(), kind.browse(), *query);
    auto chosen = axisFor(kindOf(range->type), *range, *query);
    if (!query || !range || !chosen) {
        std::fprintf(stderr, "bench_chart: the chart's statements could not be made\n");
        return 1;
    }
    std::string statements[2] = {extentStatement(*query), *bucketStatement(chartSpec.split, *query, *chosen)};
    parameterSet set = kind.browse().values(query->purpose, parameters(query->builder.params().begin(),
                                                                       query->builder.params().end()));
    set["default_format"] = {"JSONEachRow"};
    std::string url = server.url() + "/?" + encodeQuery(set);
    curl_slist* headers = adminHeaders(server);
    CURL* curl = curl_easy_init();

    constexpr int rounds = 10;
    benchClock::duration rawTime{}, chartTime{};
    size_t bytes = 0, labels = 0, series = 0;
    std::uint64_t ask = 0;
    for (int round = 0; round < rounds + 2; ++round) {  // two warm-up rounds
        auto before = benchClock::now();
        bytes = rawFetch(curl, url, statements[0], headers) + rawFetch(curl, url, statements[1], headers);
        auto between = benchClock::now();
        auto plot = app->Chart(spec, chartSpec, ++ask);
        auto after = benchClock::now();
        if (!plot) {
            std::fprintf(stderr, "bench_chart: %s\n", plot.error().text().c_str());
            return 1;
        }
        labels = items(plot->labels).size();
        series = items(plot->series).size();
        if (round < 2) continue;
        rawTime += between - before;
        chartTime += after - between;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    double raw = milliseconds(rawTime) / rounds, through = milliseconds(chartTime) / rounds;
    std::printf("bench_chart: %zu labels, %zu series, %zu bytes per answer, %d rounds\n", labels, series, bytes,
                rounds);
    std::printf("  raw libcurl fetches: %8.2f ms\n  App::Chart:          %8.2f ms\n  ratio:               %8.2f\n",
                raw, through, through / raw);
    return 0;
#endif
}

}  // namespace
}  // namespace tallowmere

int main() { return tallowmere::run(); }
