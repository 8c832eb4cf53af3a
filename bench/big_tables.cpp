/*
 * Makes the benchmarks' event tables in the database big on a local server started over a kept
 * data folder, and measures how many rows a statement reads. The list from tables() drives
 * everything: startBigTables walks it and calls make for each table, while bigTableNames gives the
 * same names in the same order. make skips a table whose total_rows already matches and otherwise
 * drops, creates, fills and optimizes it. summedRead POSTs a statement with libcurl, drops the
 * body through dropped, and takes read_rows from the X-ClickHouse-Summary header through
 * headerLine.
 */
#include "big_tables.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace tallowmere {
namespace {

// rows is the count the table must hold to be kept; order is the text placed inside ORDER BY
// (...).
struct bigTable {
    std::string name;
    std::uint64_t rows;
    std::string order;
};

std::vector<bigTable> tables() {
    std::vector<bigTable> all;
    // Powers 6, 7 and 8 give 10^6, 10^7 and 10^8 rows and names such as by_time_e6; each size adds
    // its time-ordered table first, so the list runs smallest first.
    for (int power : {6, 7, 8}) {
        std::uint64_t rows = 1;
        for (int i = 0; i < power; ++i) rows *= 10;
        std::string size = "e" + std::to_string(power);
        all.push_back({"by_time_" + size, rows, "ts"});
        all.push_back({"by_type_" + size, rows, "event_type, ts"});
    }
    return all;
}

std::string createStatement(const bigTable& table) {
    return "CREATE TABLE big." + table.name +
           " (ts DateTime, event_type LowCardinality(String), status LowCardinality(String), "
           "country LowCardinality(String), user_id UInt64, amount Float64, duration_ms UInt32, message String) "
           "ENGINE = MergeTree ORDER BY (" + table.order + ")";
}

// A wide event table over 30 days: skewed event types, three statuses, 20 countries, an id of about one
// distinct value per 20 rows, two numbers and a short text.
std::string fillStatement(const bigTable& table) {
    // intDiv(number * 2592000, n) spreads the rows evenly over 2592000 seconds (30 days): with n =
    // 10^6, row 500000 lands 1296000 s, or 15 days, after the start. Each column hashes number
    // with its own second argument, so the columns vary independently. Repeated array entries set
    // the skew: 'view' fills 4 of 12 slots and 'ok' 8 of 10. user_id is taken modulo rows / 20, at
    // least 1, so the modulus is never zero; e6 gives 50000 ids.
    std::string n = std::to_string(table.rows);
    return "INSERT INTO big." + table.name +
           " SELECT toDateTime('2026-01-01 00:00:00') + intDiv(number * 2592000, " + n + "), "
           "['view','view','view','view','click','click','buy','search','login','logout','error','share']"
           "[1 + cityHash64(number, 1) % 12], "
           "['ok','ok','ok','ok','ok','ok','ok','ok','warning','error'][1 + cityHash64(number, 2) % 10], "
           "concat('C', toString(cityHash64(number, 3) % 20)), "
           "cityHash64(number, 4) % " + std::to_string(std::max<std::uint64_t>(table.rows / 20, 1)) + ", "
           "(cityHash64(number, 5) % 100000) / 100, "
           "toUInt32(cityHash64(number, 6) % 5000), "
           "concat('request ', toString(cityHash64(number, 7) % 1000), ' took its time') "
           "FROM numbers(" + n + ") SETTINGS max_insert_threads = 2";
}

// Gives 0 when the query fails or returns nothing (the table does not exist), so make then
// rebuilds the table.
std::uint64_t rowsOf(const localServer& server, const bigTable& table) {
    auto answer = server.query("SELECT total_rows FROM system.tables WHERE database = 'big' AND name = '" +
                               table.name + "' FORMAT TSV");
    if (!answer || answer->empty()) return 0;
    return std::stoull(*answer);
}

std::expected<void, std::string> make(const localServer& server, const bigTable& table) {
    // A table already holding its expected rows is kept between runs and not rebuilt.
    if (rowsOf(server, table) == table.rows) return {};
    auto started = std::chrono::steady_clock::now();
    // DROP first clears a partly filled leftover; OPTIMIZE FINAL merges the freshly inserted
    // parts. The first failing statement ends the table, with its name in the error.
    for (std::string statement : {"DROP TABLE IF EXISTS big." + table.name, createStatement(table),
                                  fillStatement(table), "OPTIMIZE TABLE big." + table.name + " FINAL"}) {
        auto done = server.query(statement);
        if (!done) return std::unexpected(table.name + ": " + done.error());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("bench_big: made big.%s (%llu rows) in %.1f s\n", table.name.c_str(),
                static_cast<unsigned long long>(table.rows), seconds);
    return {};
}

// libcurl calls this once per header line. Only the summary header is read, and its quoted
// read_rows number is stored; if the header came more than once, the last value would win.
// Returning size * count keeps the transfer going, because libcurl aborts on any other value.
size_t headerLine(char* text, size_t size, size_t count, void* read) {
    static const std::regex readRows("\"read_rows\":\"([0-9]+)\"");
    std::string line(text, size * count);
    std::smatch found;
    if (line.starts_with("X-ClickHouse-Summary") && std::regex_search(line, found, readRows)) {
        *static_cast<std::uint64_t*>(read) = std::stoull(found[1]);
    }
    return size * count;
}

// The answer's body is not needed; taking every byte lets the transfer finish.
size_t dropped(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

std::expected<void, std::string> startBigTables(localServer& server) {
    // TALLOWMERE_BIG_TABLES is a folder fixed by the build, so the data outlives each run;
    // readySeconds of 600 leaves room for a slow start over large tables.
    std::string folder = std::string(TALLOWMERE_BIG_TABLES);
    std::filesystem::create_directories(folder);
    localServerOptions options;
    options.dataFolder = folder;
    options.readySeconds = 600;
    auto started = server.start(options);
    if (!started) return std::unexpected(started.error());
    if (auto made = server.query("CREATE DATABASE IF NOT EXISTS big"); !made) return std::unexpected(made.error());
    // The first table that cannot be made stops the start, and its error is returned as is.
    for (const bigTable& table : tables()) {
        if (auto done = make(server, table); !done) return done;
    }
    return {};
}

std::vector<std::string> bigTableNames() {
    std::vector<std::string> names;
    for (const bigTable& table : tables()) names.push_back(table.name);
    return names;
}

// read stays 0 if the header never arrives or the request fails, since the result of
// curl_easy_perform is not checked.
std::uint64_t summedRead(CURL* curl, const std::string& url, const std::string& body, curl_slist* headers) {
    std::uint64_t read = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, dropped);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &read);
    curl_easy_perform(curl);
    // Clearing the header callback stops later uses of the same handle from calling headerLine
    // with a pointer to this call's finished local.
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, nullptr);
    return read;
}

}  // namespace tallowmere
