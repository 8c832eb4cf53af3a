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

// The host (with its port, if any) of `url` after expansion. Failures quote `url` as configured, unexpanded and
// with its login masked, and no piece of the expanded text, which may hold a password.
expected<std::string> host(const std::string& url);

// `url` with the login before its host ("user:password@") shown as "***@". Everything up to the last "@" goes,
// so that a password holding a "/" or "?" is masked too.
std::string maskLogin(std::string_view url);

}  // namespace tallowmere
