/*
 * Resolves a configured server's driver name to one of the program's known kinds and builds its
 * source through that kind's builder. It also reads what the page may offer from the capability
 * classes the built source derives from.
 */
#include "core/server_kind.h"

namespace tallowmere {

// Scans in the span's order, so if two kinds share a driver name the first one is returned.
expected<serverKind> kindNamed(serverKinds kinds, const std::string& name) {
    for (const serverKind& kind : kinds) {
        if (kind.driver.name == name) return kind;
    }
    return fail("no driver " + quoted(name));
}

expected<std::shared_ptr<source>> openWith(serverKinds kinds, std::shared_ptr<httpClient> http,
                                           const std::string& name, const ServerConfig& server) {
    auto kind = kindNamed(kinds, server.driver);
    if (!kind) return std::unexpected(wrap("server " + name, kind.error()));
    return kind->build(std::move(http), name, server);
}

// Each flag is true exactly when the source also derives from that capability class, whatever its
// concrete type.
Features featuresOf(const source& server) {
    return Features{
        .shape = dynamic_cast<const shaping*>(&server) != nullptr,
        .charts = dynamic_cast<const charting*>(&server) != nullptr,
        .console = dynamic_cast<const querying*>(&server) != nullptr,
        .exportable = dynamic_cast<const exporting*>(&server) != nullptr,
        .paths = dynamic_cast<const unwrapping*>(&server) != nullptr,
        .logs = dynamic_cast<const logging*>(&server) != nullptr,
        .ops = server.ops(),
    };
}

}  // namespace tallowmere
