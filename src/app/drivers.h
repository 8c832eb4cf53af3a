// The server kinds this program builds, and the features a built server offers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/server_kind.h"
#include "core/source.h"

namespace tallowmere {

// Every server kind the configuration can name, in the driver table's order.
serverKinds knownKinds();

// The driver table, in its fixed order.
const std::vector<Driver>& driverTable();

// The driver named exactly `name`, or the failure "no driver %q".
expected<Driver> driverNamed(const std::string& name);

// The source of a configured server, built by its driver: "server %s: %w" around an unknown driver.
expected<std::shared_ptr<source>> open(std::shared_ptr<httpClient> http, const std::string& name,
                                       const ServerConfig& server);

}  // namespace tallowmere
