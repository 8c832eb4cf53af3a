#include "app/call_command.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/bound.h"

namespace tallowmere {

namespace {

constexpr const char* usage = "usage: tallowmere call [--save-as PATH] METHOD [JSON-ARG ...]\n";

// Without a window the save dialog gives a fixed answer: the path of --save-as, or "" (cancelled).
saveDialog answering(std::string path) {
    return [path = std::move(path)](const tokenPtr&, const saveDialogOptions&) -> expected<std::string> {
        return path;
    };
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
    if (args.empty()) {
        fmt::print(err, "{}", usage);
        return 1;
    }
    app.useSaveDialog(answering(std::move(saveAs)));
    auto answer = callBound(app, args.front(), args.subspan(1));
    if (!answer) {
        fmt::print(err, "{}\n", answer.error().text());
        return 1;
    }
    fmt::print(out, "{}\n", *answer);
    return 0;
}

}  // namespace tallowmere
