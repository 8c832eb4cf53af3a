// The server kinds the configuration can name, and the features a built server offers.
#pragma once

#include <string>
#include <vector>

#include "app/error.h"
#include "app/records.h"
#include "app/source.h"

namespace tallowmere {

// The driver table, in its fixed order.
const std::vector<Driver>& driverTable();

// The driver named exactly `name`, or the failure "no driver %q".
expected<Driver> driverNamed(const std::string& name);

// What the page may offer for a built server.
Features featuresOf(const source& server);

}  // namespace tallowmere
