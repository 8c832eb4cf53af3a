#include "query/conditions.h"

#include "query/period.h"
#include "query/sql_builder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tallowmere {

namespace {

std::string inOrderPattern(std::string_view text) { return inOrder(text); }

bool notWordLetter(char c) {
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && notWordLetter(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !notWordLetter(text[i])) ++i;
        if (i > start) found.push_back(text.substr(start, i - start));
    }
    return found;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    return fmt::format("{}", fmt::join(parts, separator));
}

std::vector<std::string> nonEmpty(std::vector<std::string> texts) {
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    return texts;
}

}  // namespace

const std::map<std::string, conditionOperator, std::less<>>& operators() {
    static const std::map<std::string, conditionOperator, std::less<>> table{
        {"=", {"%s = %s", 1}},
        {"!=", {"%s != %s", 1}},
        {"<", {"%s < %s", 1}},
        {"<=", {"%s <= %s", 1}},
        {">", {"%s > %s", 1}},
        {">=", {"%s >= %s", 1}},
        {"between", {"%s BETWEEN %s AND %s", 2}},
        {"in", {"%s IN (%s)", 0, true}},
        {"not in", {"%s NOT IN (%s)", 0, true}},
        {"starts with", {"startsWith(toString(%s), %s)", 1}},
        {"ends with", {"endsWith(toString(%s), %s)", 1}},
        {"like", {"toString(%s) LIKE %s", 1}},
        {"not like", {"toString(%s) NOT LIKE %s", 1}},
        {"matches", {"match(toString(%s), %s)", 1}},
        {"has", {"has(%s, %s)", 1}},
        {"is null", {"isNull(%s)", 0}},
        {"is not null", {"isNotNull(%s)", 0}},
        {"is empty", {"empty(%s)", 0}},
        {"is not empty", {"notEmpty(%s)", 0}},
        {"contains", {"match(toString(%s), %s)", 1, false, inOrderPattern}},
        {"not contains", {"NOT match(toString(%s), %s)", 1, false, inOrderPattern}},
    };
    return table;
}

std::vector<std::string> clickhouseOps() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : operators()) names.push_back(name);  // the map keeps byte order
    names.push_back("period");
    return names;
}

expected<void> check(const conditionOperator& entry, const Condition& node) {
    size_t given = items(node.values).size();
    if (entry.list) {
        if (given == 0) return fail(fmt::format("{} {} takes at least 1 value", node.ref, node.op));
        return {};
    }
    if (given != entry.values) {
        return fail(fmt::format("{} {} takes {} values, got {}", node.ref, node.op, entry.values, given));
    }
    return {};
}

std::string inOrder(std::string_view text) {
    std::vector<std::string> patterns;
    for (std::string_view word : words(text)) {
        std::string pattern;
        for (char c : word) pattern += std::string("[a-zA-Z0-9]*") + c;
        patterns.push_back(std::move(pattern));
    }
    if (patterns.empty()) return "";
    return "(?is)(?:^|[^a-zA-Z0-9])" + joined(patterns, "[a-zA-Z0-9]*[^a-zA-Z0-9](?:.*[^a-zA-Z0-9])?");
}

std::string fillIn(std::string_view sql, const std::vector<std::string>& arguments) {
    std::string text;
    size_t next = 0;
    size_t i = 0;
    while (i < sql.size()) {
        if (sql.substr(i, 2) == "%s" && next < arguments.size()) {
            text += arguments[next++];
            i += 2;
            continue;
        }
        text += sql[i++];
    }
    return text;
}

expected<std::vector<std::string>> sqlBuilder::where(const std::string& except) {
    expected<std::string> tree = condition(spec_.where);
    if (!tree) return std::unexpected(tree.error());
    expected<std::string> searched = search();
    if (!searched) return std::unexpected(searched.error());
    expected<std::vector<std::string>> picked = picks(except);
    if (!picked) return std::unexpected(picked.error());
    std::vector<std::string> texts{std::move(*tree), std::move(*searched)};
    texts.insert(texts.end(), picked->begin(), picked->end());
    return nonEmpty(std::move(texts));
}

expected<std::string> sqlBuilder::condition(const Condition& node) {
    if (node.op == "group") return group(node);
    if (node.op == "period") return within(node);
    if (node.op != "sql") return leaf(node);
    // Raw SQL is written in as it is: the one place where the page's text is SQL by definition.
    const std::vector<std::string>& values = items(node.values);
    if (values.size() != 1) return fail(fmt::format("a sql condition takes 1 value, got {}", values.size()));
    return "(" + values.front() + ")";
}

expected<std::string> sqlBuilder::group(const Condition& node) {
    std::vector<std::string> texts;
    for (const Condition& child : items(node.children)) {
        expected<std::string> text = condition(child);
        if (!text) return std::unexpected(text.error());
        texts.push_back(std::move(*text));
    }
    texts = nonEmpty(std::move(texts));
    if (texts.empty()) return "";
    return "(" + joined(texts, node.any ? " OR " : " AND ") + ")";
}

expected<std::string> sqlBuilder::within(const Condition& node) {
    const std::vector<std::string>& values = items(node.values);
    if (values.size() != 1) return fail(fmt::format("{} period takes 1 value, got {}", node.ref, values.size()));
    expected<std::string> resolved = column(node.ref);
    if (!resolved) return std::unexpected(resolved.error());
    auto maker = [this](const std::string& value, const std::string& type) { return param(value, type); };
    expected<period> window = newPeriod(values.front(), maker);
    if (!window) return std::unexpected(window.error());
    return window->within(*resolved);
}

expected<std::string> sqlBuilder::leaf(const Condition& node) {
    auto found = operators().find(node.op);
    if (found == operators().end()) {
        return fail(fmt::format("no condition op {}", tallowmere::quoted(node.op)));
    }
    const conditionOperator& entry = found->second;
    expected<std::string> resolved = column(node.ref);
    if (!resolved) return std::unexpected(resolved.error());
    if (auto counted = check(entry, node); !counted) return std::unexpected(counted.error());
    return fillIn(entry.sql, arguments(entry, *resolved, items(node.values)));
}

std::vector<std::string> sqlBuilder::arguments(const conditionOperator& entry, const std::string& resolved,
                                               const std::vector<std::string>& values) {
    std::vector<std::string> placeholders;
    for (const std::string& value : values) {
        placeholders.push_back(param(entry.pattern ? entry.pattern(value) : value, "String"));
    }
    if (entry.list) return {resolved, joined(placeholders, ", ")};
    std::vector<std::string> all{resolved};
    all.insert(all.end(), placeholders.begin(), placeholders.end());
    return all;
}

expected<std::string> sqlBuilder::search() {
    std::string pattern = inOrder(spec_.search);
    if (pattern.empty() || shown().empty()) return "";
    expected<std::vector<std::string>> searched = columns(shown());
    if (!searched) return std::unexpected(searched.error());
    std::string placeholder = param(pattern, "String");
    std::vector<std::string> matches;
    for (const std::string& resolved : *searched) {
        matches.push_back("match(toString(" + resolved + "), " + placeholder + ")");
    }
    return "(" + joined(matches, " OR ") + ")";
}

expected<std::vector<std::string>> sqlBuilder::picks(const std::string& except) {
    std::vector<std::string> texts;
    for (bool keep : {true, false}) {
        for (const auto& [reference, values] : items(keep ? spec_.in : spec_.out)) {
            if (reference == except || values.empty()) continue;
            expected<std::string> text = pick(reference, values, keep);
            if (!text) return std::unexpected(text.error());
            texts.push_back(std::move(*text));
        }
    }
    return texts;
}

expected<std::string> sqlBuilder::pick(const std::string& reference, const std::vector<cell>& values, bool keep) {
    expected<std::string> resolved = column(reference);
    if (!resolved) return std::unexpected(resolved.error());
    std::vector<std::string> placeholders;
    bool null = false;
    for (const cell& value : values) {
        if (!value) null = true;
        else placeholders.push_back(param(*value, "String"));
    }
    // Values compare as text, the same text the facet counts by.
    std::string test = "toString(" + *resolved + ") IN (" + joined(placeholders, ", ") + ")";
    std::vector<std::string> parts;
    if (keep) {
        if (!placeholders.empty()) parts.push_back(test);
        if (null) parts.push_back("isNull(" + *resolved + ")");
        return "(" + joined(parts, " OR ") + ")";
    }
    // NOT IN on a NULL column is NULL, so ifNull keeps those rows unless NULL itself is dropped.
    if (!placeholders.empty()) parts.push_back("NOT ifNull(" + test + ", 0)");
    if (null) parts.push_back("isNotNull(" + *resolved + ")");
    return "(" + joined(parts, " AND ") + ")";
}

}  // namespace tallowmere
