// The server kinds the configuration can name, and the features a built server offers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/records.h"
#include "app/source.h"

namespace tallowmere {

class httpClient;

// Builds a live source from a configured server without talking to it. The HTTP client is none for the
// configuration check's trial build.
using builder = expected<std::shared_ptr<source>> (*)(std::shared_ptr<httpClient> http, const std::string& name,
                                                      const ServerConfig& server);

// The driver table, in its fixed order.
const std::vector<Driver>& driverTable();

// The driver named exactly `name`, or the failure "no driver %q".
expected<Driver> driverNamed(const std::string& name);

// The source of a configured server, built by its driver: "server %s: %w" around an unknown driver.
expected<std::shared_ptr<source>> open(std::shared_ptr<httpClient> http, const std::string& name,
                                       const ServerConfig& server);

// What the page may offer for a built server.
Features featuresOf(const source& server);

}  // namespace tallowmere
