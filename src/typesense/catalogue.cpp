// Collections as tables, their fields as columns, and the field map a view is translated against.
#include "typesense/typesense.h"

#include "quorvane/slog.h"
#include "typesense/request.h"

namespace tallowmere {

expected<std::vector<Table>> typesense::tables(const tokenPtr& ctx) {
    auto listed = request<std::vector<collection>>(ctx, "tables", "/collections");
    if (!listed) return std::unexpected(listed.error());
    std::vector<Table> tables;
    tables.reserve(listed->size());
    for (const collection& one : *listed) {
        tables.push_back({.database = "", .name = one.name, .engine = "collection", .rows = one.num_documents});
    }
    quorvane::processLogger().debug("tables listed",
                                    {{"scope", "tables"}, {"server", name_}, {"tables", tables.size()}});
    return tables;
}

expected<std::vector<Column>> typesense::columns(const tokenPtr& ctx) {
    auto listed = request<std::vector<collection>>(ctx, "columns", "/collections");
    if (!listed) return std::unexpected(listed.error());
    std::vector<Column> columns;
    for (const collection& one : *listed) {
        columns.push_back({.table = one.name, .name = "id", .type = "string", .kind = "category", .facet = false});
        for (const typesenseField& listedField : items(one.schema)) {
            // Nested fields are reached through their object; "id" is already there.
            if (listedField.name.find('.') != std::string::npos || listedField.name == "id") continue;
            columns.push_back({.table = one.name,
                               .name = listedField.name,
                               .type = listedField.type,
                               .kind = typesenseKind(listedField.type),
                               .facet = listedField.facet});
        }
    }
    quorvane::processLogger().debug("columns listed",
                                    {{"scope", "columns"}, {"server", name_}, {"columns", columns.size()}});
    return columns;
}

expected<fieldMap> typesense::fields(const tokenPtr& ctx, const std::string& collectionName) const {
    auto listed = request<collection>(ctx, "fields", "/collections/" + pathSegment(collectionName));
    if (!listed) return std::unexpected(listed.error());
    return fieldMapOf(*listed);
}

expected<typesenseSpec> typesense::shape(const tokenPtr& ctx, const Spec& spec) const {
    auto map = fields(ctx, spec.table);
    if (!map) return std::unexpected(map.error());
    return typesenseSpec(spec, std::move(*map));
}

}  // namespace tallowmere
