#include "typesense/typesense_spec.h"

#include <algorithm>
#include <cctype>

namespace tallowmere {

namespace {

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

expected<std::string> typesenseSpec::name(const std::string& ref) const {
    size_t dot = ref.find('.');
    if (dot == std::string::npos || std::string_view(ref).substr(0, dot) != spec_.alias) {
        return fail("no column " + tallowmere::quoted(ref));
    }
    std::string field = ref.substr(dot + 1);
    if (!fields_.contains(field)) return fail(fmt::format("{} has no field {}", spec_.table, field));
    return field;
}

expected<std::vector<std::string>> typesenseSpec::names(const std::vector<std::string>& refs) const {
    std::vector<std::string> found;
    found.reserve(refs.size());
    for (const std::string& ref : refs) {
        auto field = name(ref);
        if (!field) return std::unexpected(field.error());
        found.push_back(std::move(*field));
    }
    return found;
}

expected<searchParameters> typesenseSpec::search(const std::string& column) const {
    if (!items(spec_.joins).empty() || !items(spec_.group).empty()) {
        return fail("typesense has no joins and no groups");
    }
    searchParameters parameters{{"q", "*"}, {"per_page", "0"}};
    if (auto done = text(parameters); !done) return std::unexpected(done.error());
    if (auto done = filter(parameters, column); !done) return std::unexpected(done.error());
    if (auto done = sort(parameters); !done) return std::unexpected(done.error());
    return parameters;
}

expected<searchParameters> typesenseSpec::facet(const std::string& column, const std::string& text) const {
    auto parameters = search(column);
    if (!parameters) return parameters;
    auto field = name(column);
    if (!field) return std::unexpected(field.error());
    (*parameters)["facet_by"] = *field;
    (*parameters)["max_facet_values"] = "200";
    if (!text.empty()) (*parameters)["facet_query"] = *field + ":" + text;
    return parameters;
}

expected<void> typesenseSpec::text(searchParameters& parameters) const {
    if (blank(spec_.search)) return {};
    auto shown = names(items(spec_.columns));
    if (!shown) return std::unexpected(shown.error());
    std::vector<std::string> searchable;
    for (const std::string& field : *shown) {
        // "id" is always in the map but never in a schema: a search naming it is refused by the server.
        if (field == "id") continue;
        if (baseType(fields_.at(field).type) == "string") searchable.push_back(field);
    }
    if (searchable.empty()) return fail("no text field is shown to search");
    parameters["q"] = spec_.search;
    parameters["query_by"] = joined(searchable, ",");
    return {};
}

expected<void> typesenseSpec::filter(searchParameters& parameters, const std::string& column) const {
    std::vector<std::string> parts;
    // A view without a condition tree filters nothing (the page sends an empty group instead).
    auto tree = spec_.where.op.empty() ? expected<std::string>() : condition(spec_.where);
    if (!tree) return std::unexpected(tree.error());
    if (!tree->empty()) parts.push_back(std::move(*tree));
    auto picked = picks(column);
    if (!picked) return std::unexpected(picked.error());
    for (std::string& part : *picked) {
        if (!part.empty()) parts.push_back(std::move(part));
    }
    if (!parts.empty()) parameters["filter_by"] = joined(parts, " && ");
    return {};
}

expected<void> typesenseSpec::sort(searchParameters& parameters) const {
    std::vector<std::string> keys;
    for (const Sort& key : items(spec_.sort)) {
        auto field = name(key.key);
        if (!field) return std::unexpected(field.error());
        keys.push_back(*field + (key.descending ? ":desc" : ":asc"));
    }
    if (!keys.empty()) parameters["sort_by"] = joined(keys, ",");
    return {};
}

}  // namespace tallowmere
