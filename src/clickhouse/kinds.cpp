#include "clickhouse/kinds.h"

namespace tallowmere {

std::string kindOf(std::string_view type) {
    for (std::string_view wrapper : {"Nullable(", "LowCardinality("}) {
        if (!type.starts_with(wrapper)) continue;
        std::string_view inner = type.substr(wrapper.size());
        if (!inner.empty() && inner.ends_with(')')) inner.remove_suffix(1);
        return kindOf(inner);
    }
    if (type.size() >= 4 && type.starts_with("Date")) return "time";
    for (std::string_view number : {"Int", "UInt", "Float", "Decimal", "BFloat"}) {
        if (type.starts_with(number)) return "number";
    }
    if (type.starts_with("JSON")) return "json";
    return "category";
}

bool facetable(std::string_view type) {
    return type.find("LowCardinality(") != std::string_view::npos || type.find("Enum") != std::string_view::npos ||
           type == "Bool" || type == "Nullable(Bool)";
}

}  // namespace tallowmere
