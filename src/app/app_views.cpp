#include "app/app.h"

#include "clickhouse/views_store.h"
#include "quorvane/slog.h"

namespace tallowmere {

namespace {

// The row check that comes before any request.
expected<void> checkView(const View& view) {
    if (!view.id.empty() && !view.server.empty() && !view.database.empty() && !view.table.empty()) return {};
    auto refused = error(fmt::format("view {} names no id, no server or no table", quoted(view.name)));
    quorvane::processLogger().error("view refused", {{"scope", "storeView"}, {"id", view.id},
                                                     {"name", view.name}, {"error", refused.text()}});
    return std::unexpected(refused);
}

}  // namespace

expected<std::vector<View>> App::Views() {
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return listViews(context(), **login);
}

expected<void> App::SaveView(const View& view) {
    auto checked = checkView(view);
    if (!checked) return checked;
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return storeView(context(), **login, view, false);
}

expected<void> App::RemoveView(const View& view) {
    auto checked = checkView(view);
    if (!checked) return checked;
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return storeView(context(), **login, view, true);
}

}  // namespace tallowmere
