// Decoding answers: selectCells beside a plain libcurl fetch of the same bytes from the local server, the
// decoder's own throughput on a byte buffer, the memory of a capped endless statement, and a storm of
// superseded asks.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/asks.h"
#include "clickhouse/client.h"
#include "clickhouse/decode.h"
#include "clickhouse/select.h"
#include "../tests/clickhouse/pieces_source.h"
#include "../tests/clickhouse/process_counts.h"

#ifdef TALLOWMERE_HAS_LOCAL
#include "local/local_server.h"
#endif

namespace tallowmere {
namespace {

using clock = std::chrono::steady_clock;

double millisecondsSince(clock::time_point start) {
    return std::chrono::duration<double, std::milli>(clock::now() - start).count();
}

// A field of /proc/self/status in kB.
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// Decodes a whole answer held in memory into `table`, as selectCells does while the answer streams in.
size_t decodeBuffer(std::string_view answer, cells& table) {
    piecesSource source = piecesSource::viewing(answer, 256 * 1024);
    answerReader reader(source);
    if (!reader.another().value_or(false)) return 0;
    if (!decodeHeads(reader, table)) return 0;
    if (!decodeRows(reader, std::numeric_limits<std::int64_t>::max(), table)) return 0;
    return table.rows.size();
}

std::string answerBytes;  // the wide table's answer, for the decoder's own throughput

void decodeThroughput(benchmark::State& state) {
    for (auto _ : state) {
        auto table = std::make_unique<cells>();
        benchmark::DoNotOptimize(decodeBuffer(answerBytes, *table));
        state.PauseTiming();  // freeing the cells is the caller's cost, not the decoder's
        table.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answerBytes.size()));
}
BENCHMARK(decodeThroughput)->Unit(benchmark::kMillisecond)->MinTime(3);

#ifdef TALLOWMERE_HAS_LOCAL

size_t discard(char*, size_t size, size_t count, void* total) {
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

size_t keep(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// The same exchange as the client's, done with libcurl alone; the body goes to `sink`.
struct rawFetch {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string url;
    std::string body;

    rawFetch(const std::string& base, const std::string& password, const parameterSet& set, std::string statement)
        : url(base + "/?" + encodeQuery(set)), body(std::move(statement)) {
        headers = curl_slist_append(headers, "Content-Type: text/plain");
        headers = curl_slist_append(headers, "X-ClickHouse-User: default");
        headers = curl_slist_append(headers, ("X-ClickHouse-Key: " + password).c_str());
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    }
    ~rawFetch() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    size_t discarded() {
        size_t total = 0;
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
        curl_easy_perform(easy);
        return total;
    }

    std::string kept() {
        std::string all;
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &all);
        curl_easy_perform(easy);
        return all;
    }
};

constexpr const char* wideTable = R"(CREATE TABLE wide (
    id UInt64, at DateTime64(3), price Decimal(18, 4), ratio Float64, name String, body String,
    tags Array(String), attrs Map(String, String), maybe Nullable(Int64), point Tuple(x Float64, y Float64),
    flag Bool, note Nullable(String)
) ENGINE = MergeTree ORDER BY id)";

constexpr const char* wideRows = R"(INSERT INTO wide SELECT
    number, toDateTime64('2026-01-01 00:00:00', 3) + number / 1000, number / 7, number / 3,
    'name ' || toString(number),
    concat('line "quoted" \\ back\tslash\n', repeat('lorem ipsum <b>&amp; dolor ', 6), 'caf\xC3\xA9 \xE2\x80\xA8 ',
           toString(number)),
    ['alpha', 'b' || toString(number % 10), 'gamma'], map('k', toString(number), 'z', 'v<w>'),
    if(number % 3 = 0, NULL, number * 1000003), (number / 2, number / 4), number % 2 = 0,
    if(number % 5 = 0, NULL, 'note')
FROM numbers(200000))";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compareWithRawFetch(localServer& server, client& browse) {
    const std::string statement = "SELECT * FROM wide ORDER BY id";
    parameterSet set = browse.values("rows");
    set["default_format"] = {"JSONCompactEachRowWithNamesAndTypes"};
    rawFetch fetch(server.url(), server.password(), set, statement);
    answerBytes = fetch.kept();

    std::vector<double> raw;
    std::vector<double> decoded;
    size_t rows = 0;
    size_t bytes = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = clock::now();
        bytes = fetch.discarded();
        raw.push_back(millisecondsSince(start));
        start = clock::now();
        auto answer = selectCells(browse, token::background(), "rows", statement, browse.values("rows"), 1'000'000);
        decoded.push_back(millisecondsSince(start));
        if (!answer) {
            std::printf("selectCells failed: %s\n", answer.error().text().c_str());
            return;
        }
        rows = answer->rows.size();
    }
    std::printf("wide table: %zu rows, %.1f MB answered\n", rows, static_cast<double>(bytes) / 1e6);
    std::printf("  raw libcurl fetch (median of 5):   %8.1f ms\n", median(raw));
    std::printf("  selectCells (median of 5):         %8.1f ms\n", median(decoded));
    std::printf("  ratio selectCells / raw fetch:     %8.2f (aim: at most 1.5)\n", median(decoded) / median(raw));
    cells table;
    auto start = clock::now();
    size_t decodedRows = decodeBuffer(answerBytes, table);
    double ms = millisecondsSince(start);
    std::printf("  decoding the buffer alone:         %8.1f ms, %zu rows, %.0f MB/s\n", ms, decodedRows,
                static_cast<double>(answerBytes.size()) / 1e6 / (ms / 1e3));
}

void memoryOfACappedEndlessStatement(client& console) {
    long before = statusKb("VmRSS");
    auto start = clock::now();
    auto answer = selectCells(console, token::background(), "query", "SELECT * FROM system.numbers",
                              console.values("query"), 1000);
    double ms = millisecondsSince(start);
    long after = statusKb("VmRSS");
    if (!answer) {
        std::printf("memory check failed: %s\n", answer.error().text().c_str());
        return;
    }
    std::printf(
        "SELECT * FROM system.numbers, cap 1000: %zu rows, capped %s, %.1f ms, resident memory %+.1f MB "
        "(aim: well under a second, under 20 MB)\n",
        answer->rows.size(), answer->capped ? "yes" : "no", ms, static_cast<double>(after - before) / 1024);
}

void supersession(localServer& server, client& browse) {
    const int asksSent = 200;
    asks registry;
    auto context = token::background();
    const std::string statement = "SELECT /* " + browse.session() + " */ sleep(1) AS slept, {ask:UInt32} AS ask";
    size_t threads = testing::threadsRunning();
    size_t sockets = testing::socketsOpen();

    std::atomic<int> answered{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> stale{0};
    std::atomic<int> other{0};
    std::atomic<int> answeringAsk{0};
    std::vector<std::thread> calls;
    auto start = clock::now();
    for (int ask = 1; ask <= asksSent; ++ask) {
        calls.emplace_back([&, ask] {
            auto call = registry.begin(context, "rows", static_cast<std::uint64_t>(ask));
            if (!call) {
                (call.error().is(cancelledByNewerAsk()) ? stale : other)++;
                return;
            }
            auto rows = selectCells(browse, *call, "rows", statement,
                                    browse.values("rows", {{"ask", std::to_string(ask)}}), 10);
            if (rows) {
                answered++;
                answeringAsk = std::atoi(rows->rows.at(0).at(1)->c_str());
            } else if (rows.error().is(cancelledByNewerAsk()) &&
                       rows.error().text().starts_with("clickhouse request failed: cancelled by a newer ask")) {
                cancelled++;
            } else {
                other++;
                std::printf("  unexpected failure: %s\n", rows.error().text().c_str());
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& call : calls) call.join();
    double ms = millisecondsSince(start);

    int leftover = -1;
    for (int attempt = 0; attempt < 50 && leftover != 0; ++attempt) {
        auto found = server.query("SELECT count() FROM system.processes WHERE position(query, '/* " + browse.session() +
                                  " */') > 0 AND position(query, 'system.processes') = 0 FORMAT TabSeparated");
        leftover = found ? std::atoi(found->c_str()) : -1;
        if (leftover != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("supersession: %d asks 1 ms apart against a 1 s statement, all done in %.0f ms\n", asksSent, ms);
    std::printf("  answered %d (ask %d), cancelled %d, refused as stale %d, other %d\n", answered.load(),
                answeringAsk.load(), cancelled.load(), stale.load(), other.load());
    std::printf("  leftover queries on the server: %d; threads %zu -> %zu; sockets %zu -> %zu\n", leftover, threads,
                testing::threadsRunning(), sockets, testing::socketsOpen());
}

#endif

}  // namespace
}  // namespace tallowmere

int main(int argc, char** argv) {
    using namespace tallowmere;
#ifdef TALLOWMERE_HAS_LOCAL
    localServer server;
    auto started = server.start();
    if (!started) {
        std::fprintf(stderr, "the local server did not start: %s\n", started.error().c_str());
        return 1;
    }
    auto http = std::make_shared<httpClient>();
    client browse(http, "local", server.url(), "default", server.password(), browseSettings(), newSession());
    client console(http, "local", server.url(), "default", server.password(), consoleSettings(), newSession());
    // Warm up: the first statements of a fresh server load its functions.
    (void)console.post(token::background(), "query", "SELECT * FROM system.numbers LIMIT 10", {}, "JSONEachRow");
    memoryOfACappedEndlessStatement(console);
    if (!console.post(token::background(), "query", wideTable, {}, "JSONEachRow") ||
        !console.post(token::background(), "query", wideRows, {}, "JSONEachRow")) {
        std::fprintf(stderr, "could not make the wide table\n");
        return 1;
    }
    compareWithRawFetch(server, browse);
    supersession(server, browse);
    std::fflush(stdout);
#else
    std::printf("tallowmere-local is not built: only the decoder's throughput on a made-up answer\n");
    answerBytes = "[\"a\",\"b\"]\n[\"UInt64\",\"String\"]\n";
    for (int i = 0; i < 200000; ++i) answerBytes += fmt::format("[{}, \"text \\\"{}\\\" <b>\"]\n", i, i);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
