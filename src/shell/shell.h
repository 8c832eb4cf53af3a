// The desktop window: a GTK window with a web view that shows the embedded page and offers it the
// bound methods of the application object.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/error.h"
#include "core/token.h"
#include "shell/assets.h"

namespace tallowmere {

class App;

// A colour as red, green, blue and alpha bytes.
struct rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// What the window looks like and what it serves. The defaults are the program's own window.
struct windowOptions {
    std::string title = "tallowmere";
    int width = 2240;
    int height = 1260;
    bool maximised = true;
    rgba background{10, 12, 16, 255};
    // The files to serve; the folder that holds index.html is the site root.
    std::span<const asset> assets = embeddedPage();
    // Called once, before the page loads, with the token that ends when the window closes.
    std::function<void(tokenPtr)> startup;
};

// Opens the window and runs until it is closed (nothing) or the window cannot run (a failure).
// Every bound method of `app` is offered to the page; with `automation` a WebDriver session may take
// over the window's web view.
expected<void> runShell(const windowOptions& options, App& app, bool automation);

}  // namespace tallowmere
