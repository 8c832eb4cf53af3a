// The program's command line: the window (optionally for automation), the headless call, help and version.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

// What the command line asks for.
struct command {
    enum class kind { window, call, help, version, refused };
    kind what = kind::window;
    bool automation = false;                 // the window allows automation (WebKitWebDriver)
    std::span<const std::string_view> call;  // the method and its JSON arguments
    std::string problem;                     // why the command line was refused
    std::vector<std::string> files;          // data files the window opens as tables
};

// Reads the arguments after the program's name. Everything after `call` belongs to the call; otherwise
// --help (or -h) wins, an unknown option is refused, and the other arguments (all of them after "--")
// are data files to open.
command readCommandLine(std::span<const std::string_view> args);

// The usage text, ending with a line feed.
std::string_view usage();

}  // namespace tallowmere
