/*
 * Opens, picks and closes data files as tables of a local server, and remembers the table the
 * command line opened. Each public method first resolves the server through localNamed, which
 * accepts only an embedded server. PickFiles takes the dialog that useOpenDialog stored, asks it
 * for paths and passes them to OpenFiles. openGiven takes the first configured server whose driver
 * is "local", or adds one named "local", and records the first opened table in opened_. The dialog
 * and opened_ are guarded by ctxMutex_, while the configuration is read under mutex_.
 */
#include "app/app.h"

#include "embedded/embedded_server.h"
#include "embedded/data_files.h"
#include "quorvane/slog.h"

namespace tallowmere {

void App::useOpenDialog(openDialog dialog) {
    std::lock_guard lock(ctxMutex_);
    openDialog_ = std::move(dialog);
}

expected<std::shared_ptr<embeddedServer>> App::localNamed(const std::string& name) {
    auto found = server(name);
    if (!found) return std::unexpected(found.error());
    auto local = std::dynamic_pointer_cast<embeddedServer>(*found);
    // The cast yields null when the server exists but is not an embedded one, so other drivers are
    // refused by name here.
    if (!local) return fail(fmt::format("{} opens no files: only a local server does", name));
    return local;
}

expected<std::vector<std::string>> App::OpenFiles(const std::string& name, const std::vector<std::string>& paths) {
    auto local = localNamed(name);
    if (!local) return std::unexpected(local.error());
    auto opened = (*local)->openFiles(context(), paths);
    if (!opened) {
        // A refusal is logged with the server and the error text, then still answered unchanged to
        // the caller.
        quorvane::processLogger().warn("files refused",
                                       {{"scope", "OpenFiles"}, {"server", name}, {"error", opened.error().text()}});
    }
    return opened;
}

expected<std::vector<std::string>> App::PickFiles(const std::string& name) {
    auto local = localNamed(name);
    if (!local) return std::unexpected(local.error());
    openDialog dialog;
    {
        std::lock_guard lock(ctxMutex_);
        // The dialog is copied under the lock and called after it is released, so ctxMutex_ is not
        // held while the dialog waits for an answer.
        dialog = openDialog_;
    }
    if (!dialog) return fail("no window to pick files in");
    auto picked = dialog(context(), "Open files as tables of " + name);
    if (!picked) return std::unexpected(picked.error());
    // An empty pick opens nothing and answers an empty list without calling OpenFiles.
    if (picked->empty()) return std::vector<std::string>{};
    return OpenFiles(name, *picked);
}

expected<void> App::CloseFile(const std::string& name, const std::string& table) {
    auto local = localNamed(name);
    if (!local) return std::unexpected(local.error());
    return (*local)->closeFile(context(), table);
}

expected<std::vector<std::string>> App::Opened() {
    std::lock_guard lock(ctxMutex_);
    return opened_;
}

expected<std::vector<std::string>> App::openGiven(const std::vector<std::string>& paths) {
    std::string chosen;
    {
        std::shared_lock lock(mutex_);
        // A stored configuration failure refuses the open before any server is chosen or added.
        if (configured_) return std::unexpected(*configured_);
        for (const auto& [name, server] : items(config_.servers)) {
            if (server.driver == "local") {
                chosen = name;
                break;
            }
        }
    }
    // When no local server is configured, one named "local" is added first, so a later openGiven
    // finds and reuses it.
    if (chosen.empty()) {
        chosen = "local";
        auto added = AddServer(chosen, ServerConfig{.driver = "local"});
        if (!added) return std::unexpected(added.error());
    }
    auto opened = OpenFiles(chosen, paths);
    if (!opened) return std::unexpected(opened.error());
    if (!opened->empty()) {
        std::lock_guard lock(ctxMutex_);
        // opened_ holds the server, the files database and the first opened table, and stays as it
        // was when nothing opened.
        opened_ = {chosen, std::string(filesDatabase), opened->front()};
    }
    return opened;
}

}  // namespace tallowmere
