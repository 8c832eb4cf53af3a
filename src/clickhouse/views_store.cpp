#include "clickhouse/views_store.h"

#include "clickhouse/select.h"
#include "json/binding.h"
#include "quorvane/slog.h"

namespace tallowmere {

namespace {

// A stored version: the view, then whether it removes the view.
struct viewRow : View {
    bool removed = false;
    static constexpr auto fields() {
        return std::tuple_cat(View::fields(), std::tuple{field{"removed", &viewRow::removed}});
    }
};

// The logger of storing one version of a view.
quorvane::logger storeLog(const View& view, bool removed) {
    return quorvane::processLogger().with({{"scope", "storeView"}, {"id", view.id}, {"server", view.server},
                                           {"table", view.database + "." + view.table}, {"name", view.name},
                                           {"removed", removed}});
}

}  // namespace

std::string viewRowJson(const View& view, bool removed) {
    return json::toJson(viewRow{view, removed});
}

expected<std::vector<View>> listViews(const tokenPtr& ctx, client& views) {
    auto listed = selectRows<View>(
        ctx, views, "views",
        "SELECT id, newest.1 AS server, newest.2 AS database, newest.3 AS table, newest.4 AS name, newest.5 AS view "
        "FROM (SELECT id, argMax((server, database, table, name, view, removed), saved_at) AS newest "
        "FROM tallowmere.views GROUP BY id) WHERE NOT newest.6 ORDER BY server, database, table, name, id");
    if (!listed) return listed;
    quorvane::processLogger().debug("views listed", {{"scope", "Views"}, {"views", listed->size()}});
    return listed;
}

expected<void> checkView(const View& view, bool removed) {
    if (!view.id.empty() && !view.server.empty() && !view.database.empty() && !view.table.empty()) return {};
    auto refused = error(fmt::format("view {} names no id, no server or no table", tallowmere::quoted(view.name)));
    storeLog(view, removed).error("view refused", {{"error", refused.text()}});
    return std::unexpected(refused);
}

expected<void> storeView(const tokenPtr& ctx, client& views, const View& view, bool removed) {
    auto log = storeLog(view, removed);
    std::string purpose = "view-" + view.id;
    std::string body = "INSERT INTO tallowmere.views (id, server, database, table, name, view, removed) "
                       "FORMAT JSONEachRow\n" + viewRowJson(view, removed);
    auto answer = views.send(ctx, purpose, views.values(purpose), std::move(body), "text/plain");
    if (!answer) return std::unexpected(answer.error());
    auto rest = answer->readAll(views.budget());
    answer->close();
    if (!rest) {
        log.error("could not close clickhouse's answer", {{"error", rest.error().text()}});
        return std::unexpected(wrap("closing clickhouse's answer", rest.error()));
    }
    log.info("view stored", {{"bytes", view.view.size()}});
    return {};
}

}  // namespace tallowmere
