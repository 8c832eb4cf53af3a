// The entry: logging, the application object, then the window (or one headless call).

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/call_command.h"
#include "app/command_line.h"
#include "app/drivers.h"
#include "app/log_shipping.h"
#include "config/config.h"
#include "config/file_read.h"
#include "embedded/embedded_server.h"
#include "quorvane/quorvane.h"
#include "quorvane/slog.h"
#ifdef TALLOWMERE_HAS_SHELL
#include "shell/desktop.h"
#include "shell/shell.h"
#endif

namespace {

// Closes the logging library on every way out of the entry.
struct closeLogsAtExit {
    // main declares this after installing the logger, so the logs are closed on each return that
    // follows, the headless call's included; a failure to close can only be printed to stderr.
    ~closeLogsAtExit() {
        if (auto failure = quorvane::Close()) fmt::print(stderr, "closing the logs failed: {}\n", failure->text);
    }
};

// The log server: the one the environment names, else the configured local server that loads the demo.
std::shared_ptr<quorvane::sniffer::Sink> shippingSink() {
    // A non-empty variable named by logsURLVariable takes precedence, and logShippingSink is used
    // without reading any config.
    const char* named = std::getenv(std::string(tallowmere::logsURLVariable).c_str());
    if (named != nullptr && *named != '\0') return tallowmere::logShippingSink();
    // An absent config path, a failed read or a failed parse leaves demo empty, which also falls
    // back to logShippingSink.
    std::shared_ptr<tallowmere::localEngine> demo;
    if (auto path = tallowmere::configPath()) {
        auto read = tallowmere::readIfThere(*path);
        if (read && read->text) {
            if (auto config = tallowmere::parseConfig(*read->text, tallowmere::knownKinds())) {
                demo = tallowmere::demoEngineOf(*config);
            }
        }
    }
    if (!demo) return tallowmere::logShippingSink();
    return tallowmere::deferredShippingSink(
        demo->password(tallowmere::engineLogsUser), [demo]() -> std::expected<std::string, std::string> {
            auto url = demo->url();
            if (!url) return std::unexpected(url.error().text());
            return *url;
        });
}

// No console: every record goes to the shipping sink only (when shipping is enabled).
void installLogger() {
    // An empty writer list leaves the shipping sink as the only destination, at debug level.
    quorvane::setProcessLogger(quorvane::New(quorvane::Writers({}), quorvane::Level(quorvane::level::debug),
                                             quorvane::Sinks({shippingSink()})));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    tallowmere::command asked = tallowmere::readCommandLine(args);
    // Help, version and refused command lines return before any logger is installed; a refused one
    // exits with 2 after printing the problem and the usage.
    switch (asked.what) {
        case tallowmere::command::kind::help: fmt::print("{}", tallowmere::usage()); return 0;
        case tallowmere::command::kind::version: fmt::print("tallowmere {}\n", tallowmere::versionText); return 0;
        case tallowmere::command::kind::refused:
            fmt::print(stderr, "tallowmere: {}\n{}", asked.problem, tallowmere::usage());
            return 2;
        case tallowmere::command::kind::call:
        case tallowmere::command::kind::window: break;
    }
    installLogger();
    closeLogsAtExit closing;
    auto log = quorvane::processLogger().with({{"scope", "main"}});

    auto app = tallowmere::App::NewApp();
    // A headless call exits with the code runCall returns and never opens the window.
    if (asked.what == tallowmere::command::kind::call) return tallowmere::runCall(*app, asked.call, stdout, stderr);
    log.info("running the desktop app", {{"version", tallowmere::versionText}});
#ifdef TALLOWMERE_HAS_SHELL
    if (!asked.files.empty()) {
        // A file that fails to open is reported on stderr and the window still starts.
        if (auto opened = app->openGiven(asked.files); !opened) {
            fmt::print(stderr, "tallowmere: {}\n", opened.error().text());
        }
    }
    tallowmere::windowOptions options;
    // The startup callback captures app by reference, which holds because runShell returns before
    // app goes out of scope.
    options.startup = [&app](tallowmere::tokenPtr shell) { app->startup(std::move(shell)); };
    app->useSaveDialog(tallowmere::saveFileDialog);
    app->useOpenDialog(tallowmere::openFilesDialog);
    auto ran = tallowmere::runShell(options, *app, asked.automation);
    // A shell failure is logged and printed, yet main still returns 0.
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
