// The open-files dialog as the backend sees it: the window's dialog, or none in the headless call mode.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/token.h"

namespace tallowmere {

// Asks for files to open, several at once, over the window that `shell` started: the chosen paths (none
// when the user cancels), or a failure.
using openDialog = std::function<expected<std::vector<std::string>>(const tokenPtr& shell, const std::string& title)>;

}  // namespace tallowmere
