/*
 * Turns the arguments after the program name into one command: the headless call, help, version, a
 * refusal or the window with its data files. The scan is in order, and the first unknown option
 * ends it with a refusal.
 */
#include "app/command_line.h"

#include <algorithm>

namespace tallowmere {

std::string_view usage() {
    return "usage: tallowmere [--automation] [FILE ...]\n"
           "       tallowmere call [--save-as PATH] [--progress MS] METHOD [JSON-ARG ...]\n"
           "       tallowmere --help | --version\n"
           "\n"
           "  (no arguments)   open the window\n"
           "  --automation     open the window so that WebKitWebDriver can drive it\n"
           "  FILE ...         open data files (Parquet, CSV, TSV, JSON lines, ORC, Avro, Arrow; .gz, .zst)\n"
           "                   as tables of the first local server, made when there is none\n"
           "  call             run one bound method without a window and print its JSON answer;\n"
           "                   --save-as PATH answers the save dialog with PATH; --progress MS prints\n"
           "                   the running asks' progress on standard error every MS milliseconds\n"
           "  --help, -h       print this text\n"
           "  --version        print the version\n";
}

command readCommandLine(std::span<const std::string_view> args) {
    // "call" counts only as the first argument; everything after it, even --help, is left to the
    // call.
    if (!args.empty() && args.front() == "call") return {.what = command::kind::call, .call = args.subspan(1)};
    auto helps = [](std::string_view one) { return one == "--help" || one == "-h"; };
    // Help is checked before the scan, so --help anywhere wins over unknown options and --version.
    if (std::any_of(args.begin(), args.end(), helps)) return {.what = command::kind::help};
    command read;
    bool onlyFiles = false;
    for (std::string_view one : args) {
        // A lone "-" is a file, and after "--" every argument is: with "-- --automation",
        // --automation is opened as a file.
        if (onlyFiles || !one.starts_with("-") || one == "-") {
            read.files.emplace_back(one);
        } else if (one == "--") {
            onlyFiles = true;
        } else if (one == "--automation") {
            read.automation = true;
        } else if (one == "--version") {
            // --version does not end the scan, so files are still collected and a later unknown
            // option still refuses the command line.
            read.what = command::kind::version;
        } else {
            return {.what = command::kind::refused, .problem = "unknown option " + std::string(one)};
        }
    }
    return read;
}

}  // namespace tallowmere
