#include "clickhouse/chart.h"

#include "clickhouse/clickhouse.h"
#include "clickhouse/kinds.h"
#include "clickhouse/select.h"
#include "core/error.h"
#include "quorvane/slog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <chrono>
#include <cmath>

namespace tallowmere {

namespace {

constexpr std::size_t categoryLimit = 40;
constexpr std::size_t splitLimit = 5;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    return fmt::format("{}", fmt::join(parts, separator));
}

parameters parametersOf(const sqlBuilder& builder) {
    return parameters(builder.params().begin(), builder.params().end());
}

std::string measureNames(const ChartSpec& request) {
    std::vector<std::string> names;
    for (const Measure& measure : items(request.measures)) {
        names.push_back(measure.ref.empty() ? measure.fn : measure.fn + "(" + measure.ref + ")");
    }
    return joined(names, ", ");
}

// Floats come back as texts, which the bucket rows read whatever their size.
constexpr std::string_view quotedFloats = "output_format_json_quote_64bit_floats = 1";

// The view's settings with the bucket statement's own and the axis's.
std::string settingsOf(const chartQuery& query, const axis& chosen) {
    std::string view = query.builder.settings();
    std::string clause = (view.empty() ? " SETTINGS " : view + ", ") + std::string(quotedFloats);
    return chosen.setting.empty() ? clause : clause + ", " + chosen.setting;
}

// The first row of an extent statement, or the empty range.
expected<chartRange> firstRange(const tokenPtr& ctx, client& browse, const chartQuery& query,
                                const std::string& statement) {
    auto read = selectRead<chartRange>(ctx, browse, query.purpose, statement, parametersOf(query.builder));
    if (!read) return std::unexpected(read.error());
    chartRange range = read->rows.empty() ? chartRange{} : std::move(read->rows.front());
    range.summary = read->summary;
    return range;
}

// Whether both bounds read as finite numbers, or either is not a number at all (as a period's times are, which
// the axis then refuses).
bool finiteBounds(const chartRange& range) {
    for (const std::string& text : {*range.low, *range.high}) {
        double value = 0;
        auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (code == std::errc() && end == text.data() + text.size() && !std::isfinite(value)) return false;
    }
    return true;
}

// Counts and sums of a spread of the rows, scaled to all of them; the other measures (averages, extremes,
// quantiles, distinct counts) are shown as the spread has them.
void scaleUp(std::vector<chartRow>& rows, const ChartSpec& request, const spread& chosen) {
    if (chosen.exact()) return;
    const std::vector<Measure>& measures = items(request.measures);
    for (chartRow& row : rows) {
        for (std::size_t i = 0; i < row.values.size() && i < measures.size(); ++i) {
            bool additive = measures[i].fn == "count" || measures[i].fn == "sum";
            if (additive && row.values[i].value) *row.values[i].value *= static_cast<double>(chosen.every);
        }
    }
}

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

expected<Plot> clickhouse::chart(const tokenPtr& ctx, const Spec& spec, const ChartSpec& request) {
    return tallowmere::chart(*this, ctx, spec, request);
}

expected<Plot> chart(const clickhouse& server, const tokenPtr& ctx, const Spec& spec, const ChartSpec& request) {
    auto started = std::chrono::steady_clock::now();
    auto log = quorvane::processLogger().with({{"scope", "chart"},
                                               {"server", server.name()},
                                               {"table", spec.database + "." + spec.table},
                                               {"x", request.x},
                                               {"measures", measureNames(request)},
                                               {"split", request.split}});
    expected<Plot> answered = plot(server, ctx, spec, request);
    if (!answered) {
        if (answered.error().is(cancelledByNewerAsk())) {
            log.debug("chart cancelled", {{"error", answered.error()}});
        } else {
            log.error("chart failed", {{"error", answered.error()}});
        }
        return answered;
    }
    log.debug("chart answered", {{"labels", items(answered->labels).size()},
                                 {"series", items(answered->series).size()},
                                 {"exact", answered->exact},
                                 {"cut", answered->cut},
                                 {"duration_ms", millisecondsSince(started)}});
    return answered;
}

expected<Plot> plot(const clickhouse& server, const tokenPtr& ctx, const Spec& spec, const ChartSpec& request) {
    expected<spread> chosen = server.spreadOf(ctx, spec);
    if (!chosen) return std::unexpected(chosen.error());
    expected<chartQuery> query = newChartQuery(server, ctx, spec, request, *chosen);
    if (!query) return std::unexpected(query.error());
    expected<chartRange> range = extent(ctx, server.browse(), *query);
    if (!range) return std::unexpected(range.error());
    const settingsMap& settings = server.browse().settings();
    Plot made{.labels = std::vector<std::string>{}, .series = std::vector<Series>{}};
    reading extentRead = readingOf(settings, range->summary);
    mark(made, *chosen, extentRead);
    if (range->empty()) return made;
    expected<axis> axisChosen = axisFor(kindOf(range->type), *range, *query);
    if (!axisChosen) return std::unexpected(axisChosen.error());
    made.kind = axisChosen->kind;
    made.bucket = axisChosen->name;
    expected<rowsRead<chartRow>> rows = bucketRows(ctx, server.browse(), request.split, *query, *axisChosen);
    if (!rows) return std::unexpected(rows.error());
    mark(made, *chosen, joined(extentRead, readingOf(settings, rows->summary)));
    scaleUp(rows->rows, request, *chosen);
    return assemble(rows->rows, query->labels, !request.split.empty(), std::move(made), *axisChosen);
}

expected<chartQuery> newChartQuery(const clickhouse& server, const tokenPtr& ctx, const Spec& spec,
                                   const ChartSpec& request, const spread& rows) {
    expected<sqlBuilder> builder = server.builder(ctx, spec);
    if (!builder) return std::unexpected(builder.error());
    narrow(*builder, rows);
    expected<std::string> x = builder->column(request.x);
    if (!x) return std::unexpected(x.error());
    if (items(request.measures).empty()) return fail("a chart needs a measure");
    expected<measureList> measures = builder->measures(items(request.measures));
    if (!measures) return std::unexpected(measures.error());
    expected<std::vector<std::string>> where = builder->where("");
    if (!where) return std::unexpected(where.error());
    expected<std::optional<period>> span = chartSpan(request.period, *builder);
    if (!span) return std::unexpected(span.error());
    return chartQuery{.builder = std::move(*builder),
                      .x = std::move(*x),
                      .where = std::move(*where),
                      .measures = std::move(measures->sql),
                      .labels = std::move(measures->labels),
                      .purpose = "chart-" + request.id,
                      .span = std::move(*span)};
}

expected<std::optional<period>> chartSpan(const std::string& text, sqlBuilder& builder) {
    if (text.empty()) return std::optional<period>{};
    expected<period> made = newPeriod(text, [&](const std::string& value, const std::string& type) {
        return builder.param(value, type);
    });
    if (!made) return std::unexpected(made.error());
    return std::optional<period>(std::move(*made));
}

std::string extentStatement(const chartQuery& query, const std::vector<std::string>& more) {
    std::string low = "min(" + query.x + ")";
    std::string high = "max(" + query.x + ")";
    if (query.span) {
        // The period's bounds are the axis's, whatever the column holds.
        low = "toDateTime(" + query.span->start + ")";
        high = "toDateTime(" + query.span->until() + ")";
    }
    std::vector<std::string> conditions = query.where;
    conditions.insert(conditions.end(), more.begin(), more.end());
    return "SELECT toTypeName(min(" + query.x + ")) AS `__type`, toString(" + low + ") AS `__low`, toString(" + high +
           ") AS `__high`, count() AS `__rows` FROM " + query.builder.from() +
           (conditions.empty() ? "" : " WHERE " + joined(conditions, " AND ")) + query.builder.settings();
}

expected<chartRange> extent(const tokenPtr& ctx, client& browse, const chartQuery& query) {
    expected<chartRange> range = firstRange(ctx, browse, query, extentStatement(query));
    if (!range || range->empty() || kindOf(range->type) != "number" || finiteBounds(*range)) return range;
    // inf, -inf and nan have no place on a number axis: the extent is taken again over the finite values.
    return firstRange(ctx, browse, query, extentStatement(query, {query.finite()}));
}

expected<std::string> bucketStatement(const std::string& split, const chartQuery& query, const axis& chosen) {
    expected<std::string> splitting = query.split(split);
    if (!splitting) return std::unexpected(splitting.error());
    std::vector<std::string> wrapped;
    for (const std::string& measure : query.measures) wrapped.push_back("toFloat64(" + measure + ")");
    std::vector<std::string> conditions = query.conditions(chosen);
    return "SELECT `__x`, `__s`, `__m`, `__real` FROM (SELECT " + chosen.bucket + " AS `__x`, " + *splitting +
           " AS `__s`, [" + joined(wrapped, ", ") + "] AS `__m`, 1 AS `__real` FROM " + query.builder.from() +
           (conditions.empty() ? "" : " WHERE " + joined(conditions, " AND ")) + " GROUP BY `__x`, `__s`) ORDER BY `__x`" +
           chosen.fill + settingsOf(query, chosen);
}

expected<rowsRead<chartRow>> bucketRows(const tokenPtr& ctx, client& browse, const std::string& split,
                                        const chartQuery& query, const axis& chosen) {
    expected<std::string> statement = bucketStatement(split, query, chosen);
    if (!statement) return std::unexpected(statement.error());
    return selectRead<chartRow>(ctx, browse, query.purpose, *statement, parametersOf(query.builder));
}

expected<void> read(json::element item, measureValue& into, const std::string& path) {
    into.value.reset();
    if (item.is_null()) return {};
    double number = 0;
    if (!item.get_double().get(number)) {
        into.value = number;
        return {};
    }
    std::string_view text;
    if (item.get_string().get(text)) return std::unexpected(json::mismatch(path, "a number", item));
    if (text == "null") return {};
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (code != std::errc() || end != text.data() + text.size() || text.empty()) {
        return fail(fmt::format("{}: {} is not a number", path, tallowmere::quoted(text)));
    }
    into.value = number;
    return {};
}

std::string chartQuery::whereText() const { return where.empty() ? "" : " WHERE " + joined(where, " AND "); }

std::vector<std::string> chartQuery::conditions(const axis& chosen) const {
    std::vector<std::string> all = where;
    if (chosen.kind == "category") {
        all.push_back(chosen.bucket + " IN " + largest(chosen.bucket, categoryLimit));
    } else {
        all.push_back("isNotNull(" + x + ")");
    }
    if (chosen.kind == "number") all.push_back(finite());
    return all;
}

std::string chartQuery::finite() const { return "isFinite(toFloat64(" + x + "))"; }

std::string chartQuery::largest(const std::string& expression, std::size_t n) const {
    return "(SELECT " + expression + " FROM " + builder.from() + whereText() + " GROUP BY " + expression +
           " ORDER BY " + measures.front() + " DESC LIMIT " + std::to_string(n) + ")";
}

expected<std::string> chartQuery::split(const std::string& reference) const {
    if (reference.empty()) return std::string("''");
    expected<std::string> resolved = builder.column(reference);
    if (!resolved) return std::unexpected(resolved.error());
    std::string value = "ifNull(toString(" + *resolved + "), 'NULL')";
    return "if(" + value + " IN " + largest(value, splitLimit) + ", " + value + ", 'other')";
}

}  // namespace tallowmere
