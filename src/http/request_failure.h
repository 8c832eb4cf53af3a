// How a failed step of a request is logged and answered, with cancellation told apart from real failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/token.h"
#include "quorvane/slog.h"

namespace tallowmere {

// The failure of a request step: when `call` has ended it is logged at debug level and comes back behind the
// "cancelled by a newer ask" failure; otherwise it is logged at error level as `what` and comes back unchanged.
// `loggedAs`, when given, is the text the record shows in place of the failure's (one that may quote a secret).
error failed(const tokenPtr& call, const quorvane::logger& log, std::string_view what, const error& failure,
             std::vector<quorvane::attr> attributes = {}, std::optional<std::string> loggedAs = std::nullopt);

}  // namespace tallowmere
