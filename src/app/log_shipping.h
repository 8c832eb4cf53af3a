// The sink that ships the program's own log records to the log server named by the environment.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/sniffer/sniffer.h"

namespace tallowmere {

// The base URL of the log server's ClickHouse HTTP interface.
inline constexpr std::string_view logsURLVariable = "TALLOWMERE_LOGS_URL";
// The password of the writing user logs_tallowmere_wo.
inline constexpr std::string_view logsPasswordVariable = "TALLOWMERE_LOGS_WO_PASSWORD";

// The stream the program's records go to: the table logs.tallowmere.
inline constexpr std::string_view logsStream = "tallowmere";

// POSTs through an HTTP client of its own whose time-out is `timeout` (or the request's, when shorter).
quorvane::sniffer::poster httpPoster(std::chrono::milliseconds timeout);

// The shipping sink with the endpoint and password read by `lookup` (empty for an unset variable); shipping
// is disabled, with one line on standard error, when either is missing.
std::shared_ptr<quorvane::sniffer::Sink> logShippingSink(
    const std::function<std::string(std::string_view)>& lookup);

// The same, reading the process's environment.
std::shared_ptr<quorvane::sniffer::Sink> logShippingSink();

// The shipping sink to a server whose address is known only once it runs (a local server the program
// starts itself): `endpoint` gives its base URL when a batch goes out.
std::shared_ptr<quorvane::sniffer::Sink> deferredShippingSink(
    std::string password, std::function<std::expected<std::string, std::string>()> endpoint);

}  // namespace tallowmere
