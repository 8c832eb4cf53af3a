// The few Typesense kind types other headers name without needing their whole definitions.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

namespace tallowmere {

struct typesenseField;
class typesenseSpec;

// A collection's fields by name, nested ones ("address.city") included; "id" is always there.
using fieldMap = std::unordered_map<std::string, typesenseField>;

// Query parameters of one request, each with exactly one value.
using searchParameters = std::map<std::string, std::string>;

}  // namespace tallowmere
