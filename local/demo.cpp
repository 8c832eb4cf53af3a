/*
 * Builds the demo data and keeps its log streams current. loadDemo opens a session and runs the
 * schema statements in order through runAll, then calls topUpLogs, which issues one generated
 * INSERT per stream covering the gap up to now. liveLogs runs a background thread with its own
 * session; once a second it calls appendDue, which inserts each stream's due records and advances
 * that stream's position in a vector. Every row is produced by engine functions over numbers(), so
 * the program sends only a few integers into each statement.
 */
#include "demo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

namespace tallowmere::local {

namespace {

// Only whether this file can be opened in the data folder matters; its content is never read.
constexpr std::string_view markerName = "demo-loaded";

// Run only when the marker is absent, and the tables are dropped and rebuilt each time, so an
// interrupted load is redone from scratch. The events insert places record n at n × 31,536 ms
// before now, so its million rows span 31,536,000 s, which is a year. Each event's user_id, 1 + r1
// % 10000, falls within the users 1..10000 created above.
constexpr std::string_view schema[] = {
    "CREATE DATABASE IF NOT EXISTS demo",
    "DROP TABLE IF EXISTS demo.events SYNC",
    "DROP TABLE IF EXISTS demo.users SYNC",
    R"sql(CREATE TABLE demo.users (
        user_id UInt32,
        name String,
        nickname Nullable(String),
        email String,
        country LowCardinality(String),
        plan Enum8('free' = 1, 'pro' = 2, 'team' = 3, 'enterprise' = 4),
        signup_date Date,
        created_at DateTime64(3),
        is_active Bool,
        credit Nullable(Decimal(12, 2)),
        tags Array(String)
    ) ENGINE = MergeTree ORDER BY user_id)sql",
    R"sql(CREATE TABLE demo.events (
        event_id UUID,
        ts DateTime64(3),
        date Date,
        user_id UInt32,
        event_type LowCardinality(String),
        status Enum8('ok' = 0, 'warning' = 1, 'error' = 2),
        duration_ms Nullable(UInt32),
        amount Decimal(10, 2),
        is_mobile Bool,
        referrer Nullable(String),
        score Nullable(Float64),
        tags Array(String),
        properties Map(String, String),
        payload JSON
    ) ENGINE = MergeTree PARTITION BY toYYYYMM(date) ORDER BY (date, event_type, ts))sql",
    R"sql(INSERT INTO demo.users SELECT
        number + 1,
        concat(['Ada', 'Bo', 'Chen', 'Dara', 'Eli', 'Fay', 'Gus', 'Hana', 'Ivo', 'Jun'][number % 10 + 1], ' ',
               ['Smith', 'Okafor', 'Ivanova', 'García', 'Tanaka', 'Müller', 'Nguyen', 'Haddad'][intDiv(number, 10) % 8 + 1]),
        if(cityHash64(number, 6) % 3 = 0, NULL, concat('nick', toString(cityHash64(number, 7) % 1000))),
        concat('user', toString(number + 1), '@example.com'),
        ['US', 'DE', 'FR', 'JP', 'BR', 'IN', 'GB', 'NG', 'CA', 'AU'][cityHash64(number) % 10 + 1],
        ['free', 'pro', 'team', 'enterprise'][cityHash64(number, 1) % 4 + 1],
        toDate('2021-01-01') + toIntervalDay(cityHash64(number, 2) % 1500),
        toDateTime64('2021-01-01 00:00:00', 3) + toIntervalMillisecond(cityHash64(number, 3) % 129600000000),
        cityHash64(number, 4) % 10 != 0,
        if(number % 7 = 0, NULL, toDecimal64((cityHash64(number, 5) % 100000) / 100, 2)),
        arraySlice(['beta', 'vip', 'churn-risk', 'newsletter', 'mobile'], 1 + number % 3, cityHash64(number, 8) % 3)
    FROM numbers(10000))sql",
    // A year of events up to now, made by the engine itself: seconds, not minutes.
    R"sql(INSERT INTO demo.events SELECT
        generateUUIDv4(number),
        t,
        toDate(t),
        1 + r1 % 10000,
        ['page_view', 'click', 'signup', 'purchase', 'search', 'logout', 'error'][1 + r2 % 7],
        CAST(if(r3 % 20 = 0, 2, if(r3 % 7 = 0, 1, 0)), 'Enum8(\'ok\' = 0, \'warning\' = 1, \'error\' = 2)'),
        if(r4 % 9 = 0, NULL, r4 % 5000),
        toDecimal32((r5 % 100000) / 100, 2),
        r6 % 3 = 0,
        if(r7 % 4 = 0, NULL, ['https://search.example/q', 'https://news.example/', 'https://social.example/feed', ''][1 + r7 % 4]),
        if(r8 % 6 = 0, NULL, (r8 % 10000) / 100.0),
        arraySlice(['a', 'b', 'c', 'd', 'e'], 1 + r9 % 5, r9 % 3),
        map('browser', ['firefox', 'chrome', 'safari'][1 + r1 % 3], 'lang', ['en', 'de', 'ja', 'pt'][1 + r2 % 4]),
        CAST(concat('{"device":{"os":"', ['linux', 'macos', 'windows', 'ios', 'android'][1 + r3 % 5],
                    '","version":', toString(r4 % 20),
                    '},"geo":{"city":"', ['Berlin', 'Tokyo', 'Lagos', 'Lima', 'Oslo'][1 + r5 % 5],
                    '"},"page":{"path":"/p/', toString(r7 % 50), '"}',
                    if(r8 % 4 = 0, ',"experiment":{"name":"checkout-v2"}', ''), '}'), 'JSON')
    FROM (SELECT number,
                 now64(3) - toIntervalMillisecond(number * 31536 + cityHash64(number) % 1000) AS t,
                 cityHash64(number, 1) AS r1, cityHash64(number, 2) AS r2, cityHash64(number, 3) AS r3,
                 cityHash64(number, 4) AS r4, cityHash64(number, 5) AS r5, cityHash64(number, 6) AS r6,
                 cityHash64(number, 7) AS r7, cityHash64(number, 8) AS r8, cityHash64(number, 9) AS r9
          FROM numbers_mt(1000000))
    SETTINGS max_insert_threads = 2)sql",
};

// The log streams, and the table that gathers them; the streams keep records as the program ships them.
constexpr std::string_view logsSchema[] = {
    "CREATE DATABASE IF NOT EXISTS logs",
    R"sql(CREATE TABLE IF NOT EXISTS logs.tallowmere (
        ts DateTime64(6),
        inserted_at DateTime64(6) DEFAULT now64(6),
        level LowCardinality(String),
        scope LowCardinality(String),
        log String,
        attrs JSON
    ) ENGINE = MergeTree ORDER BY ts)sql",
    "CREATE TABLE IF NOT EXISTS logs.gateway AS logs.tallowmere",
    "CREATE TABLE IF NOT EXISTS logs.billing AS logs.tallowmere",
    "CREATE TABLE IF NOT EXISTS logs.streams AS logs.tallowmere ENGINE = Merge(logs, '.*')",
    "CREATE DATABASE IF NOT EXISTS tallowmere",
    R"sql(CREATE TABLE IF NOT EXISTS tallowmere.views (
        id String,
        server String,
        database String,
        table String,
        name String,
        view String,
        removed Bool,
        saved_at DateTime64(6) DEFAULT now64(6)
    ) ENGINE = MergeTree ORDER BY (id, saved_at))sql",
};

struct stream {
    std::string_view name;
    int64_t everyMicroseconds;      // one record of the history this often, on average
    int64_t liveEveryMicroseconds;  // one live record this often while the server runs
    std::string_view scopes;        // an SQL array of scope names
};

// Worked paces: a full week of history holds 604,800 s / 20 s = 30,240 tallowmere records, 100,800
// gateway records and 10,080 billing records. Live, gateway gains two records a second and
// tallowmere one every five seconds.
constexpr stream streams[] = {
    {"tallowmere", 20'000'000, 5'000'000,
     "['send', 'post', 'logsQuery', 'logsRecords', 'storeView', 'loadConfig', 'change']"},
    {"gateway", 6'000'000, 500'000, "['accept', 'route', 'auth', 'proxy', 'tls']"},
    {"billing", 60'000'000, 2'000'000, "['invoice', 'charge', 'refund', 'sync']"},
};

// The history's records arrived a little after their time; live records arrive as they are written, so a
// reader that follows `inserted_at` never sees one land behind a newer mark.
constexpr std::string_view historyInsertedAt = "ts + toIntervalMillisecond(20 + r1 % 3000)";
constexpr std::string_view liveInsertedAt = "now64(6)";

constexpr int64_t weekMicroseconds = int64_t{7} * 24 * 3600 * 1'000'000;

// Microseconds since the Unix epoch, the unit the SQL below converts with fromUnixTimestamp64Micro
// and toUnixTimestamp64Micro.
int64_t nowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// `count` records of one stream after `from`, one every `every` microseconds with some jitter.
std::string recordsInsert(const stream& into, int64_t from, int64_t count, int64_t every,
                          std::string_view insertedAt) {
    // Record n (from 0) gets ts = from + (n+1)·every − h % every, so it lands in (from + n·every,
    // from + (n+1)·every]. That is strictly after `from` and never past from + count·every. For
    // example, with from 0, every 5,000,000 and h % every = 1,200,000, record 0 sits at 3,800,000.
    // The r1..r6 hashes are taken of ts, so a given time always gets the same level, message and
    // attributes. Level by r2 % 100 splits 2% DUMP, 38% DEBUG, 42% INFO, 12% WARN and 6% ERROR,
    // and only WARN and ERROR carry a status.
    std::string step = std::to_string(every);
    return "INSERT INTO logs." + std::string(into.name) +
           " (ts, inserted_at, level, scope, log, attrs) SELECT ts, " + std::string(insertedAt) + ", "
           "multiIf(r2 % 100 < 2, 'DUMP', r2 % 100 < 40, 'DEBUG', r2 % 100 < 82, 'INFO', r2 % 100 < 94, 'WARN', 'ERROR'), "
           "s, "
           "multiIf(r2 % 100 < 2, 'dump', r2 % 100 < 40, ['page answered', 'query answered', 'request cancelled'][1 + r3 % 3], "
           "r2 % 100 < 82, ['request sent', 'answer read', 'config read', 'view stored', 'cache refreshed'][1 + r3 % 5], "
           "r2 % 100 < 94, ['slow answer', 'retrying after \"timeout\"', 'change refused'][1 + r3 % 3], "
           "['clickhouse refused the statement', 'could not read clickhouse''s answer', 'connection reset\\nby peer'][1 + r3 % 3]), "
           "CAST(concat('{\"source\":\"', ['client.cpp', 'rows.cpp', 'views.cpp', 'config.cpp'][1 + r4 % 4], ':', "
           "toString(10 + r4 % 400), '\",\"server\":\"', ['local', 'analytics', 'search'][1 + r5 % 3], "
           "'\",\"duration_ms\":', toString(r6 % 2500), ',\"user\":{\"id\":\"u-', toString(1 + r1 % 50), '\"}', "
           "if(r2 % 100 >= 82, concat(',\"status\":', toString([500, 503, 404, 408][1 + r3 % 4])), ''), '}'), 'JSON') "
           "FROM (SELECT fromUnixTimestamp64Micro(toInt64(" + std::to_string(from) + " + (number + 1) * " + step +
           " - cityHash64(number, 0) % " + step + ")) AS ts, " + std::string(into.scopes) +
           "[1 + cityHash64(number, 7) % length(" + std::string(into.scopes) + ")] AS s, "
           "cityHash64(ts, 1) AS r1, cityHash64(ts, 2) AS r2, cityHash64(ts, 3) AS r3, cityHash64(ts, 4) AS r4, "
           "cityHash64(ts, 5) AS r5, cityHash64(ts, 6) AS r6 FROM numbers(" + std::to_string(count) + "))";
}

// Runs the statements in order and returns the first failure; statements already run stay applied.
outcome<void> runAll(session& in, auto const& statements) {
    for (std::string_view statement : statements) {
        if (auto done = in.execute(statement); !done) {
            return done;
        }
    }
    return {};
}

// The newest record time of a stream, in microseconds, or 0 for an empty stream.
outcome<int64_t> newest(session& in, const stream& of) {
    progress ignored;
    auto answer = in.run("SELECT toUnixTimestamp64Micro(max(ts)) FROM logs." + std::string(of.name),
                         "TabSeparated", {}, ignored);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // The TabSeparated answer is the number followed by a newline. strtoll stops at the newline,
    // and an empty answer also reads as 0.
    return std::strtoll(std::string(answer->bytes()).c_str(), nullptr, 10);
}

// For each stream, adds the records missing between its newest record and now, never reaching back
// more than a week. An empty stream (newest 0) gets the full week; at one record per 20 s that is
// 30,240 records.
outcome<void> topUpLogs(session& in) {
    int64_t upto = nowMicroseconds();
    for (const stream& each : streams) {
        auto last = newest(in, each);
        if (!last) {
            return std::unexpected(std::move(last.error()));
        }
        // Starting from the newest record repeats nothing, because generated times are strictly
        // after `from`.
        int64_t from = std::max(*last, upto - weekMicroseconds);
        // Less than one interval is missing, so there is nothing to add. For example, billing
        // (every 60 s) whose last record is 45 s old is skipped.
        if (upto - from < each.everyMicroseconds) {
            continue;
        }
        // Integer division drops the partial interval at the end; a later top-up picks it up,
        // starting from the newest record.
        int64_t count = (upto - from) / each.everyMicroseconds;
        if (auto added = in.execute(recordsInsert(each, from, count, each.everyMicroseconds, historyInsertedAt));
            !added) {
            // A failure ends the loop, but streams handled before it keep their new records.
            return added;
        }
    }
    return {};
}

// Appends each stream's records that fell due since its last append; returns where each stream goes on.
outcome<void> appendDue(session& in, std::span<int64_t> nextFrom, int64_t upto) {
    for (size_t i = 0; i < std::size(streams); ++i) {
        const stream& each = streams[i];
        // Worked example: gateway, every 500,000 µs, with upto 1,200,000 µs past its position
        // gives count 2. The position then moves by 1,000,000, and the remaining 200,000 counts
        // toward the next call.
        int64_t count = (upto - nextFrom[i]) / each.liveEveryMicroseconds;
        if (count == 0) {
            continue;
        }
        std::string insert = recordsInsert(each, nextFrom[i], count, each.liveEveryMicroseconds, liveInsertedAt);
        if (auto added = in.execute(insert); !added) {
            return added;
        }
        // The position advances only after a successful insert, so a failed round is retried next
        // time with a larger count. A failure also skips the later streams for that round.
        nextFrom[i] += count * each.liveEveryMicroseconds;
    }
    return {};
}

}  // namespace

// The thread starts here and immediately uses the mutex, condition variable and stopping_, which
// is why thread_ is declared after them. core must outlive this object, since run opens its
// session on it.
liveLogs::liveLogs(const engine& core, const std::atomic<bool>& stopRequested)
    : stopRequested_(stopRequested), thread_([this, &core] { run(core); }) {}

// Because stopping_ is set under the mutex, the thread either sees it before waiting or is woken
// by the notify. join then waits out any insert in progress, so the thread's session has closed by
// the time this returns.
liveLogs::~liveLogs() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void liveLogs::run(const engine& core) {
    auto opened = core.open();
    if (!opened) {
        std::fprintf(stderr, "tallowmere-local: live demo records stopped: %s\n", opened.error().text.c_str());
        return;
    }
    // Every stream starts at the thread's start time, so live records begin there.
    std::vector<int64_t> nextFrom(std::size(streams), nowMicroseconds());
    bool reported = false;
    std::unique_lock hold(mutex_);
    // wait_for returns true only once stopping_ is set; a plain one-second timeout returns false
    // and runs one round of appends.
    while (!wake_.wait_for(hold, std::chrono::seconds(1), [this] { return stopping_; })) {
        // The lock is released during the insert so the destructor can set stopping_ without
        // waiting for it to finish.
        hold.unlock();
        auto appended = appendDue(*opened, nextFrom, nowMicroseconds());
        hold.lock();
        // One report per failing spell, not one a second.
        if (!appended && !reported && !stopping_ && !stopRequested_) {
            std::fprintf(stderr, "tallowmere-local: appending live demo records failed: %s\n",
                         appended.error().text.c_str());
        }
        // Any successful round clears this, so a new failure after a recovery is reported again.
        reported = !appended;
    }
}

// The marker is written only after every step succeeds, so any failure makes the next start load
// the demo again. With the marker present, only the IF NOT EXISTS log schema and a top-up run, and
// the demo tables stay as they are.
outcome<void> loadDemo(const engine& core, const std::string& folder) {
    auto opened = core.open();
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    session& in = *opened;
    std::string marker = folder + "/" + std::string(markerName);
    if (!std::ifstream(marker)) {
        std::fprintf(stderr, "tallowmere-local: loading the demo data\n");
        if (auto loaded = runAll(in, schema); !loaded) {
            return loaded;
        }
        if (auto loaded = runAll(in, logsSchema); !loaded) {
            return loaded;
        }
        if (auto logs = topUpLogs(in); !logs) {
            return logs;
        }
        std::ofstream(marker) << "the demo data is loaded\n";
        return {};
    }
    // These statements only create what is missing, so rerunning them keeps the existing log
    // records.
    if (auto schemaKept = runAll(in, logsSchema); !schemaKept) {
        return schemaKept;
    }
    return topUpLogs(in);
}

}  // namespace tallowmere::local
