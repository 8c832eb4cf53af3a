#include "shell/test_hooks.h"

namespace tallowmere {

std::vector<boundMethod> testMethods(const tokenPtr&) { return {}; }

}  // namespace tallowmere
