#include "json/binding.h"

#include <limits>

namespace tallowmere::json {

std::string_view kindOf(element value) {
    switch (value.type()) {
        case simdjson::dom::element_type::ARRAY: return "a list";
        case simdjson::dom::element_type::OBJECT: return "an object";
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::DOUBLE: return "a number";
        case simdjson::dom::element_type::STRING: return "a text";
        case simdjson::dom::element_type::BOOL: return "a yes/no";
        case simdjson::dom::element_type::NULL_VALUE: return "null";
    }
    return "a value";
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

error mismatch(const std::string& path, std::string_view what, element found) {
    std::string text = fmt::format("expected {}, found {}", what, kindOf(found));
    if (found.is_number()) text += " " + simdjson::to_string(found);
    return error(path.empty() ? text : path + ": " + text);
}

expected<void> read(element value, std::string& into, const std::string& path) {
    if (value.is_null()) return {};
    std::string_view text;
    if (value.get_string().get(text)) return std::unexpected(mismatch(path, "a text", value));
    into.assign(text);
    return {};
}

expected<void> read(element value, bool& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_bool().get(into)) return std::unexpected(mismatch(path, "a yes/no (true or false)", value));
    return {};
}

expected<void> read(element value, std::uint64_t& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_uint64().get(into)) return std::unexpected(mismatch(path, "a whole number from 0", value));
    return {};
}

expected<void> read(element value, std::int64_t& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_int64().get(into)) return std::unexpected(mismatch(path, "a whole number", value));
    return {};
}

expected<void> read(element value, std::uint32_t& into, const std::string& path) {
    if (value.is_null()) return {};
    std::uint64_t wide = 0;
    if (value.get_uint64().get(wide) || wide > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(mismatch(path, "a whole number from 0 to 4294967295", value));
    }
    into = static_cast<std::uint32_t>(wide);
    return {};
}

expected<void> read(element value, double& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_double().get(into)) return std::unexpected(mismatch(path, "a number", value));
    return {};
}

expected<void> read(element value, rawJson& into, const std::string&) {
    into.text = simdjson::to_string(value);
    return {};
}

expected<element> parse(simdjson::dom::parser& parser, std::string_view text) {
    element root;
    auto code = parser.parse(text.data(), text.size()).get(root);
    if (code) return fail(fmt::format("not JSON: {}", simdjson::error_message(code)));
    return root;
}

}  // namespace tallowmere::json
