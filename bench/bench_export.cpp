// `Save` of the million demo events in TSV beside a plain libcurl download of the same statement into a file, with
// the program's resident memory during the save; and `LogsQuery` with three dimensions beside the slowest of its
// four statements sent alone. Everything is measured side by side in one run.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "clickhouse/client.h"
#include "clickhouse/logs.h"
#include "json/binding.h"
#include "query/sql_builder.h"

#ifdef TALLOWMERE_HAS_LOCAL
#include "demo_bench.h"
#endif

namespace tallowmere {
namespace {

using clock = std::chrono::steady_clock;

constexpr const char* eventsView = R"({"server":"local","database":"demo","table":"events","alias":"e",
  "columns":["e.event_id","e.ts","e.date","e.user_id","e.event_type","e.status","e.duration_ms","e.amount",
             "e.is_mobile","e.referrer","e.score","e.tags","e.properties","e.payload"],
  "where":{"op":"group","children":[]},"limit":100})";

const std::vector<std::string> eventsNames{"event_id", "ts",       "date",  "user_id", "event_type",
                                           "status",   "duration", "amount", "mobile",  "referrer",
                                           "score",    "tags",     "properties", "payload"};

size_t intoFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

#ifdef TALLOWMERE_HAS_LOCAL

// A plain libcurl POST of `body` to `url`, its answer written by `write` into `target`.
void rawPost(const std::string& url, const std::string& body, const localServer& server,
             curl_write_callback write, void* target) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = adminHeaders(server);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, target);
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

// A field of /proc/self/status in kB.
long statusKb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// Resets the peak resident size that VmHWM reports.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int benchSave(App& app, const localServer& server, const std::filesystem::path& folder) {
    Spec spec = *json::fromJson<Spec>(eventsView);
    auto builder = newBuilder("", spec);
    auto statement = builder->viewStatement(eventsNames);
    client shape(app.http(), "local", server.url(), "default", server.password(), browseSettings(), "bench");
    parameterSet set = shape.values("save", parameters(builder->params().begin(), builder->params().end()));
    set["max_execution_time"] = {"0"};
    std::string url = server.url() + "/?" + encodeQuery(set);
    std::string body = statement->text + " FORMAT TSV";
    auto rawPath = folder / "raw.tsv";
    auto savedPath = folder / "saved.tsv";
    app.useSaveDialog([&](const tokenPtr&, const saveDialogOptions&) -> expected<std::string> { return savedPath.string(); });

    constexpr int rounds = 3;
    clock::duration rawTime{}, saveTime{};
    long peakGrowth = 0;
    for (int round = 0; round < rounds + 1; ++round) {  // one warm-up round
        auto before = clock::now();
        FILE* file = std::fopen(rawPath.c_str(), "w");
        rawPost(url, body, server, intoFile, file);
        std::fclose(file);
        auto between = clock::now();
        resetPeak();
        long resident = statusKb("VmRSS");
        auto saved = app.Save(spec, eventsNames, "TSV", static_cast<std::uint64_t>(round) + 1);
        auto after = clock::now();
        peakGrowth = std::max(peakGrowth, statusKb("VmHWM") - resident);
        if (!saved) {
            std::fprintf(stderr, "bench_export: %s\n", saved.error().text().c_str());
            return 1;
        }
        if (round == 0) continue;
        rawTime += between - before;
        saveTime += after - between;
    }
    auto bytes = std::filesystem::file_size(savedPath);
    bool same = bytes == std::filesystem::file_size(rawPath);
    double raw = milliseconds(rawTime) / rounds, through = milliseconds(saveTime) / rounds;
    std::printf("bench_export: Save of demo.events in TSV, %ju bytes (%s the raw download's size), %d rounds\n",
                static_cast<std::uintmax_t>(bytes), same ? "equal to" : "NOT equal to", rounds);
    std::printf("  raw libcurl download to a file: %9.2f ms\n  App::Save:                      %9.2f ms\n"
                "  ratio:                          %9.2f\n  resident growth during a save:  %9.2f MB\n",
                raw, through, through / raw, peakGrowth / 1024.0);
    return 0;
}

int benchLogs(App& app, const localServer& server) {
    LogsFilter filter;
    filter.period = "7d";
    filter.search = "answer";
    filter.dimensions = std::vector<std::string>{"level", "stream", "attrs.server"};
    std::vector<logsStatement> statements{*recordsStatement(filter)};
    CURL* curl = curl_easy_init();
    curl_slist* headers = adminHeaders(server);
    for (const std::string& dimension : *filter.dimensions) statements.push_back(*facetStatement(dimension, filter));
    client logs(app.http(), "local", server.url(), "default", server.password(), logsSettings(), "bench");

    constexpr int rounds = 5;
    clock::duration slowestTime{}, sumTime{}, queryTime{};
    std::uint64_t ask = 0;
    size_t records = 0;
    for (int round = 0; round < rounds + 1; ++round) {
        clock::duration slowest{}, sum{};
        for (const logsStatement& one : statements) {
            parameterSet set = logs.values("logs", one.params);
            set["default_format"] = {"JSONEachRow"};
            auto before = clock::now();
            rawFetch(curl, server.url() + "/?" + encodeQuery(set), one.text, headers);
            auto took = clock::now() - before;
            slowest = std::max(slowest, took);
            sum += took;
        }
        auto before = clock::now();
        auto result = app.LogsQuery("local", filter, ++ask);
        auto took = clock::now() - before;
        if (!result) {
            std::fprintf(stderr, "bench_export: %s\n", result.error().text().c_str());
            return 1;
        }
        records = items(result->records).size();
        if (round == 0) continue;
        slowestTime += slowest;
        sumTime += sum;
        queryTime += took;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    double slowest = milliseconds(slowestTime) / rounds, sum = milliseconds(sumTime) / rounds,
           query = milliseconds(queryTime) / rounds;
    std::printf("bench_export: LogsQuery over 7 days with three dimensions, %zu records, %d rounds\n", records, rounds);
    std::printf("  slowest statement alone:   %8.2f ms\n  the four one after another: %6.2f ms\n"
                "  App::LogsQuery:            %8.2f ms\n  ratio to the slowest:      %8.2f (the sum would be %.2f)\n",
                slowest, sum, query, query / slowest, sum / slowest);
    return 0;
}

#endif

int run() {
#ifndef TALLOWMERE_HAS_LOCAL
    std::puts("bench_export: the local server is not part of this build");
    return 0;
#else
    auto bench = demoBench::start("bench_export");
    if (!bench) return 1;
    auto app = bench->newApp();
    int saved = benchSave(*app, bench->server, bench->folder);
    return saved != 0 ? saved : benchLogs(*app, bench->server);
#endif
}

}  // namespace
}  // namespace tallowmere

int main() { return tallowmere::run(); }
