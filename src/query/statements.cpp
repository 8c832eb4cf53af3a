/*
 * Builds the SQL texts for one query spec: a page of rows, a saved view, a row or group count, and
 * the values of a facet. selectStatement puts together the select list from outputs, then the
 * WHERE conditions, GROUP BY and ORDER BY. rowsStatement adds the page to it, and viewStatement
 * wraps it to rename its columns. Every output is aliased by position through output(i), so
 * sorting by a measure and renaming a view refer to columns by index, not by expression. Each step
 * returns expected, and the first failure is passed up unchanged.
 */
#include "query/statements.h"

#include "query/conditions.h"
#include "query/sql_builder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

namespace tallowmere {

namespace {

// The most rows a facet statement returns.
constexpr int facetLimit = 200;

// An empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    return fmt::format("{}", fmt::join(parts, separator));
}

// No conditions gives no WHERE at all, so callers can always append the result; ["a = 1", "b = 2"]
// gives " WHERE a = 1 AND b = 2".
std::string whereText(const std::vector<std::string>& conditions) {
    return conditions.empty() ? "" : " WHERE " + joined(conditions, " AND ");
}

// A decimal integer with an optional sign; the whole text must read.
std::optional<long long> readInteger(std::string_view text) {
    // The sign is noted before it is stripped, because from_chars reads the digits alone.
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    // A digit must follow the sign, so "", "+" and "--5" fail rather than letting from_chars read
    // a second '-'.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    long long value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range values and trailing text fail; "-12" reads 12 and returns -12, while "3x"
    // returns nothing.
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

// Built once on first use; std::less<> lets find take a string_view without building a string.
const std::map<std::string, std::string_view, std::less<>>& measureTemplates() {
    static const std::map<std::string, std::string_view, std::less<>> table{
        {"count", "count()"},       {"uniq", "uniq(%s)"},     {"sum", "sum(%s)"},
        {"avg", "avg(%s)"},         {"min", "min(%s)"},       {"max", "max(%s)"},
        {"median", "median(%s)"},   {"p95", "quantile(0.95)(%s)"}, {"any", "any(%s)"},
    };
    return table;
}

// ["a", "b", "a", "a"] gives ["a", "b", "a 2", "a 3"], keeping order and length.
std::vector<std::string> unique(const std::vector<std::string>& names) {
    std::unordered_map<std::string, int> seen;
    std::vector<std::string> distinct;
    distinct.reserve(names.size());
    for (const std::string& name : names) {
        int occurrence = ++seen[name];
        distinct.push_back(occurrence == 1 ? name : name + " " + std::to_string(occurrence));
    }
    return distinct;
}

expected<measured> sqlBuilder::measure(const std::string& fn, const std::string& ref) const {
    // count takes no column, so its ref is neither resolved nor checked, and its label is plain
    // "count".
    if (fn == "count") return measured{"count()", "count"};
    auto found = measureTemplates().find(fn);
    // An unknown function fails before the column is looked at.
    if (found == measureTemplates().end()) return fail(fmt::format("no measure {}", tallowmere::quoted(fn)));
    expected<std::string> resolved = column(ref);
    if (!resolved) return std::unexpected(wrap("measure " + fn, resolved.error()));
    // "p95" on ref "latency" fills its template with the resolved column, giving
    // "quantile(0.95)(<column>)" with the label "p95(latency)".
    return measured{fillIn(found->second, {*resolved}), fn + "(" + ref + ")"};
}

// Stops at the first measure that fails; sql and labels stay parallel, index by index.
expected<measureList> sqlBuilder::measures(const std::vector<Measure>& list) const {
    measureList all;
    for (const Measure& entry : list) {
        expected<measured> one = measure(entry.fn, entry.ref);
        if (!one) return std::unexpected(one.error());
        all.sql.push_back(std::move(one->sql));
        all.labels.push_back(std::move(one->label));
    }
    return all;
}

expected<outputList> sqlBuilder::outputs() const {
    const std::vector<std::string>& references = shown();
    expected<std::vector<std::string>> resolved = columns(references);
    if (!resolved) return std::unexpected(resolved.error());
    outputList list;
    // Shown columns take output positions 0 to n-1, each headed by its own reference.
    for (size_t i = 0; i < references.size(); ++i) {
        list.items.push_back((*resolved)[i] + " AS " + output(i));
        list.headers.push_back(Header{references[i], references[i], "", ""});
    }
    // Measures are only selected when the query is grouped.
    if (!grouped()) return list;
    expected<measureList> aggregates = measures(items(spec_.measures));
    if (!aggregates) return std::unexpected(aggregates.error());
    for (size_t j = 0; j < aggregates->sql.size(); ++j) {
        // Measure j follows the shown columns at position n + j, and its header key "#j" is the
        // form sortExpression accepts.
        list.items.push_back(aggregates->sql[j] + " AS " + output(references.size() + j));
        list.headers.push_back(Header{"#" + std::to_string(j), aggregates->labels[j], "", ""});
    }
    return list;
}

expected<std::string> sqlBuilder::groupBy() const {
    // Empty when not grouped, so callers can append it unconditionally.
    if (!grouped()) return "";
    expected<std::vector<std::string>> resolved = columns(items(spec_.group));
    if (!resolved) return std::unexpected(resolved.error());
    return " GROUP BY " + joined(*resolved, ", ");
}

expected<std::string> sqlBuilder::order() const {
    const std::vector<Sort>& keys = items(spec_.sort);
    if (keys.empty()) return "";
    std::vector<std::string> texts;
    for (const Sort& key : keys) {
        expected<std::string> expression = sortExpression(key.key);
        if (!expression) return std::unexpected(expression.error());
        // Keys keep the spec's order; each is ASC unless marked descending.
        texts.push_back(*expression + (key.descending ? " DESC" : " ASC"));
    }
    return " ORDER BY " + joined(texts, ", ");
}

expected<std::string> sqlBuilder::sortExpression(const std::string& key) const {
    // "#k" sorts by the k-th measure's output alias, not by an expression.
    if (key.starts_with("#")) return measureOutput(key.substr(1));
    const std::vector<std::string>& grouping = items(spec_.group);
    // In a grouped query only grouping columns can be sorted on; any other key fails here before
    // it is resolved.
    if (grouped() && std::find(grouping.begin(), grouping.end(), key) == grouping.end()) {
        return fail(fmt::format("sorting by {} needs it grouped by", key));
    }
    return column(key);
}

expected<std::string> sqlBuilder::measureOutput(const std::string& text) const {
    std::optional<long long> n = readInteger(text);
    size_t count = items(spec_.measures).size();
    // Fails on text that is not an integer, on a negative index, on an index at or past the
    // measure count, and on a query that is not grouped.
    if (!n || !grouped() || *n < 0 || static_cast<unsigned long long>(*n) >= count) {
        return fail(fmt::format("no measure #{} to sort by", text));
    }
    // With 2 group columns, "#1" gives output(3).
    return output(items(spec_.group).size() + static_cast<size_t>(*n));
}

expected<void> sqlBuilder::checkPage() const {
    // The limit must be positive and the offset at least zero; a limit of 0 fails.
    if (spec_.limit > 0 && spec_.offset >= 0) return {};
    return fail(fmt::format("page of {} rows from {} is no page", spec_.limit, spec_.offset));
}

expected<statement> sqlBuilder::selectStatement() {
    // The conditions, outputs, grouping and order are built in this order, and the first failure
    // is returned. No LIMIT or settings are added here; the callers add them.
    if (shown().empty()) return fail("no columns picked");
    expected<std::vector<std::string>> conditions = where("");
    if (!conditions) return std::unexpected(conditions.error());
    expected<outputList> selected = outputs();
    if (!selected) return std::unexpected(selected.error());
    expected<std::string> grouping = groupBy();
    if (!grouping) return std::unexpected(grouping.error());
    expected<std::string> ordering = order();
    if (!ordering) return std::unexpected(ordering.error());
    std::string text = "SELECT " + joined(selected->items, ", ") + " FROM " + from_ + whereText(*conditions) +
                       *grouping + *ordering;
    return statement{std::move(text), std::move(selected->headers)};
}

expected<statement> sqlBuilder::rowsStatement() {
    // The page is checked first, so a bad page fails before any column is resolved.
    if (auto page = checkPage(); !page) return std::unexpected(page.error());
    expected<statement> selected = selectStatement();
    if (!selected) return selected;
    // Settings come last, after LIMIT and OFFSET.
    selected->text += fmt::format(" LIMIT {} OFFSET {}", spec_.limit, spec_.offset) + settings();
    return selected;
}

expected<statement> sqlBuilder::viewStatement(const std::vector<std::string>& names) {
    expected<statement> selected = selectStatement();
    if (!selected) return selected;
    // There must be exactly one name per selected column.
    if (names.size() != selected->headers.size()) {
        return fail(fmt::format("{} names for {} columns", names.size(), selected->headers.size()));
    }
    // Repeated names get numbers so that aliases stay distinct: ["x", "x"] becomes `x` and `x 2`.
    std::vector<std::string> distinct = unique(names);
    std::vector<std::string> renamed;
    // The inner query's positional aliases are renamed to the quoted names.
    for (size_t i = 0; i < distinct.size(); ++i) renamed.push_back(output(i) + " AS " + quote(distinct[i]));
    std::string text = "SELECT " + joined(renamed, ", ") + " FROM (" + selected->text + ")" + settings();
    return statement{std::move(text), std::move(selected->headers)};
}

expected<std::string> sqlBuilder::countStatement() {
    expected<std::vector<std::string>> conditions = where("");
    if (!conditions) return std::unexpected(conditions.error());
    expected<std::string> grouping = groupBy();
    if (!grouping) return std::unexpected(grouping.error());
    // A grouped query counts its groups by wrapping a subquery that yields one row per group;
    // otherwise matching rows are counted directly.
    if (grouped()) {
        return "SELECT count() AS `__rows` FROM (SELECT 1 FROM " + from_ + whereText(*conditions) + *grouping + ")" +
               settings();
    }
    return "SELECT count() AS `__rows` FROM " + from_ + whereText(*conditions) + settings();
}

expected<std::string> sqlBuilder::facetStatement(const std::string& reference, const std::string& text) {
    // Unlike the other statements, the conditions here are built with the facet's reference.
    expected<std::vector<std::string>> conditions = where(reference);
    if (!conditions) return std::unexpected(conditions.error());
    expected<std::string> resolved = column(reference);
    if (!resolved) return std::unexpected(resolved.error());
    // By default the most frequent values come first, with ties broken by value.
    std::string ordering = "`__count` DESC, `__value`";
    if (!text.empty()) {
        // The search text is sent as a String parameter, not spliced in, and matches
        // case-insensitively anywhere in the value's text.
        conditions->push_back("positionCaseInsensitiveUTF8(toString(" + *resolved + "), " + param(text, "String") +
                              ") > 0");
        ordering = "length(`__value`), " + ordering;  // shorter matches first
    }
    // When readsPart_ is set, two more columns count the values seen exactly once and exactly
    // twice.
    std::string seen = readsPart_ ? ", countIf(`__count` = 1) OVER () AS `__once`, "
                                    "countIf(`__count` = 2) OVER () AS `__twice`"
                                  : "";
    // The count() OVER () is taken across all the groups, so `__values` reports how many distinct
    // values exist even when only the first facetLimit are returned.
    return "SELECT toString(" + *resolved + ") AS `__value`, count() AS `__count`, count() OVER () AS `__values`" +
           seen + " FROM " +
           from_ + whereText(*conditions) + " GROUP BY `__value` ORDER BY " + ordering +
           fmt::format(" LIMIT {}", facetLimit) + settings();
}

}  // namespace tallowmere
