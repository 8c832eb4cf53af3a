#include "app/call_command.h"

#include <fmt/format.h>

#include "app/bound.h"

namespace tallowmere {

int runCall(App& app, std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
    if (args.empty()) {
        fmt::print(err, "usage: tallowmere call METHOD [JSON-ARG ...]\n");
        return 1;
    }
    auto answer = callBound(app, args.front(), args.subspan(1));
    if (!answer) {
        fmt::print(err, "{}\n", answer.error().text());
        return 1;
    }
    fmt::print(out, "{}\n", *answer);
    return 0;
}

}  // namespace tallowmere
