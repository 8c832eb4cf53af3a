// The measure table and the naming of saved columns; the builder's statement methods use them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

// Aggregate SQL by measure name; %s stands for the resolved column.
const std::map<std::string, std::string_view, std::less<>>& measureTemplates();

// The names with each repeat numbered: the k-th occurrence of a name (k >= 2) becomes "name k".
std::vector<std::string> unique(const std::vector<std::string>& names);

}  // namespace tallowmere
