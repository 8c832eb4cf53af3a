// The program's command line: the window (optionally for automation), the headless call, help and version.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tallowmere {

// What the command line asks for.
struct command {
    enum class kind { window, call, help, version, refused };
    kind what = kind::window;
    bool automation = false;                 // the window allows automation (WebKitWebDriver)
    std::span<const std::string_view> call;  // the method and its JSON arguments
    std::string problem;                     // why the command line was refused
};

// Reads the arguments after the program's name. Everything after `call` belongs to the call; otherwise
// --help (or -h) wins, and an unknown option or a stray argument is refused.
command readCommandLine(std::span<const std::string_view> args);

// The usage text, ending with a line feed.
std::string_view usage();

}  // namespace tallowmere
