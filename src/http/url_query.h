// The query part of a request's URL, written as an HTML form writes it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tallowmere {

// The entries of a request's URL query: names (in ascending byte order) each with its values.
using parameterSet = std::map<std::string, std::vector<std::string>>;

// The URL query form of `set`: names and values percent-encoded as in an HTML form (space as plus), pairs
// joined by ampersands, names in ascending byte order.
std::string encodeQuery(const parameterSet& set);

}  // namespace tallowmere
