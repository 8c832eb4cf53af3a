// Opening a big table as the page does: rows, count, three facets and the time chart of one view, all at once on
// worker threads, through the application object. For every ask it prints the time to its first answer and to
// its exact one, beside the same exact statement sent alone with libcurl (the ratio), and the rows the server
// read for it. The tables (10^6, 10^7 and 10^8 rows, one ordered by time and one by a category then time) are
// made once in a data folder of the build tree and kept between runs.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "clickhouse/chart.h"
#include "clickhouse/clickhouse.h"
#include "clickhouse/kinds.h"
#include "json/binding.h"
#include "query/sql_builder.h"

#ifdef TALLOWMERE_HAS_LOCAL
#include "big_tables.h"
#include "demo_bench.h"
#endif

namespace tallowmere {
namespace {

#ifdef TALLOWMERE_HAS_LOCAL

constexpr int pageRows = 200;

// With --exact every ask is sent as an exact one, with no first answer: the program as it was before first
// answers from a spread of the rows, measured beside it.
bool exactOnly = false;

// Whether an answer was exact; a page of rows always is.
bool answeredExactly(const Page&) { return true; }
template <class Answer>
bool answeredExactly(const Answer& answer) {
    return answer.exact;
}

// Whether an answered ask was exact, or its failure.
template <class Answer>
expected<bool> exactness(const expected<Answer>& answer) {
    if (!answer) return std::unexpected(answer.error());
    return answeredExactly(*answer);
}

// The view asked for its exact answers, or for whatever answers first.
Spec withExactness(Spec spec, bool exact) {
    spec.exact = exact || exactOnly;
    return spec;
}

const char* const facetRefs[] = {"t.event_type", "t.country", "t.user_id"};

// The page's first sort of a table: the newest rows first, unless the table has 10^7 rows or more and its sort
// key does not begin with the time; then its sort key. Before that choice (--exact) always the newest first.
std::vector<Sort> firstSort(App& app, const std::string& table) {
    std::vector<Sort> newest{{.key = "t.ts", .descending = true}};
    auto tables = app.Tables("local");
    if (exactOnly || !tables) return newest;
    for (const Table& listed : *tables) {
        if (listed.database != bigDatabase || listed.name != table) continue;
        const std::vector<std::string>& key = items(listed.sort);
        if (listed.rows.value_or(0) < 1e7 || key.empty() || key.front() == "ts") return newest;
        std::vector<Sort> keyed;
        for (const std::string& name : key) keyed.push_back({.key = "t." + name});
        return keyed;
    }
    return newest;
}

Spec viewOf(App& app, const std::string& table) {
    Spec spec;
    spec.server = "local";
    spec.database = bigDatabase;
    spec.table = table;
    spec.alias = "t";
    spec.columns = std::vector<std::string>{"t.ts",     "t.event_type", "t.status", "t.country",
                                            "t.user_id", "t.amount",     "t.duration_ms", "t.message"};
    spec.where = Condition{.op = "group"};
    spec.sort = firstSort(app, table);
    spec.limit = pageRows;
    return spec;
}

ChartSpec timeChart() {
    return ChartSpec{.id = "bench", .x = "t.ts", .measures = std::vector<Measure>{{.fn = "count"}}};
}

// One ask of the open: its first and exact answers' times from the open, and what the server read.
struct askTimes {
    std::string name;
    double first = 0;
    double exact = 0;
    bool approximate = false;
    double alone = 0;
    std::uint64_t readAlone = 0;
    std::string failure;
};

// Runs `ask` (which answers whether its answer was exact) the way the page does: once, and again for the exact
// answer while the first was not.
template <class Ask>
askTimes timed(std::string name, benchClock::time_point opened, Ask ask) {
    askTimes times{.name = std::move(name)};
    for (bool wanted : {false, true}) {
        auto answered = ask(wanted);
        double at = milliseconds(benchClock::now() - opened);
        if (!answered) {
            times.failure = answered.error().text();
            return times;
        }
        if (!wanted) times.first = at;
        times.exact = at;
        if (*answered) return times;
        times.approximate = true;
    }
    return times;
}

// The exact statements of each ask, for the plain fetches.
struct exactStatements {
    std::string name;
    std::vector<std::string> texts;
    parameters values;
    std::string purpose;
};

std::vector<exactStatements> statementsOf(App& app, const localServer& server, const Spec& spec) {
    std::vector<exactStatements> all;
    auto add = [&](std::string name, std::string purpose, auto made) {
        auto builder = newBuilder("", spec);
        auto text = made(*builder);
        all.push_back(exactStatements{std::move(name), {*text},
                                      parameters(builder->params().begin(), builder->params().end()),
                                      std::move(purpose)});
    };
    add("rows", "rows", [](sqlBuilder& b) -> expected<std::string> {
        auto rows = b.rowsStatement();
        if (!rows) return std::unexpected(rows.error());
        return rows->text;
    });
    add("count", "count", [](sqlBuilder& b) { return b.countStatement(); });
    for (const char* ref : facetRefs) {
        add(std::string("facet ") + ref, std::string("facet-") + ref,
            [ref](sqlBuilder& b) { return b.facetStatement(ref, ""); });
    }
    ServerConfig config{.driver = "clickhouse", .url = server.url(), .user = "default", .password = server.password()};
    auto made = newClickHouse(app.http(), "local", config);
    const auto& kind = dynamic_cast<const clickhouse&>(**made);
    ChartSpec chart = timeChart();
    auto query = newChartQuery(kind, token::background(), spec, chart);
    auto range = extent(token::background(), kind.browse(), *query);
    auto chosen = axisFor(kindOf(range->type), *range, *query);
    all.push_back({"chart", {extentStatement(*query), *bucketStatement(chart.split, *query, *chosen)},
                   parameters(query->builder.params().begin(), query->builder.params().end()), query->purpose});
    return all;
}

// Each ask's exact statements sent alone, one after the other: the time and the rows read.
void fetchAlone(App& app, const localServer& server, const Spec& spec, std::vector<askTimes>& times) {
    client shape(app.http(), "local", server.url(), "default", server.password(), browseSettings(), "bench");
    curl_slist* headers = adminHeaders(server);
    CURL* curl = curl_easy_init();
    for (const exactStatements& ask : statementsOf(app, server, spec)) {
        parameterSet set = shape.values(ask.purpose, ask.values);
        set["default_format"] = {"JSONEachRow"};
        std::string url = server.url() + "/?" + encodeQuery(set);
        auto started = benchClock::now();
        std::uint64_t read = 0;
        for (const std::string& text : ask.texts) read += summedRead(curl, url, text, headers);
        for (askTimes& one : times) {
            if (one.name != ask.name) continue;
            one.alone = milliseconds(benchClock::now() - started);
            one.readAlone = read;
        }
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
}

long peakMebibytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Opens `table` as the page does and prints one line per ask.
void openTable(App& app, const localServer& server, const std::string& table, std::uint64_t& ask) {
    Spec spec = viewOf(app, table);
    auto opened = benchClock::now();
    std::vector<std::future<askTimes>> running;
    auto start = [&](std::string name, auto call) {
        running.push_back(std::async(std::launch::async, [name = std::move(name), call, opened] {
            return timed(name, opened, call);
        }));
    };
    std::uint64_t first = ask;
    ask += 100;
    start("rows", [&app, spec, first](bool) { return exactness(app.Rows(spec, first + 1)); });
    start("count", [&app, spec, first](bool exact) {
        return exactness(app.Count(withExactness(spec, exact), first + 2 + exact));
    });
    std::uint64_t next = first + 10;
    for (const char* ref : facetRefs) {
        start(std::string("facet ") + ref, [&app, spec, ref, next](bool exact) {
            return exactness(app.Facet(withExactness(spec, exact), ref, "", next + exact));
        });
        next += 10;
    }
    start("chart", [&app, spec, next](bool exact) {
        return exactness(app.Chart(withExactness(spec, exact), timeChart(), next + exact));
    });
    std::vector<askTimes> times;
    for (auto& one : running) times.push_back(one.get());
    double all = milliseconds(benchClock::now() - opened);
    fetchAlone(app, server, spec, times);
    double alone = 0;
    for (const askTimes& one : times) alone += one.alone;
    // The asks share the server's cores, so each takes longer than alone; the open as a whole is measured against
    // the same statements run one after another.
    std::printf("  %s: every exact answer after %.0f ms; the exact statements alone, one after another, %.0f ms; "
                "ratio %.2f\n",
                table.c_str(), all, alone, all / alone);
    for (const askTimes& one : times) {
        if (!one.failure.empty()) {
            std::printf("    %-16s failed: %s\n", one.name.c_str(), one.failure.c_str());
            continue;
        }
        std::printf("    %-16s first %7.0f ms%s  exact %7.0f ms  alone %7.0f ms  ratio %5.2f  read alone %11llu\n",
                    one.name.c_str(), one.first, one.approximate ? " (≈)" : "    ", one.exact, one.alone,
                    one.exact / one.alone, static_cast<unsigned long long>(one.readAlone));
    }
}

int run() {
    localServer server;
    auto made = startBigTables(server);
    if (!made) {
        std::fprintf(stderr, "bench_big: %s\n", made.error().c_str());
        return 1;
    }
    auto folder = std::filesystem::temp_directory_path() / "tallowmere-bench_big";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tallowmere.toml") << "[servers.local]\ndriver = \"clickhouse\"\nurl = \"" << server.url()
                                               << "\"\nuser = \"default\"\npassword = \"" << server.password()
                                               << "\"\n";
    auto app = App::NewApp((folder / "tallowmere.toml").string());
    std::uint64_t ask = 0;
    std::printf("bench_big: a view opened as the page opens it (rows, count, 3 facets, the time chart at once)\n");
    for (const std::string& table : bigTableNames()) {
        openTable(*app, server, table, ask);
        std::printf("    peak memory of the program: %ld MiB\n", peakMebibytes());
    }
    std::filesystem::remove_all(folder);
    return 0;
}

#endif

}  // namespace
}  // namespace tallowmere

int main([[maybe_unused]] int count, [[maybe_unused]] char** given) {
#ifdef TALLOWMERE_HAS_LOCAL
    tallowmere::exactOnly = count > 1 && std::string_view(given[1]) == "--exact";
    return tallowmere::run();
#else
    std::puts("bench_big: the local server is not part of this build");
    return 0;
#endif
}
