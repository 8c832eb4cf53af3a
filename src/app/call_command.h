// `tallowmere call [--save-as PATH] [--progress MS] METHOD [JSON-ARG ...]`: one bound method, run without a
// window.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace tallowmere {

class App;

// Runs the bound method named by `args[0]` with the JSON arguments after it; prints the JSON answer on
// `out` and answers 0, or prints the failure on `err` and answers 1. A leading `--save-as PATH` answers the
// save dialog with PATH; without it the dialog is cancelled. `--progress MS` prints the running asks'
// progress (the `Progress` answer) on `err` every MS milliseconds while the call runs.
int runCall(App& app, std::span<const std::string_view> args, std::FILE* out, std::FILE* err);

}  // namespace tallowmere
