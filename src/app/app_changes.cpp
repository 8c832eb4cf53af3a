#include "app/app.h"

namespace tallowmere {

// Configuration changes: checked, written atomically and installed by `change`.

namespace {
std::unexpected<error> changesRefused() { return fail("changing the configuration is not available in this build"); }
}  // namespace

expected<tallowmere::Config> App::AddServer(const std::string&, const ServerConfig&) { return changesRefused(); }
expected<tallowmere::Config> App::SaveServer(const std::string&, const ServerConfig&) { return changesRefused(); }
expected<tallowmere::Config> App::RemoveServer(const std::string&) { return changesRefused(); }
expected<tallowmere::Config> App::SaveViews(const ViewsConfig&) { return changesRefused(); }

}  // namespace tallowmere
