#include "app/drivers.h"

namespace tallowmere {

const std::vector<Driver>& driverTable() {
    static const std::vector<Driver> table{
        {.name = "clickhouse", .user = true, .views = true},
        {.name = "typesense", .user = false, .views = false},
    };
    return table;
}

expected<Driver> driverNamed(const std::string& name) {
    for (const Driver& driver : driverTable()) {
        if (driver.name == name) return driver;
    }
    return fail("no driver " + quoted(name));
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
