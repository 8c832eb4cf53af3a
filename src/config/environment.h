// Environment references in configured texts, and the host a configured URL names.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tallowmere {

// `text` with every environment reference ($NAME, ${NAME}, $1, $$ ...) replaced by the variable's value,
// or by nothing when it is unset. A dollar sign followed by nothing that names a variable stays.
std::string expandEnvironment(std::string_view text);

// The same, with the values looked up by `lookup` (empty for an unset variable).
std::string expandWith(std::string_view text, const std::function<std::string(std::string_view)>& lookup);

// The host (with its port, if any) of `url` after expansion; `url` is quoted unexpanded in failures.
expected<std::string> host(const std::string& url);

}  // namespace tallowmere
