// What a server's configuration bounds for the table browser: the settings its browse client sends with every
// ask, and the number of rows to read from which a view's asks answer first from a spread of the rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clickhouse/client.h"
#include "core/error.h"
#include "core/records.h"

namespace tallowmere {

// From this many rows to read, a view is big unless the server's `big_rows` says otherwise.
inline constexpr std::uint64_t defaultBigRows = 10'000'000;

struct serverLimits {
    std::shared_ptr<const settingsMap> browse;  // browseSettings() with the configured read limits
    std::uint64_t bigRows = defaultBigRows;
};

// The limits `server` configures; a key that does not read fails with "server %s: %s ...". With none configured
// the browse settings are browseSettings() itself, and no ask of any table is bounded.
expected<serverLimits> limitsOf(const std::string& name, const ServerConfig& server);

}  // namespace tallowmere
