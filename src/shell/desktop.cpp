#include "shell/desktop.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <gtk/gtk.h>

namespace tallowmere {

// A window as the backend reaches it. `closed` is read and written on the window's thread only.
struct desktopWindow {
    GtkWindow* window = nullptr;
    bool closed = false;
};

namespace {

std::mutex registryMutex;
std::map<const token*, std::shared_ptr<desktopWindow>>& registry() {
    static std::map<const token*, std::shared_ptr<desktopWindow>> windows;
    return windows;
}

std::shared_ptr<desktopWindow> lookup(const tokenPtr& shell) {
    if (!shell) return nullptr;
    std::lock_guard lock(registryMutex);
    auto found = registry().find(shell.get());
    return found == registry().end() ? nullptr : found->second;
}

bool onWindowThreadNow() { return g_main_context_is_owner(g_main_context_default()); }

// Schedules `work` on the window's thread. An idle source always waits for the window's loop, even when
// nobody iterates the loop at this moment, so `work` never runs on the caller's thread.
void schedule(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

// One answer handed from the window's thread to a waiting thread; the first answer wins.
template <class T>
class answerSlot {
public:
    void give(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_) return;
            value_ = std::move(value);
        }
        given_.notify_all();
    }

    T take() {
        std::unique_lock lock(mutex_);
        given_.wait(lock, [this] { return value_.has_value(); });
        return std::move(*value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable given_;
    std::optional<T> value_;
};

// Runs `ask` on the window's thread with a slot for its answer and waits for the answer; the window
// closing (or being gone) answers `closing` instead.
template <class T>
T askWindow(const tokenPtr& shell, T closing, std::function<void(GtkWindow*, std::shared_ptr<answerSlot<T>>)> ask) {
    auto window = lookup(shell);
    if (!window) return closing;
    auto slot = std::make_shared<answerSlot<T>>();
    schedule([window, slot, closing, ask = std::move(ask)] {
        if (window->closed) slot->give(closing);
        else ask(window->window, slot);
    });
    auto watch = shell->onCancel([slot, closing] { slot->give(closing); });
    return slot->take();
}

void offerText(GtkClipboard*, GtkSelectionData* selection, guint, gpointer owned) {
    const auto* text = static_cast<const std::string*>(owned);
    gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void dropText(GtkClipboard*, gpointer owned) { delete static_cast<std::string*>(owned); }

std::string chosenPath(GtkFileChooser* chooser) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    if (!path) return {};
    std::string chosen(path);
    g_free(path);
    return chosen;
}

using dialogSlot = std::shared_ptr<answerSlot<expected<std::string>>>;

void openSaveDialog(GtkWindow* parent, const saveDialogOptions& options, dialogSlot slot) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_show_hidden(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, options.name.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            auto& answer = *static_cast<dialogSlot*>(data);
            if (response != GTK_RESPONSE_ACCEPT) {
                answer->give(std::string());
            } else {
                std::string path = chosenPath(GTK_FILE_CHOOSER(self));
                if (path.empty()) answer->give(fail("the chosen file is not on this computer"));
                else answer->give(std::move(path));
            }
            gtk_widget_destroy(GTK_WIDGET(self));
        }),
        new dialogSlot(std::move(slot)), [](gpointer data, GClosure*) { delete static_cast<dialogSlot*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

using filesSlot = std::shared_ptr<answerSlot<expected<std::vector<std::string>>>>;

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* at = names; at != nullptr; at = at->next) {
        paths.emplace_back(static_cast<const char*>(at->data));
        g_free(at->data);
    }
    g_slist_free(names);
    return paths;
}

void openFilesChooser(GtkWindow* parent, const std::string& title, filesSlot slot) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    gtk_file_chooser_set_show_hidden(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            auto& answer = *static_cast<filesSlot*>(data);
            if (response != GTK_RESPONSE_ACCEPT) answer->give(std::vector<std::string>{});
            else answer->give(chosenPaths(GTK_FILE_CHOOSER(self)));
            gtk_widget_destroy(GTK_WIDGET(self));
        }),
        new filesSlot(std::move(slot)), [](gpointer data, GClosure*) { delete static_cast<filesSlot*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

}  // namespace

expected<std::vector<std::string>> openFilesDialog(const tokenPtr& shell, const std::string& title) {
    if (onWindowThreadNow()) return fail("the open dialog cannot be waited for on the window's own thread");
    if (!lookup(shell)) return fail("no window is open to show the open dialog in");
    return askWindow<expected<std::vector<std::string>>>(
        shell, fail("the window closed before files were chosen"),
        [title](GtkWindow* parent, filesSlot slot) { openFilesChooser(parent, title, std::move(slot)); });
}

bool putOnClipboard(std::string text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return false;
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    auto* owned = new std::string(std::move(text));
    bool taken = gtk_clipboard_set_with_data(clipboard, targets, count, offerText, dropText, owned);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!taken) {
        delete owned;
        return false;
    }
    // A clipboard manager may keep the text after the program ends.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return true;
}

bool setClipboardText(const tokenPtr& shell, std::string_view text) {
    if (onWindowThreadNow()) return lookup(shell) && putOnClipboard(std::string(text));
    auto put = [text = std::string(text)](GtkWindow*, std::shared_ptr<answerSlot<bool>> slot) {
        slot->give(putOnClipboard(text));
    };
    return askWindow<bool>(shell, false, put);
}

expected<std::string> saveFileDialog(const tokenPtr& shell, const saveDialogOptions& options) {
    if (onWindowThreadNow()) return fail("the save dialog cannot be waited for on the window's own thread");
    if (!lookup(shell)) return fail("no window is open to show the save dialog in");
    return askWindow<expected<std::string>>(shell, fail("the window closed before a file was chosen"),
                                            [options](GtkWindow* parent, dialogSlot slot) {
                                                openSaveDialog(parent, options, std::move(slot));
                                            });
}

bool onWindowThread(const tokenPtr& shell, std::function<void()> work) {
    if (onWindowThreadNow()) {
        if (!lookup(shell)) return false;
        work();
        return true;
    }
    return askWindow<bool>(shell, false, [work = std::move(work)](GtkWindow*, std::shared_ptr<answerSlot<bool>> slot) {
        work();
        slot->give(true);
    });
}

desktopRegistration::desktopRegistration(const tokenPtr& shell, GtkWindow* window)
    : key_(shell.get()), window_(std::make_shared<desktopWindow>()) {
    window_->window = window;
    std::lock_guard lock(registryMutex);
    registry()[key_] = window_;
}

void desktopRegistration::close() { window_->closed = true; }

desktopRegistration::~desktopRegistration() {
    close();
    std::lock_guard lock(registryMutex);
    registry().erase(key_);
}

}  // namespace tallowmere
