// Bound methods that only the test build of the window offers (the normal build offers none).
#pragma once

#include <vector>

#include "app/bound.h"
#include "core/token.h"

namespace tallowmere {

// The extra methods for the window whose start-up token is `shell`.
std::vector<boundMethod> testMethods(const tokenPtr& shell);

}  // namespace tallowmere
