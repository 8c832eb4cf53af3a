// The caller's cost of one log call with the shipping sink attached, beside the same call with no sink, and
// the records per second shipped to the local server's logs.tallowmere; measured side by side in one run.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/log_shipping.h"
#include "quorvane/quorvane.h"

#ifdef TALLOWMERE_HAS_LOCAL
#include "demo_bench.h"
#endif

namespace tallowmere {
namespace {

using clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int callsPerRound = 5000;
constexpr int rounds = 40;

// A typical record of an operation: scope and server from the derived logger, three attributes of its own.
clock::duration timedCalls(const quorvane::logger& base) {
    auto log = base.with({{"scope", "rows"}, {"server", "local"}});
    auto before = clock::now();
    for (int i = 0; i < callsPerRound; ++i) {
        log.debug("rows answered", {{"table", "events"}, {"rows", 5000 + i}, {"duration_ms", 12}});
    }
    return clock::now() - before;
}

double nanosecondsPerCall(clock::duration total) {
    return std::chrono::duration<double, std::nano>(total).count() / (double(rounds) * callsPerRound);
}

#ifdef TALLOWMERE_HAS_LOCAL
std::shared_ptr<quorvane::sniffer::Sink> sinkFor(const localServer& server) {
    return logShippingSink([&](std::string_view name) {
        if (name == logsURLVariable) return server.url();
        return server.password("logs_tallowmere_wo");
    });
}
#endif

int run() {
#ifndef TALLOWMERE_HAS_LOCAL
    std::puts("bench_shipping: the local server is not part of this build");
    return 0;
#else
    auto bench = demoBench::start("bench_shipping");
    if (!bench) return 1;
    const localServer& server = bench->server;
    auto plain = quorvane::New(quorvane::Writers({}), quorvane::Level(quorvane::level::debug));
    auto sink = sinkFor(server);
    auto shipping = quorvane::New(quorvane::Writers({}), quorvane::Level(quorvane::level::debug),
                                  quorvane::Sinks({sink}));
    timedCalls(plain);  // warm-up
    timedCalls(shipping);
    clock::duration plainTime{}, shippingTime{};
    for (int round = 0; round < rounds; ++round) {
        plainTime += timedCalls(plain);
        shippingTime += timedCalls(shipping);
        // Between rounds the sender catches up, so no round meets a full queue.
        while (sink->sender()->queued() > 0) std::this_thread::sleep_for(1ms);
    }
    auto closed = quorvane::Close();
    double without = nanosecondsPerCall(plainTime), with = nanosecondsPerCall(shippingTime);
    std::printf("bench_shipping: %d calls of a debug record with 5 attributes, no console writer\n",
                rounds * callsPerRound);
    std::printf("  no sink:        %8.1f ns per call\n  shipping sink:  %8.1f ns per call\n  ratio:          %8.2f\n",
                without, with, with / without);
    if (closed) std::printf("  close: %s\n", closed->text.c_str());

    // Shipping: a queue's worth of records logged at once, then Close sends what is left.
    constexpr int shipped = 10000;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        auto fresh = sinkFor(server);
        auto log = quorvane::logger(fresh->Attach(plain.target())).with({{"scope", "bench"}});
        auto before = clock::now();
        for (int i = 0; i < shipped; ++i) log.info("shipped record", {{"round", round}, {"i", i}});
        auto failed = fresh->Close();
        double seconds = std::chrono::duration<double>(clock::now() - before).count();
        if (failed) std::printf("  round %d: %s\n", round, failed->text.c_str());
        best = std::max(best, shipped / seconds);
    }
    auto landed = server.query("SELECT count() FROM logs.tallowmere WHERE log = 'shipped record'");
    std::printf("  shipped to the local server: %.0f records per second (best of 3 rounds of %d; %s landed)\n", best,
                shipped, landed ? std::to_string(std::stoul(*landed)).c_str() : landed.error().c_str());
    return 0;
#endif
}

}  // namespace
}  // namespace tallowmere

int main() { return tallowmere::run(); }
