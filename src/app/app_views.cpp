#include "app/app.h"

#include "clickhouse/views_store.h"

namespace tallowmere {

expected<std::vector<View>> App::Views() {
    // With no server named to keep them there is nothing to read: the list is empty, and nothing failed.
    if (keepsNoViews()) return std::vector<View>{};
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return listViews(context(), **login);
}

expected<void> App::SaveView(const View& view) {
    auto checked = checkView(view, false);
    if (!checked) return checked;
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return storeView(context(), **login, view, false);
}

expected<void> App::RemoveView(const View& view) {
    auto checked = checkView(view, true);
    if (!checked) return checked;
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return storeView(context(), **login, view, true);
}

}  // namespace tallowmere
