// The entry: logging, the application object, then the window (or one headless call).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/call_command.h"
#include "app/log_shipping.h"
#include "quorvane/quorvane.h"
#include "quorvane/slog.h"
#ifdef TALLOWMERE_HAS_SHELL
#include "shell/desktop.h"
#include "shell/shell.h"
#endif

namespace {

// Closes the logging library on every way out of the entry.
struct closeLogsAtExit {
    ~closeLogsAtExit() {
        if (auto failure = quorvane::Close()) fmt::print(stderr, "closing the logs failed: {}\n", failure->text);
    }
};

// No console: every record goes to the shipping sink only (when shipping is enabled).
void installLogger() {
    quorvane::setProcessLogger(quorvane::New(quorvane::Writers({}), quorvane::Level(quorvane::level::debug),
                                             quorvane::Sinks({tallowmere::logShippingSink()})));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    installLogger();
    closeLogsAtExit closing;
    auto log = quorvane::processLogger().with({{"scope", "main"}});

    auto app = tallowmere::App::NewApp();
    if (!args.empty() && args.front() == "call") {
        return tallowmere::runCall(*app, std::span(args).subspan(1), stdout, stderr);
    }
    log.info("running the desktop app", {{"version", tallowmere::versionText}});
#ifdef TALLOWMERE_HAS_SHELL
    bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
    tallowmere::windowOptions options;
    options.startup = [&app](tallowmere::tokenPtr shell) { app->startup(std::move(shell)); };
    app->useSaveDialog(tallowmere::saveFileDialog);
    auto ran = tallowmere::runShell(options, *app, automation);
    if (!ran) {
        log.error("the desktop app failed to run", {{"error", ran.error().text()}});
        fmt::print(stderr, "the desktop app failed to run: {}\n", ran.error().text());
    }
#else
    fmt::print(stderr, "tallowmere {}: the window is not part of this build; use `tallowmere call METHOD`\n",
               tallowmere::versionText);
#endif
    return 0;
}
