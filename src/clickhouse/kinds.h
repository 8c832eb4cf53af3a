// Column kinds and default facets, read off ClickHouse type texts.
#pragma once

#include <string>
#include <string_view>

namespace tallowmere {

// "time", "number", "json" or "category" for a ClickHouse type text (wrappers looked through).
std::string kindOf(std::string_view type);

// Whether a column of this type suits value counts by default.
bool facetable(std::string_view type);

}  // namespace tallowmere
