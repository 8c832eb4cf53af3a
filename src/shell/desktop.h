// What the window offers the backend besides the page: the clipboard and the save-file dialog.
// Each is reached through the start-up token of the window, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/save_dialog.h"
#include "core/token.h"

typedef struct _GtkWindow GtkWindow;

namespace tallowmere {

// Puts `text` on the clipboard of the window that `shell` started; answers whether it could.
bool setClipboardText(const tokenPtr& shell, std::string_view text);

// Asks the user for a file to save to in a dialog over the window that `shell` started: the chosen
// path, "" when the user cancels, or a failure. Blocks the calling thread, which must not be the
// window's; the window closing ends the wait with a failure.
expected<std::string> saveFileDialog(const tokenPtr& shell, const saveDialogOptions& options);

// Asks the user for data files to open, several at once, in a dialog over the window that `shell` started:
// the chosen paths, none when the user cancels, or a failure. Blocks as the save dialog does.
expected<std::vector<std::string>> openFilesDialog(const tokenPtr& shell, const std::string& title);

// Runs `work` on the window's thread and waits for it. Answers false, and `work` may never run, when
// no window belongs to `shell` or it closes first; so `work` must own everything it captures.
bool onWindowThread(const tokenPtr& shell, std::function<void()> work);

// ---- used by the window itself, on its thread ----

// Puts `text` on the clipboard; answers whether the clipboard took it.
bool putOnClipboard(std::string text);

struct desktopWindow;

// Makes `window` the one that `shell` reaches while the returned handle lives.
class desktopRegistration {
public:
    desktopRegistration(const tokenPtr& shell, GtkWindow* window);
    ~desktopRegistration();
    // The window is going away: from now on nothing reaches it.
    void close();
    desktopRegistration(const desktopRegistration&) = delete;
    desktopRegistration& operator=(const desktopRegistration&) = delete;

private:
    const token* key_;
    std::shared_ptr<desktopWindow> window_;
};

}  // namespace tallowmere
