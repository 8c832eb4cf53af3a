/*
 * Loads, follows and edits the configuration file. NewApp finds the path and loads it, keeping a
 * failure with refuseConfiguration instead of returning no app. load and follow both reach
 * readAndUse, which reads the file, builds every server with use and only then notes the file's
 * identity. change runs an edit under the write lock and the file's lock: it follows the file,
 * edits a copy, checks, writes and installs it, and the four server and views edits each pass
 * their lambda to it.
 */
#include "app/app.h"

#include "app/drivers.h"
#include "clickhouse/client.h"
#include "embedded/embedded_server.h"
#include "http/http_client.h"
#include "config/config.h"
#include "config/environment.h"
#include "quorvane/literal.h"
#include "quorvane/slog.h"

namespace tallowmere {

std::unique_ptr<App> App::NewApp() {
    auto path = configPath();
    if (path) return NewApp(*path);
    auto app = std::make_unique<App>();
    quorvane::processLogger().error("config refused", {{"scope", "NewApp"}, {"error", path.error().text()}});
    // The app is still returned; its server calls all fail with the kept cause.
    app->refuseConfiguration(path.error());
    return app;
}

std::unique_ptr<App> App::NewApp(const std::string& path) {
    auto app = std::make_unique<App>();
    auto loaded = app->load(path);
    if (!loaded) {
        quorvane::processLogger().error("config refused", {{"scope", "NewApp"}, {"error", loaded.error().text()}});
        app->refuseConfiguration(loaded.error());
    }
    return app;
}

expected<void> App::load(const std::string& path) {
    std::unique_lock lock(mutex_);
    path_ = path;
    return readAndUse();
}

expected<void> App::readAndUse() {
    auto read = readConfig(path_, knownKinds());
    if (!read) return std::unexpected(read.error());
    auto used = use(read->config);
    // onDisk_ moves only once use succeeds, so a file that fails to build still counts as changed
    // and is read again by the next follow.
    if (!used) return used;
    onDisk_ = read->identity;
    return {};
}

bool App::changedOnDisk() const {
    // With no path, as for App() in tests, the file never counts as changed.
    return !path_.empty() && identityOf(path_) != onDisk_;
}

expected<void> App::follow() {
    if (!changedOnDisk()) return {};
    auto followed = readAndUse();
    if (followed) quorvane::processLogger().info("config followed", {{"scope", "follow"}, {"path", path_}});
    return followed;
}

expected<void> App::use(const tallowmere::Config& config) {
    auto log = quorvane::processLogger().with({{"scope", "use"}});
    std::unordered_map<std::string, std::shared_ptr<source>> built;
    // Every server is built before anything is installed, so one failed open leaves config_ and
    // servers_ as they were.
    for (const auto& [name, server] : items(config.servers)) {
        auto made = open(http_, name, server);
        if (!made) return std::unexpected(made.error());
        log.debug("server built", {{"server", name}, {"driver", server.driver}, {"login", server.login}});
        built.emplace(name, *made);
    }
    config_ = config;
    servers_ = std::move(built);
    views_.reset();
    viewsLocal_.reset();
    const std::string& keeper = config.views.server;
    auto found = items(config.servers).find(keeper);
    // A keeper named but absent from the servers leaves both handles empty, and viewsLogin then
    // fails.
    if (!keeper.empty() && found != items(config.servers).end()) {
        // A local server's address and password are known once its engine runs: it makes the login then.
        viewsLocal_ = std::dynamic_pointer_cast<embeddedServer>(servers_[keeper]);
        if (!viewsLocal_) {
            // Any other server kind gets a remote client now, with the keeper's URL and the views
            // password passed through expandEnvironment.
            views_ = std::make_shared<client>(http_, keeper, expandEnvironment(found->second.url), "tallowmere_app",
                                              expandEnvironment(config.views.password), viewsSettings(),
                                              newSession());
        }
    }
    log.debug("views login built", {{"server", keeper}, {"kept", views_ != nullptr || viewsLocal_ != nullptr}});
    return {};
}

expected<tallowmere::Config> App::change(const std::string& operation,
                                         const std::function<expected<void>(tallowmere::Config&)>& edit) {
    auto log = quorvane::processLogger().with({{"scope", operation}});
    std::unique_lock lock(mutex_);
    if (configured_) return std::unexpected(*configured_);
    // Other programs change the file under the same lock: the edit applies to what the last of them wrote.
    auto held = lockConfig(path_);
    if (!held) {
        log.error("config not written", {{"path", path_}, {"error", held.error().text()}});
        return std::unexpected(held.error());
    }
    auto followed = follow();
    if (!followed) {
        log.warn("change refused", {{"error", followed.error().text()}});
        return std::unexpected(followed.error());
    }
    tallowmere::Config copy = config_;
    // An absent server list becomes an empty one, so every edit may dereference config.servers.
    if (!copy.servers) copy.servers.emplace();
    auto edited = edit(copy);
    if (!edited) {
        log.warn("change refused", {{"error", edited.error().text()}});
        return std::unexpected(edited.error());
    }
    auto checked = check(copy, knownKinds());
    if (!checked) {
        log.warn("change refused", {{"error", checked.error().text()}});
        return std::unexpected(checked.error());
    }
    // The checked configuration, not the edited copy, is what gets written and installed.
    auto written = writeConfig(path_, *checked);
    if (!written) {
        log.error("config not written", {{"path", path_}, {"error", written.error().text()}});
        return std::unexpected(written.error());
    }
    auto used = use(*checked);
    // Here the file already holds the new configuration but the running one is old; onDisk_ is
    // left unchanged, so the next follow reads the file and tries again.
    if (!used) {
        log.error("config written, not signed in to", {{"path", path_}, {"error", used.error().text()}});
        return std::unexpected(used.error());
    }
    // The identity is taken after the write, so the file just written does not count as changed on
    // the next follow.
    onDisk_ = identityOf(path_);
    // Made before the braced list: built inside it, the returned attribute was copied from a dead
    // temporary in this build (AddServer ended in bad_alloc).
    quorvane::attr servers = quorvane::any("servers", serverNames(*checked));
    log.info("config changed", {{"path", path_}, servers, {"views", checked->views.server}});
    return *checked;
}

expected<tallowmere::Config> App::AddServer(const std::string& name, const ServerConfig& server) {
    return change("AddServer", [&](tallowmere::Config& config) -> expected<void> {
        // A duplicate name is refused, not overwritten; SaveServer is the edit that replaces an
        // entry.
        if (config.servers->contains(name)) return fail(name + " is already a server");
        config.servers->emplace(name, server);
        return {};
    });
}

expected<tallowmere::Config> App::SaveServer(const std::string& name, const ServerConfig& server) {
    return change("SaveServer", [&](tallowmere::Config& config) -> expected<void> {
        auto found = config.servers->find(name);
        if (found == config.servers->end()) return fail("no server " + name + " to save");
        found->second = server;
        return {};
    });
}

expected<tallowmere::Config> App::RemoveServer(const std::string& name) {
    return change("RemoveServer", [&](tallowmere::Config& config) -> expected<void> {
        if (config.views.server == name) {
            return fail(name + " keeps the saved views; keep them on another server first");
        }
        // Removing an unknown name erases nothing, yet the file is still checked and written.
        config.servers->erase(name);
        return {};
    });
}

expected<tallowmere::Config> App::SaveViews(const ViewsConfig& views) {
    return change("SaveViews", [&](tallowmere::Config& config) -> expected<void> {
        config.views = views;
        return {};
    });
}

}  // namespace tallowmere
