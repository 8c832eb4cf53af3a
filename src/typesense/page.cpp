// Documents as a page of cells.
#include "typesense/typesense_spec.h"

#include <simdjson.h>

#include "clickhouse/decode.h"
#include "json/binding.h"

namespace tallowmere {

namespace {

// The member `name` of `document`; a dotted name no top-level member has is followed through nested objects
// ("publisher.city" is the member city of the object publisher).
std::optional<simdjson::dom::element> memberOf(simdjson::dom::object document, std::string_view name) {
    simdjson::dom::element found;
    if (!document.at_key(name).get(found)) return found;
    size_t dot = name.find('.');
    while (dot != std::string_view::npos) {
        simdjson::dom::object nested;
        if (!document.at_key(name.substr(0, dot)).get(nested)) {
            if (auto inner = memberOf(nested, name.substr(dot + 1))) return inner;
        }
        dot = name.find('.', dot + 1);
    }
    return std::nullopt;
}

}  // namespace

expected<std::vector<cell>> cellsOf(std::string_view document, const std::vector<std::string>& names) {
    thread_local simdjson::dom::parser parser;
    auto parsed = json::parse(parser, document);
    simdjson::dom::object object;
    if (parsed && parsed->get_object().get(object)) parsed = std::unexpected(json::mismatch("", "an object", *parsed));
    if (!parsed) return std::unexpected(wrap("decoding a document", parsed.error()));
    std::vector<cell> cells;
    cells.reserve(names.size());
    for (const std::string& name : names) {
        std::optional<simdjson::dom::element> member = memberOf(object, name);
        if (!member) {
            cells.emplace_back();
            continue;
        }
        auto printed = text(simdjson::to_string(*member));
        if (!printed) return std::unexpected(wrap("printing " + name, printed.error()));
        cells.push_back(std::move(*printed));
    }
    return cells;
}

expected<Page> typesenseSpec::page(const std::vector<std::string>& documents) const {
    auto shown = names(items(spec_.columns));
    if (!shown) return std::unexpected(shown.error());
    Page page{.headers = std::vector<Header>{}, .rows = std::vector<std::vector<cell>>{},
              .raw = std::vector<std::string>{}};
    for (size_t i = 0; i < shown->size(); ++i) {
        const std::string& type = fields_.at((*shown)[i]).type;
        page.headers->push_back(
            {.key = (*spec_.columns)[i], .name = (*shown)[i], .type = type, .kind = typesenseKind(type)});
    }
    for (const std::string& document : documents) {
        auto cells = cellsOf(document, *shown);
        if (!cells) return std::unexpected(cells.error());
        page.rows->push_back(std::move(*cells));
        page.raw->push_back(document);
    }
    return page;
}

}  // namespace tallowmere
