/*
 * Lists the server kinds this program can build and derives from them the driver table, lookup by
 * driver name and the building of a configured server's source.
 */
#include "app/drivers.h"

#include "clickhouse/clickhouse.h"
#include "embedded/embedded_server.h"
#include "typesense/typesense.h"

namespace tallowmere {

serverKinds knownKinds() {
    // The array is static, so the kinds it answers outlive every call.
    static const serverKind kinds[] = {
        {{.name = "clickhouse", .user = true, .views = true}, &newClickHouse},
        {{.name = "typesense", .user = false, .views = false}, &newTypesense},
        {{.name = "local", .user = false, .views = true}, &newEmbedded},
    };
    return kinds;
}

const std::vector<Driver>& driverTable() {
    // Built once, copying each kind's driver in the kinds' order.
    static const std::vector<Driver> table = [] {
        std::vector<Driver> drivers;
        for (const serverKind& kind : knownKinds()) drivers.push_back(kind.driver);
        return drivers;
    }();
    return table;
}

expected<Driver> driverNamed(const std::string& name) {
    auto kind = kindNamed(knownKinds(), name);
    if (!kind) return std::unexpected(kind.error());
    return kind->driver;
}

expected<std::shared_ptr<source>> open(std::shared_ptr<httpClient> http, const std::string& name,
                                       const ServerConfig& server) {
    return openWith(knownKinds(), std::move(http), name, server);
}

}  // namespace tallowmere
