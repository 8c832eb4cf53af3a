// The logging library: makes the program's logger (console lines and sinks) and closes its sinks at the end.
#pragma once

#include "quorvane/slog.h"
#include "quorvane/writer.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

struct config;

// A setting given to New.
using option = std::function<void(config&)>;

// Something that receives every record besides the console, such as a shipper to a log store.
class Sink {
public:
    virtual ~Sink() = default;

    // The handler that wraps `next`, the handler built so far.
    virtual std::shared_ptr<handler> Attach(std::shared_ptr<handler> next) = 0;

    // Flushes what the sink holds; a failure or none.
    virtual std::optional<failure> Close() = 0;
};

// Records below this level do not reach the console (INFO when not given).
option Level(level minimum);

// Replaces the console's writers (standard output when not given); an empty list writes nowhere.
option Writers(std::vector<std::shared_ptr<writer>> writers);

// Appends sinks; the first given sees every record first.
option Sinks(std::vector<std::shared_ptr<Sink>> sinks);

// Makes a logger from the options, applied in order, and registers its sinks for Close.
logger New(std::vector<option> options);

template <class... Options>
    requires(std::convertible_to<Options, option> && ...)
logger New(Options&&... options) {
    return New(std::vector<option>{option(std::forward<Options>(options))...});
}

// Closes every sink registered by New, in the order they were made, and forgets them: their failures joined,
// one per line, or none. A second Close has nothing left to close.
std::optional<failure> Close();

}  // namespace quorvane
