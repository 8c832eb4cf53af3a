/*
 * App keeps two locks: ctxMutex_ guards the shell token and the dialogs, and the reader-writer
 * mutex_ guards the configuration, the server registry, the views handles and a kept start-up
 * failure. Bound methods look a server up by name with server, register their call with the page's
 * ask number through begin when they take one, and check a capability with able before calling the
 * source. Config rereads the file only when it changed on disk.
 */
#include "app/app.h"

#include "app/drivers.h"
#include "clickhouse/client.h"
#include "core/progress_board.h"
#include "embedded/embedded_server.h"
#include "http/http_client.h"
#include "quorvane/slog.h"

namespace tallowmere {

// The background token serves until startup installs the shell's, and config_ starts with an
// empty, present server map.
App::App()
    : ctx_(token::background()),
      http_(std::make_shared<httpClient>()),
      config_{.views = {}, .servers = std::map<std::string, ServerConfig>{}} {}

App::~App() = default;

void App::startup(tokenPtr shell) {
    std::lock_guard lock(ctxMutex_);
    ctx_ = std::move(shell);
}

void App::useSaveDialog(saveDialog dialog) {
    std::lock_guard lock(ctxMutex_);
    saveDialog_ = std::move(dialog);
}

tokenPtr App::context() {
    std::lock_guard lock(ctxMutex_);
    return ctx_;
}

void App::refuseConfiguration(error why) {
    std::unique_lock lock(mutex_);
    // Only the first failure is kept, so every server call keeps reporting the start-up cause.
    if (!configured_) configured_ = std::move(why);
}

void App::installServers(tallowmere::Config config,
                         std::unordered_map<std::string, std::shared_ptr<source>> servers) {
    std::unique_lock lock(mutex_);
    config_ = std::move(config);
    servers_ = std::move(servers);
    // Both views handles are cleared and none is rebuilt here, so viewsLogin fails until use
    // installs a configuration with a keeper.
    views_.reset();
    viewsLocal_.reset();
}

expected<std::shared_ptr<source>> App::server(const std::string& name) {
    {
        // The shared_ptr returned from the registry keeps its source alive after the lock drops,
        // even if the registry is replaced.
        std::shared_lock lock(mutex_);
        if (configured_) return std::unexpected(*configured_);
        auto found = servers_.find(name);
        if (found != servers_.end()) return found->second;
    }
    // Only an unknown name is logged here, outside the lock; a kept configuration failure returns
    // unlogged.
    auto refused = error(fmt::format("no server {} in the config", quoted(name)));
    quorvane::processLogger().error("server refused",
                                    {{"scope", "server"}, {"server", name}, {"error", refused.text()}});
    return std::unexpected(refused);
}

expected<std::pair<std::shared_ptr<source>, tokenPtr>> App::begin(const std::string& name,
                                                                  const std::string& purpose, std::uint64_t ask) {
    // The name is resolved first, so an unknown server registers no ask.
    auto found = server(name);
    if (!found) return std::unexpected(found.error());
    auto call = asks_.begin(context(), purpose, ask);
    if (!call) return std::unexpected(call.error());
    return std::pair{*found, *call};
}

expected<std::shared_ptr<client>> App::viewsLogin() {
    std::shared_ptr<embeddedServer> local;
    {
        std::shared_lock lock(mutex_);
        if (configured_) return std::unexpected(*configured_);
        if (views_) return views_;
        local = viewsLocal_;
    }
    // Outside the lock: the first use may wait for the engine to start.
    if (local) return local->viewsClient();
    return fail("no server keeps the saved views; pick one under servers");
}

bool App::keepsNoViews() {
    std::shared_lock lock(mutex_);
    // False while a configuration failure is kept, although no keeper is known then.
    return !configured_ && config_.views.server.empty();
}

// ---- bound methods ----

expected<std::string> App::Version() { return std::string(versionText); }

expected<std::vector<Driver>> App::Drivers() { return driverTable(); }

expected<std::vector<Table>> App::Tables(const std::string& name) {
    auto found = server(name);
    if (!found) return std::unexpected(found.error());
    // Listings take no ask: they run under the shell's token from context().
    return (*found)->tables(context());
}

expected<std::vector<Column>> App::Columns(const std::string& name) {
    auto found = server(name);
    if (!found) return std::unexpected(found.error());
    return (*found)->columns(context());
}

expected<Page> App::Rows(const Spec& spec, std::uint64_t ask) {
    auto call = begin(spec.server, "rows", ask);
    if (!call) return std::unexpected(call.error());
    // Rows runs under the ask's token from begin, where Tables and Columns use the shell's.
    return call->first->rows(call->second, spec);
}

expected<Total> App::Count(const Spec& spec, std::uint64_t ask) {
    auto call = begin(spec.server, "count", ask);
    if (!call) return std::unexpected(call.error());
    return call->first->count(call->second, spec);
}

expected<Tally> App::Facet(const Spec& spec, const std::string& ref, const std::string& search, std::uint64_t ask) {
    // Each ref is registered under its own purpose, such as "facet-level" for ref "level".
    auto call = begin(spec.server, "facet-" + ref, ask);
    if (!call) return std::unexpected(call.error());
    return call->first->facet(call->second, spec, ref, search);
}

expected<std::string> App::Statements(const Spec& spec) {
    auto found = serverAble<shaping>(spec.server);
    if (!found) return std::unexpected(found.error());
    return found->capable->statements(context(), spec);
}

expected<std::vector<Column>> App::Paths(const std::string& name, const std::string& database,
                                         const std::string& table, const std::string& column, std::uint64_t ask) {
    // For database logs, table events and column attrs the purpose is "paths-logs.events.attrs".
    auto call = beginAble<unwrapping>(name, "paths-" + database + "." + table + "." + column, ask);
    if (!call) return std::unexpected(call.error());
    return call->first.capable->paths(call->second, database, table, column);
}

expected<tallowmere::Dialect> App::Dialect(const std::string& name) {
    auto found = serverAble<querying>(name);
    if (!found) return std::unexpected(found.error());
    return found->capable->dialect(context());
}

expected<Answer> App::Query(const std::string& name, const std::string& database, const std::string& statement,
                            std::uint64_t ask) {
    auto call = beginAble<querying>(name, "query", ask);
    if (!call) return std::unexpected(call.error());
    return call->first.capable->query(call->second, database, statement);
}

expected<Plot> App::Chart(const Spec& spec, const ChartSpec& chart, std::uint64_t ask) {
    auto call = beginAble<charting>(spec.server, "chart-" + chart.id, ask);
    if (!call) return std::unexpected(call.error());
    return call->first.capable->chart(call->second, spec, chart);
}

expected<std::vector<Format>> App::Formats(const std::string& name) {
    auto found = serverAble<exporting>(name);
    if (!found) return std::unexpected(found.error());
    return found->capable->formats(context());
}

expected<std::string> App::Copy(const std::string& name, const std::vector<Header>& headers,
                                const std::vector<std::string>& names, const std::vector<std::string>& raw,
                                const std::string& format) {
    auto found = serverAble<exporting>(name);
    if (!found) return std::unexpected(found.error());
    return found->capable->copy(context(), headers, names, raw, format);
}

expected<std::string> App::Save(const Spec& spec, const std::vector<std::string>& names, const std::string& format,
                                std::uint64_t ask) {
    auto call = beginAble<exporting>(spec.server, "save", ask);
    if (!call) return std::unexpected(call.error());
    saveDialog dialog;
    {
        std::lock_guard lock(ctxMutex_);
        // Copied under the lock, so a later useSaveDialog does not change a save already running.
        dialog = saveDialog_;
    }
    // Without a dialog the save fails with this message rather than calling an empty
    // std::function.
    if (!dialog) dialog = [](const tokenPtr&, const saveDialogOptions&) -> expected<std::string> {
        return fail("no window is open to show the save dialog in");
    };
    // The dialog belongs to the window, which the shell's token names; the transfer runs under the ask's.
    auto overWindow = [dialog, shell = context()](const tokenPtr&, const saveDialogOptions& options) {
        return dialog(shell, options);
    };
    return call->first.capable->save(call->second, spec, names, format, overWindow);
}

expected<void> App::Stop(const std::string& purpose, std::uint64_t ask) {
    auto call = asks_.begin(context(), purpose, ask);
    if (!call) return std::unexpected(call.error());
    (*call)->cancel();
    return {};
}

expected<std::vector<Progress>> App::Progress() { return askProgress().running(); }

expected<LogsResult> App::LogsQuery(const std::string& name, const LogsFilter& filter, std::uint64_t ask) {
    auto call = beginAble<logging>(name, "logs", ask);
    if (!call) return std::unexpected(call.error());
    return call->first.capable->logsQuery(call->second, filter);
}

expected<std::vector<LogsRecord>> App::LogsRecords(const std::string& name, const LogsFilter& filter,
                                                   std::uint64_t ask) {
    auto call = beginAble<logging>(name, "logs-older", ask);
    if (!call) return std::unexpected(call.error());
    return call->first.capable->logsRecords(call->second, filter);
}

expected<tallowmere::Config> App::Config() {
    {
        std::shared_lock lock(mutex_);
        if (configured_) return std::unexpected(*configured_);
        // With the file unchanged the running configuration answers under the shared lock, without
        // a reread.
        if (!changedOnDisk()) return config_;
    }
    std::unique_lock lock(mutex_);
    // Another caller may have followed the file or kept a failure between the two locks, so both
    // are checked again under the write lock.
    if (configured_) return std::unexpected(*configured_);
    auto followed = follow();
    if (!followed) {
        quorvane::processLogger().warn("config not followed",
                                       {{"scope", "Config"}, {"path", path_}, {"error", followed.error().text()}});
        // onDisk_ still names the older file after a failed reread, so the next Config call tries
        // the file again.
        return std::unexpected(followed.error());
    }
    return config_;
}

}  // namespace tallowmere
