// The filter_by text of a view: its condition tree and its picks.
#include "typesense/typesense_spec.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace tallowmere {

namespace {

// The condition ops Typesense can filter by, with the symbol between the field and its value.
const std::unordered_map<std::string, std::string>& operatorSymbols() {
    static const std::unordered_map<std::string, std::string> table{
        {"=", ":="}, {"!=", ":!="}, {"<", ":<"},       {"<=", ":<="},       {">", ":>"},
        {">=", ":>="}, {"contains", ":"}, {"between", ":"}, {"in", ":="}, {"not in", ":!="},
    };
    return table;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// field + symbol + "[" + values + "]", which needs at least one value.
expected<std::string> listFilter(const std::string& field, std::string_view symbol,
                                 const std::vector<std::string>& values) {
    if (values.empty()) return fail(fmt::format("{}{} takes at least 1 value", field, symbol));
    return field + std::string(symbol) + "[" + joined(values, ",") + "]";
}

expected<std::string> rangeFilter(const std::string& field, std::string_view symbol,
                                  const std::vector<std::string>& values) {
    if (values.size() != 2) return fail(fmt::format("{} between takes 2 values, got {}", field, values.size()));
    return field + std::string(symbol) + "[" + values[0] + ".." + values[1] + "]";
}

// A whole number as its digits: integer fields compare exactly, and a float would round above 2^53.
std::optional<std::string> wholeNumber(std::string_view value) {
    std::int64_t number = 0;
    auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (code != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return std::to_string(number);
}

// The shortest plain decimal that reads back as the same 64-bit float.
std::optional<std::string> plainNumber(std::string_view value) {
    double number = 0;
    auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (code != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) return std::nullopt;
    char digits[400];
    auto written = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed);
    return std::string(digits, written.ptr);
}

}  // namespace

expected<std::string> filterValue(const typesenseField& field, const std::string& value) {
    std::string_view type = baseType(field.type);
    if (type == "int32" || type == "int64" || type == "float") {
        std::optional<std::string> written = type == "float" ? std::nullopt : wholeNumber(value);
        if (!written) written = plainNumber(value);
        if (!written) {
            return fail(fmt::format("{} holds numbers, and {} is none", field.name, tallowmere::quoted(value)));
        }
        return *written;
    }
    if (type == "bool") {
        if (value != "true" && value != "false") {
            return fail(
                fmt::format("{} holds true or false, and {} is neither", field.name, tallowmere::quoted(value)));
        }
        return value;
    }
    // Typesense reads everything up to the next backtick as the value, and has no escape for one.
    if (value.find('`') != std::string::npos) {
        return fail(fmt::format("typesense cannot filter by {}, which holds a backtick", tallowmere::quoted(value)));
    }
    return "`" + value + "`";
}

expected<std::vector<std::string>> typesenseSpec::values(const std::string& field,
                                                         const std::vector<std::string>& raw) const {
    const typesenseField& described = fields_.at(field);
    std::vector<std::string> written;
    written.reserve(raw.size());
    for (const std::string& value : raw) {
        auto one = filterValue(described, value);
        if (!one) return std::unexpected(one.error());
        written.push_back(std::move(*one));
    }
    return written;
}

expected<std::string> typesenseSpec::condition(const Condition& node) const {
    if (node.op != "group") return leaf(node);
    std::vector<std::string> filters;
    for (const Condition& child : items(node.children)) {
        auto filter = condition(child);
        if (!filter) return filter;
        if (!filter->empty()) filters.push_back(std::move(*filter));
    }
    if (filters.empty()) return std::string();
    return "(" + joined(filters, node.any ? " || " : " && ") + ")";
}

expected<std::string> typesenseSpec::leaf(const Condition& node) const {
    auto symbol = operatorSymbols().find(node.op);
    if (symbol == operatorSymbols().end()) return fail("typesense cannot filter by " + node.op);
    auto field = name(node.ref);
    if (!field) return std::unexpected(field.error());
    auto written = values(*field, items(node.values));
    if (!written) return std::unexpected(written.error());
    if (node.op == "in" || node.op == "not in") return listFilter(*field, symbol->second, *written);
    if (node.op == "between") return rangeFilter(*field, symbol->second, *written);
    if (written->size() != 1) {
        return fail(fmt::format("{} {} takes 1 value, got {}", node.ref, node.op, written->size()));
    }
    return *field + symbol->second + written->front();
}

expected<std::vector<std::string>> typesenseSpec::picks(const std::string& column) const {
    std::vector<std::string> filters;
    auto add = [&](const dict<std::vector<cell>>& picked, std::string_view symbol) -> expected<void> {
        for (const auto& [ref, chosen] : items(picked)) {  // a std::map: ascending byte order
            if (ref == column || chosen.empty()) continue;
            auto filter = pick(ref, chosen, symbol);
            if (!filter) return std::unexpected(filter.error());
            filters.push_back(std::move(*filter));
        }
        return {};
    };
    if (auto done = add(spec_.in, ":="); !done) return std::unexpected(done.error());
    if (auto done = add(spec_.out, ":!="); !done) return std::unexpected(done.error());
    return filters;
}

expected<std::string> typesenseSpec::pick(const std::string& ref, const std::vector<cell>& picked,
                                          std::string_view symbol) const {
    auto field = name(ref);
    if (!field) return std::unexpected(field.error());
    std::vector<std::string> raw;
    for (const cell& value : picked) {
        if (!value) return fail(fmt::format("typesense holds no NULL in {} to pick", *field));
        raw.push_back(*value);
    }
    auto written = values(*field, raw);
    if (!written) return std::unexpected(written.error());
    return listFilter(*field, symbol, *written);
}

}  // namespace tallowmere
