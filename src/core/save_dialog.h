// The save-file dialog as the backend sees it: the window's dialog, or an answer given on the command line.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"
#include "core/token.h"

namespace tallowmere {

// The save-file dialog's options: no default folder, no file-type filters and hidden files not shown.
struct saveDialogOptions {
    std::string name;   // the file name offered at first
    std::string title;  // the dialog's title
};

// Asks for a file to save to, over the window that `shell` started: the chosen path, "" when the user
// cancels, or a failure.
using saveDialog = std::function<expected<std::string>(const tokenPtr& shell, const saveDialogOptions& options)>;

}  // namespace tallowmere
