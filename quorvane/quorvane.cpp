/*
 * Builds the program's logger. The options fill a config, the console handler is made from it, and
 * each sink wraps the handler built so far. Sinks are also recorded in a process-wide registry
 * under a mutex, which Close empties before flushing them.
 */
#include "quorvane/quorvane.h"

#include "quorvane/color.h"
#include "quorvane/config.h"
#include "quorvane/handler.h"
#include "quorvane/multi_writer.h"
#include "quorvane/text_formatter.h"

#include <mutex>

namespace quorvane {

namespace {

// Every sink of every logger made by New, in order of making.
struct sinkRegistry {
    std::mutex lock;
    std::vector<std::shared_ptr<Sink>> sinks;
};

sinkRegistry& registry() {
    static sinkRegistry shared;
    return shared;
}

std::shared_ptr<handler> consoleFor(const config& settings) {
    auto raw = std::make_shared<multiWriter>(settings.writers);
    std::shared_ptr<writer> lines = raw;
    // The text formatter writes through the coloring wrapper, while the console handler is also
    // given the uncolored multiWriter.
    if (settings.colors) lines = std::make_shared<colorWriter>(raw, settings.lineStyles, settings.fieldStyles);
    return std::make_shared<consoleHandler>(textFormatter(settings.minimum, lines), raw);
}

}  // namespace

option Level(level minimum) {
    return [minimum](config& settings) { settings.minimum = minimum; };
}

option Writers(std::vector<std::shared_ptr<writer>> writers) {
    // Writers replaces the list, so only the last Writers option counts, while Sinks appends to
    // it.
    return [writers = std::move(writers)](config& settings) { settings.writers = writers; };
}

option Sinks(std::vector<std::shared_ptr<Sink>> sinks) {
    return [sinks = std::move(sinks)](config& settings) {
        settings.sinks.insert(settings.sinks.end(), sinks.begin(), sinks.end());
    };
}

logger New(std::vector<option> options) {
    config settings;
    for (const option& apply : options) apply(settings);
    std::shared_ptr<handler> outermost = consoleFor(settings);
    // The first sink given ends up outermost, so it sees every record first.
    for (auto sink = settings.sinks.rbegin(); sink != settings.sinks.rend(); ++sink) {
        // Walking backwards with sinks A then B, B wraps the console first and A wraps B, so A is
        // outermost.
        outermost = (*sink)->Attach(std::move(outermost));
    }
    {
        std::lock_guard hold(registry().lock);
        registry().sinks.insert(registry().sinks.end(), settings.sinks.begin(), settings.sinks.end());
    }
    return logger(std::move(outermost));
}

std::optional<failure> Close() {
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard hold(registry().lock);
        // Swapping the list out under the lock lets the sinks close without holding it, and a
        // later Close finds the list empty.
        sinks.swap(registry().sinks);
    }
    std::vector<failure> failures;
    for (const auto& sink : sinks) {
        if (auto failed = sink->Close()) failures.push_back(std::move(*failed));
    }
    return joinFailures(failures);
}

}  // namespace quorvane
