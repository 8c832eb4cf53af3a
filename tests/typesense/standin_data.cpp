#include "typesense/standin_data.h"

#include <simdjson.h>

namespace tallowmere::standin {

namespace {

value convert(simdjson::dom::element element) {
    value made;
    switch (element.type()) {
        case simdjson::dom::element_type::NULL_VALUE: break;
        case simdjson::dom::element_type::BOOL:
            made.is = value::kind::boolean;
            made.boolean = bool(element);
            break;
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::DOUBLE: {
            made.is = value::kind::number;
            made.text = simdjson::to_string(element);
            made.number = element.is_double() ? double(element) : element.is_int64() ? double(std::int64_t(element))
                                                                                     : double(std::uint64_t(element));
            if (element.is_int64()) made.whole = std::int64_t(element);
            break;
        }
        case simdjson::dom::element_type::STRING:
            made.is = value::kind::text;
            made.text = std::string(std::string_view(element));
            break;
        case simdjson::dom::element_type::ARRAY:
            made.is = value::kind::list;
            for (simdjson::dom::element item : simdjson::dom::array(element)) made.items.push_back(convert(item));
            break;
        case simdjson::dom::element_type::OBJECT:
            made.is = value::kind::object;
            for (auto [name, item] : simdjson::dom::object(element)) made.members.emplace_back(std::string(name), convert(item));
            break;
    }
    return made;
}

const value* lookup(const value& object, std::string_view name) {
    if (const value* found = object.member(name)) return found;
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        const value* nested = object.member(name.substr(0, dot));
        if (nested == nullptr || nested->is != value::kind::object) continue;
        if (const value* found = lookup(*nested, name.substr(dot + 1))) return found;
    }
    return nullptr;
}

std::string textOf(const value& object, std::string_view name) {
    const value* found = object.member(name);
    return found != nullptr && found->is == value::kind::text ? found->text : std::string();
}

bool flagOf(const value& object, std::string_view name) {
    const value* found = object.member(name);
    return found != nullptr && found->is == value::kind::boolean && found->boolean;
}

}  // namespace

const value* value::member(std::string_view name) const {
    for (const auto& [key, item] : members) {
        if (key == name) return &item;
    }
    return nullptr;
}

const value* document::field(std::string_view name) const { return lookup(parsed, name); }

const schemaField* collection::fieldNamed(std::string_view name) const {
    for (const schemaField& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

std::string_view baseOf(std::string_view type) {
    if (type.ends_with("[]")) type.remove_suffix(2);
    return type;
}

bool numeric(std::string_view type) {
    std::string_view base = baseOf(type);
    return base == "int32" || base == "int64" || base == "float";
}

std::expected<value, std::string> parseValue(std::string_view json) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto code = parser.parse(json.data(), json.size()).get(root)) return std::unexpected(simdjson::error_message(code));
    return convert(root);
}

std::expected<std::vector<collection>, std::string> readDataSet(std::string_view json) {
    simdjson::dom::parser parser;
    simdjson::dom::array sets;
    if (auto code = parser.parse(json.data(), json.size()).get_array().get(sets)) {
        return std::unexpected(std::string("data set: ") + simdjson::error_message(code));
    }
    std::vector<collection> collections;
    for (simdjson::dom::element set : sets) {
        value schema = convert(set["schema"].value_unsafe());
        collection made{.name = textOf(schema, "name"), .nested = flagOf(schema, "enable_nested_fields")};
        if (const value* fields = schema.member("fields")) {
            for (const value& field : fields->items) {
                made.fields.push_back({.name = textOf(field, "name"), .type = textOf(field, "type"),
                                       .facet = flagOf(field, "facet"), .optional = flagOf(field, "optional"),
                                       .sort = flagOf(field, "sort")});
            }
        }
        simdjson::dom::array documents;
        if (!set["documents"].get_array().get(documents)) {
            for (simdjson::dom::element item : documents) {
                document one{.raw = simdjson::to_string(item), .parsed = convert(item)};
                if (one.parsed.member("id") == nullptr) {
                    value id{.is = value::kind::text, .text = std::to_string(made.documents.size())};
                    one.parsed.members.insert(one.parsed.members.begin(), {"id", id});
                    one.raw = "{\"id\":\"" + id.text + "\"" + (one.raw.size() > 2 ? "," : "") + one.raw.substr(1);
                }
                made.documents.push_back(std::move(one));
            }
        }
        collections.push_back(std::move(made));
    }
    return collections;
}

}  // namespace tallowmere::standin
