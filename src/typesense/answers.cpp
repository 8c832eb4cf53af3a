#include "typesense/answers.h"

namespace tallowmere {

fieldMap fieldMapOf(const collection& listed) {
    fieldMap map{{"id", typesenseField{.name = "id", .type = "string", .facet = false}}};
    for (const typesenseField& listedField : items(listed.schema)) map.insert_or_assign(listedField.name, listedField);
    return map;
}

std::string_view baseType(std::string_view type) {
    if (type.ends_with("[]")) type.remove_suffix(2);
    return type;
}

std::string typesenseKind(std::string_view type) {
    std::string_view base = baseType(type);
    if (base == "float" || base == "int32" || base == "int64") return "number";
    if (base == "object") return "json";
    return "category";
}

}  // namespace tallowmere
