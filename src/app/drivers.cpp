#include "app/drivers.h"

#include "clickhouse/clickhouse.h"
#include "typesense/typesense.h"

namespace tallowmere {

namespace {

struct driverRow {
    Driver driver;
    builder build;
};

const std::vector<driverRow>& rows() {
    static const std::vector<driverRow> table{
        {{.name = "clickhouse", .user = true, .views = true}, &newClickHouse},
        {{.name = "typesense", .user = false, .views = false}, &newTypesense},
    };
    return table;
}

const driverRow* rowNamed(const std::string& name) {
    for (const driverRow& row : rows()) {
        if (row.driver.name == name) return &row;
    }
    return nullptr;
}

}  // namespace

const std::vector<Driver>& driverTable() {
    static const std::vector<Driver> table = [] {
        std::vector<Driver> drivers;
        for (const driverRow& row : rows()) drivers.push_back(row.driver);
        return drivers;
    }();
    return table;
}

expected<Driver> driverNamed(const std::string& name) {
    if (const driverRow* row = rowNamed(name)) return row->driver;
    return fail("no driver " + quoted(name));
}

expected<std::shared_ptr<source>> open(std::shared_ptr<httpClient> http, const std::string& name,
                                       const ServerConfig& server) {
    const driverRow* row = rowNamed(server.driver);
    if (!row) return std::unexpected(wrap("server " + name, error("no driver " + quoted(server.driver))));
    return row->build(std::move(http), name, server);
}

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
