#include "app/call_command.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <future>

#include "app/app.h"
#include "app/bound.h"
#include "json/binding.h"

namespace tallowmere {

namespace {

constexpr const char* usage = "usage: tallowmere call [--save-as PATH] [--progress MS] METHOD [JSON-ARG ...]\n";

// Without a window the save dialog gives a fixed answer: the path of --save-as, or "" (cancelled).
saveDialog answering(std::string path) {
    return [path = std::move(path)](const tokenPtr&, const saveDialogOptions&) -> expected<std::string> {
        return path;
    };
}

// A whole number of milliseconds above 0, or none.
std::optional<int> milliseconds(std::string_view text) {
    int value = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// Runs the call on a thread of its own and, every `every` while it runs, prints the running asks' progress
// on `err` as one JSON line after "progress ".
expected<std::string> callShowingProgress(App& app, std::span<const std::string_view> args, int every,
                                          std::FILE* err) {
    auto running = std::async(std::launch::async, [&] { return callBound(app, args.front(), args.subspan(1)); });
    while (running.wait_for(std::chrono::milliseconds(every)) != std::future_status::ready) {
        auto now = app.Progress();
        if (now && !now->empty()) fmt::print(err, "progress {}\n", json::toJson(*now));
    }
    return running.get();
}

}  // namespace

int runCall(App& app, std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
    std::string saveAs;
    if (!args.empty() && args.front() == "--save-as") {
        if (args.size() < 2 || args[1].empty()) {
            fmt::print(err, "{}", usage);
            return 1;
        }
        saveAs = std::string(args[1]);
        args = args.subspan(2);
    }
    std::optional<int> every;
    if (!args.empty() && args.front() == "--progress") {
        every = args.size() < 2 ? std::nullopt : milliseconds(args[1]);
        if (!every) {
            fmt::print(err, "{}", usage);
            return 1;
        }
        args = args.subspan(2);
    }
    if (args.empty()) {
        fmt::print(err, "{}", usage);
        return 1;
    }
    app.useSaveDialog(answering(std::move(saveAs)));
    auto answer = every ? callShowingProgress(app, args, *every, err) : callBound(app, args.front(), args.subspan(1));
    if (!answer) {
        fmt::print(err, "{}\n", answer.error().text());
        return 1;
    }
    fmt::print(out, "{}\n", *answer);
    return 0;
}

}  // namespace tallowmere
