#include "clickhouse/logs.h"

#include "query/conditions.h"
#include "query/period.h"
#include "query/sql_builder.h"

#include <fmt/format.h>

namespace tallowmere {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? std::string(separator) : "") + parts[i];
    return text;
}

}  // namespace

expected<std::string> dimensionColumn(std::string_view dimension) {
    if (dimension == "stream") return std::string("_table");
    if (dimension == "level") return std::string("level");
    if (dimension == "scope") return std::string("scope");
    if (dimension.starts_with("attrs.") && dimension.size() > 6) return "toString(" + compound(dimension) + ")";
    return fail(fmt::format("no dimension {} to filter on", quoted(dimension)));
}

std::string logsBuilder::param(const std::string& name, const std::string& value, const std::string& type) {
    params_[name] = value;
    return "{" + name + ":" + type + "}";
}

expected<std::vector<std::string>> logsBuilder::pickConditions(
    const std::string& prefix, const std::string& op, const std::map<std::string, std::vector<std::string>>& picks,
    const std::string& except) {
    std::vector<std::string> conditions;
    size_t i = 0;
    for (const auto& [dimension, values] : picks) {
        size_t position = i++;
        auto column = dimensionColumn(dimension);
        if (!column) return std::unexpected(column.error());
        if (dimension == except || values.empty()) continue;
        std::vector<std::string> placeholders;
        for (size_t k = 0; k < values.size(); ++k) {
            placeholders.push_back(param(fmt::format("{}_{}_{}", prefix, position, k), values[k], "String"));
        }
        conditions.push_back(*column + " " + op + " (" + joined(placeholders, ", ") + ")");
    }
    return conditions;
}

expected<std::string> logsBuilder::where(const std::string& except) {
    auto made = [this](const std::string& value, const std::string& type) {
        return param(fmt::format("period_{}", params_.size()), value, type);
    };
    auto window = newPeriod(filter_.period, made);
    if (!window) return std::unexpected(window.error());
    std::vector<std::string> conditions{window->within("ts")};
    if (std::string pattern = inOrder(filter_.search); !pattern.empty()) {
        conditions.push_back("match(log, " + param("search", pattern, "String") + ")");
    }
    auto kept = pickConditions("in", "IN", items(filter_.in), except);
    if (!kept) return std::unexpected(kept.error());
    auto dropped = pickConditions("out", "NOT IN", items(filter_.out), except);
    if (!dropped) return std::unexpected(dropped.error());
    conditions.insert(conditions.end(), kept->begin(), kept->end());
    conditions.insert(conditions.end(), dropped->begin(), dropped->end());
    return joined(conditions, " AND ");
}

std::string first(const std::string& condition, const std::string& column, const std::string& direction) {
    std::string aggregate = direction == "ASC" ? "max" : "min";
    std::string comparison = direction == "ASC" ? "<=" : ">=";
    return fmt::format("{} AND {} {} (SELECT {}({}) FROM (SELECT {} FROM logs.streams WHERE {} ORDER BY {} {} LIMIT {}))",
                       condition, column, comparison, aggregate, column, column, condition, column, direction,
                       logsPageSize);
}

expected<logsStatement> recordsStatement(const LogsFilter& filter) {
    logsBuilder builder(filter);
    auto condition = builder.where("");
    if (!condition) return std::unexpected(condition.error());
    std::string window;
    std::string limit = fmt::format(" LIMIT {}", logsPageSize);
    if (!filter.after.empty()) {
        std::string mark = builder.param("after", filter.after, "String");
        window = first(*condition + " AND inserted_at > parseDateTime64BestEffort(" + mark + ", 6)", "inserted_at", "ASC");
        limit.clear();
    } else if (!filter.before.empty()) {
        std::string mark = builder.param("before", filter.before, "String");
        window = first(*condition + " AND ts < parseDateTime64BestEffort(" + mark + ", 6)", "ts", "DESC");
    } else {
        window = first(*condition, "ts", "DESC");
    }
    std::string text =
        "SELECT stream, ts, inserted_at, level, scope, log, attrs_text AS attrs FROM (SELECT _table AS stream, ts, "
        "inserted_at, level, scope, log, toJSONString(attrs) AS attrs_text FROM logs.streams WHERE " +
        window + " ORDER BY ts DESC" + limit + ") ORDER BY ts DESC";
    return logsStatement{std::move(text), std::move(builder.params())};
}

expected<logsStatement> facetStatement(const std::string& dimension, const LogsFilter& filter) {
    logsBuilder builder(filter);
    auto condition = builder.where(dimension);
    if (!condition) return std::unexpected(condition.error());
    auto column = dimensionColumn(dimension);
    if (!column) return std::unexpected(column.error());
    std::string text = fmt::format(
        "SELECT {} AS value, toUInt32(count()) AS count FROM logs.streams WHERE {} GROUP BY value ORDER BY count DESC "
        "LIMIT {}",
        *column, *condition, logsFacetSize);
    return logsStatement{std::move(text), std::move(builder.params())};
}

}  // namespace tallowmere
