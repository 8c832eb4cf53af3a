#include "app/app.h"

namespace tallowmere {

// The saved-views store, on the server the configuration names.

expected<std::vector<View>> App::Views() {
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return fail("the saved views store is not available in this build");
}

expected<void> App::SaveView(const View&) {
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return fail("the saved views store is not available in this build");
}

expected<void> App::RemoveView(const View&) {
    auto login = viewsLogin();
    if (!login) return std::unexpected(login.error());
    return fail("the saved views store is not available in this build");
}

}  // namespace tallowmere
