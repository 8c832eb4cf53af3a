/*
 * Serves a local engine as a server kind. Every source call is forwarded to a ClickHouse server
 * built against the engine's current URL. live() rebuilds that server and its two session clients
 * under the lock whenever the URL differs from the one they were built for. viewsClient() makes
 * the saved-views table once per URL. openFiles and closeFile keep views of data files in the
 * files database through the administrator client.
 */
#include "embedded/embedded_server.h"

#include <map>
#include <set>

#include "clickhouse/select.h"
#include "clickhouse/views_store.h"
#include "config/environment.h"
#include "embedded/data_files.h"
#include "query/conditions.h"
#include "quorvane/slog.h"

namespace tallowmere {

namespace {

// A view of the files database with the path it reads (kept in its comment).
struct fileView {
    std::string name;
    std::string comment;
    // Pairs each column that openFiles selects from system.tables with the member it fills.
    static constexpr auto fields() {
        return std::tuple{field{"name", &fileView::name}, field{"comment", &fileView::comment}};
    }
};

}  // namespace

// An empty folder after environment expansion falls back to one derived from the server's name.
std::string folderOf(const std::string& name, const ServerConfig& server) {
    std::string folder = expandEnvironment(server.folder);
    return folder.empty() ? defaultEngineFolder(name) : folder;
}

// Takes the first local server marked demo in `items` order; nullptr when there is none.
std::shared_ptr<localEngine> demoEngineOf(const Config& config) {
    for (const auto& [name, server] : items(config.servers)) {
        if (server.driver == "local" && server.demo == "yes") return engineFor(folderOf(name, server), true);
    }
    return nullptr;
}

expected<std::shared_ptr<source>> newEmbedded(std::shared_ptr<httpClient> http, const std::string& name,
                                              const ServerConfig& server) {
    // A failure from budgetOf ends the build; its value is otherwise unused here.
    auto budget = budgetOf(name, server.budget);
    if (!budget) return std::unexpected(budget.error());
    auto engine = engineFor(folderOf(name, server), server.demo == "yes");
    return std::make_shared<embeddedServer>(std::move(http), name, server, std::move(engine));
}

embeddedServer::embeddedServer(std::shared_ptr<httpClient> http, std::string name, ServerConfig server,
                               std::shared_ptr<localEngine> engine)
    : http_(std::move(http)), name_(std::move(name)), server_(std::move(server)), engine_(std::move(engine)) {}

// The URL is fetched before taking the lock, so a failure there is wrapped as "server <name>: ..."
// and nothing is rebuilt.
expected<std::shared_ptr<clickhouse>> embeddedServer::live() {
    auto url = engine_->url();
    if (!url) return std::unexpected(wrap("server " + name_, url.error()));
    std::lock_guard hold(lock_);
    // Same URL as the last build: the cached server is shared. Any other URL replaces the server
    // and both clients.
    if (live_ && builtFor_ == *url) return live_;
    ServerConfig reached{.driver = "clickhouse",
                         .url = *url,
                         .user = std::string(engineAdministrator),
                         .password = engine_->password(engineAdministrator),
                         .budget = server_.budget};
    // The inner server logs in as the engine's administrator and keeps the configured budget.
    auto made = newClickHouse(http_, name_, reached);
    if (!made) return std::unexpected(made.error());
    live_ = std::dynamic_pointer_cast<clickhouse>(*made);
    // Each client gets its own new session: the views user with the views settings, and the
    // administrator with the console settings for file work.
    views_ = std::make_shared<client>(http_, name_, *url, std::string(engineViewsUser),
                                      engine_->password(engineViewsUser), viewsSettings(), newSession());
    files_ = std::make_shared<client>(http_, name_, *url, std::string(engineAdministrator),
                                      engine_->password(engineAdministrator), consoleSettings(), newSession());
    // Recorded last, once all three members have been replaced under the lock, so the members and
    // the URL always match.
    builtFor_ = *url;
    return live_;
}

expected<std::shared_ptr<client>> embeddedServer::filesClient() {
    auto server = live();
    if (!server) return std::unexpected(server.error());
    // The lock is taken again because another thread may have rebuilt the clients after live()
    // returned.
    std::lock_guard hold(lock_);
    return files_;
}

expected<std::shared_ptr<client>> embeddedServer::viewsClient() {
    auto server = live();
    if (!server) return std::unexpected(server.error());
    std::shared_ptr<client> views;
    std::shared_ptr<client> admin;
    std::string url;
    {
        std::lock_guard hold(lock_);
        // The table was already made against the current engine, so nothing is posted.
        if (viewsTableFor_ == builtFor_) return views_;
        views = views_;
        admin = files_;
        url = builtFor_;
    }
    // Only the demo load makes the table; any other folder gets it when it is first named to keep the views.
    for (std::string_view statement : viewsTableStatements) {
        auto made = admin->post(token::background(), "views-table", std::string(statement), {}, "TabSeparated");
        if (!made) return std::unexpected(wrap("making the saved-views table", made.error()));
    }
    std::lock_guard hold(lock_);
    // The URL is marked done only if no rebuild happened meanwhile; otherwise the next call makes
    // the table on the new engine. The client captured earlier is returned either way.
    if (builtFor_ == url) viewsTableFor_ = url;
    return views;
}

std::string embeddedServer::login() const { return "local @ " + engine_->folder(); }

std::vector<std::string> embeddedServer::ops() const { return clickhouseOps(); }

// Every capability is the running ClickHouse server's.
#define TALLOWMERE_FORWARD(call)                          \
    auto server = live();                                 \
    if (!server) return std::unexpected(server.error()); \
    return (*server)->call

// Each forwarder calls live() first, so a changed URL rebuilds the server before the call and an
// unreachable engine fails the call.
expected<std::vector<Column>> embeddedServer::columns(const tokenPtr& ctx) { TALLOWMERE_FORWARD(columns(ctx)); }
expected<Total> embeddedServer::count(const tokenPtr& ctx, const Spec& spec) {
    TALLOWMERE_FORWARD(count(ctx, spec));
}
expected<Tally> embeddedServer::facet(const tokenPtr& ctx, const Spec& spec, const std::string& ref,
                                      const std::string& search) {
    TALLOWMERE_FORWARD(facet(ctx, spec, ref, search));
}
expected<Page> embeddedServer::rows(const tokenPtr& ctx, const Spec& spec) { TALLOWMERE_FORWARD(rows(ctx, spec)); }
expected<std::vector<Table>> embeddedServer::tables(const tokenPtr& ctx) { TALLOWMERE_FORWARD(tables(ctx)); }
expected<std::string> embeddedServer::statements(const tokenPtr& ctx, const Spec& spec) {
    TALLOWMERE_FORWARD(statements(ctx, spec));
}
expected<Plot> embeddedServer::chart(const tokenPtr& ctx, const Spec& spec, const ChartSpec& chart) {
    TALLOWMERE_FORWARD(chart(ctx, spec, chart));
}
expected<tallowmere::Dialect> embeddedServer::dialect(const tokenPtr& ctx) { TALLOWMERE_FORWARD(dialect(ctx)); }
expected<Answer> embeddedServer::query(const tokenPtr& ctx, const std::string& database,
                                       const std::string& statement) {
    TALLOWMERE_FORWARD(query(ctx, database, statement));
}
expected<std::string> embeddedServer::copy(const tokenPtr& ctx, const std::vector<Header>& headers,
                                           const std::vector<std::string>& names, const std::vector<std::string>& raw,
                                           const std::string& format) {
    TALLOWMERE_FORWARD(copy(ctx, headers, names, raw, format));
}
expected<std::vector<Format>> embeddedServer::formats(const tokenPtr& ctx) { TALLOWMERE_FORWARD(formats(ctx)); }
expected<std::string> embeddedServer::save(const tokenPtr& ctx, const Spec& spec,
                                           const std::vector<std::string>& names, const std::string& format,
                                           const saveDialog& ask) {
    TALLOWMERE_FORWARD(save(ctx, spec, names, format, ask));
}
expected<std::vector<Column>> embeddedServer::paths(const tokenPtr& ctx, const std::string& database,
                                                    const std::string& table, const std::string& column) {
    TALLOWMERE_FORWARD(paths(ctx, database, table, column));
}
expected<LogsResult> embeddedServer::logsQuery(const tokenPtr& ctx, const LogsFilter& filter) {
    TALLOWMERE_FORWARD(logsQuery(ctx, filter));
}
expected<std::vector<LogsRecord>> embeddedServer::logsRecords(const tokenPtr& ctx, const LogsFilter& filter) {
    TALLOWMERE_FORWARD(logsRecords(ctx, filter));
}

#undef TALLOWMERE_FORWARD

// Makes sure the files database exists and lists its views into a path-to-name map. Then, for each
// path in order: normalise it, find its format, test-read it, and create or replace its view. The
// first failure returns at once, and views made earlier in the same call are kept. The names come
// back in input order.
expected<std::vector<std::string>> embeddedServer::openFiles(const tokenPtr& ctx,
                                                             const std::vector<std::string>& paths) {
    auto files = filesClient();
    if (!files) return std::unexpected(files.error());
    client& via = **files;
    auto log = quorvane::processLogger().with({{"scope", "openFiles"}, {"server", name_}});
    auto made = via.post(ctx, "files-database", "CREATE DATABASE IF NOT EXISTS " + quote(filesDatabase), {},
                         "TabSeparated");
    if (!made) return std::unexpected(made.error());
    auto listed = selectRows<fileView>(ctx, via, "files-listed",
                                       "SELECT name, comment FROM system.tables WHERE database = {db:String}",
                                       {{"db", std::string(filesDatabase)}});
    if (!listed) return std::unexpected(listed.error());
    std::map<std::string, std::string> viewOfPath;
    std::set<std::string> taken;
    for (const fileView& view : *listed) {
        // If two views carry the same comment, emplace keeps the first one listed.
        viewOfPath.emplace(view.comment, view.name);
        taken.insert(view.name);
    }
    std::vector<std::string> opened;
    for (const std::string& given : paths) {
        auto path = plainPath(given);
        if (!path) return std::unexpected(path.error());
        auto format = formatOfFile(*path);
        if (!format) return std::unexpected(format.error());
        // The engine reads the file once here, so that one it cannot read is refused with its reason.
        auto read = via.post(ctx, "file-described", "DESCRIBE TABLE file({path:String}, {format:String})",
                             {{"path", *path}, {"format", *format}}, "TabSeparated");
        if (!read) return std::unexpected(wrap(*path, read.error()));
        auto known = viewOfPath.find(*path);
        // Reopening a known path replaces its view under the same name instead of adding a
        // numbered one.
        std::string name = known != viewOfPath.end() ? known->second : viewNameFor(*path, taken);
        auto created = via.post(ctx, "file-view", fileViewStatement(name, *path, *format), {}, "TabSeparated");
        if (!created) return std::unexpected(wrap(*path, created.error()));
        // Updating both here means a second "/b/x.csv" after "/a/x.csv" in one call becomes "x.csv
        // (2)", while repeating "/a/x.csv" reuses "x.csv".
        taken.insert(name);
        viewOfPath[*path] = name;
        log.info("file opened", {{"path", *path}, {"table", name}, {"format", *format}});
        opened.push_back(name);
    }
    return opened;
}

// DROP VIEW IF EXISTS makes closing an unknown or already closed table succeed; the name is
// quoted, not checked.
expected<void> embeddedServer::closeFile(const tokenPtr& ctx, const std::string& table) {
    auto files = filesClient();
    if (!files) return std::unexpected(files.error());
    auto dropped = (*files)->post(ctx, "file-closed",
                                            "DROP VIEW IF EXISTS " + quote(filesDatabase) + "." + quote(table), {},
                                            "TabSeparated");
    if (!dropped) return std::unexpected(dropped.error());
    quorvane::processLogger().info("file closed", {{"scope", "closeFile"}, {"server", name_}, {"table", table}});
    return {};
}

}  // namespace tallowmere
