// Charts of a view: the extent of the x column, the axis with its buckets, the bucket statement and the series
// assembled from its rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clickhouse/client.h"
#include "clickhouse/select.h"
#include "clickhouse/spread.h"
#include "core/error.h"
#include "core/records.h"
#include "core/token.h"
#include "json/binding.h"
#include "query/period.h"
#include "query/sql_builder.h"

namespace tallowmere {

class clickhouse;
struct axis;

// What every statement of one chart shares, built once per request.
struct chartQuery {
    sqlBuilder builder;
    std::string x;                       // the x column's SQL reference
    std::vector<std::string> where;      // the view's conditions, empty ones removed
    std::vector<std::string> measures;   // one aggregate per requested measure
    std::vector<std::string> labels;     // the measures' labels, in the same order
    std::string purpose;                 // "chart-" and the chart's id
    std::optional<period> span;          // the chart's period, when it has one

    // The bucket statement's conditions: the view's, and either x not null or the 40 largest categories; on a
    // number axis also x finite.
    std::vector<std::string> conditions(const axis& chosen) const;
    // The condition that x, a number, is neither inf, -inf nor nan.
    std::string finite() const;
    // A subquery of the n values of `expression` that are largest by the first measure.
    std::string largest(const std::string& expression, std::size_t n) const;
    // The split expression: the five largest values of the column by name, every other one as "other".
    expected<std::string> split(const std::string& reference) const;
    // The view's conditions after " WHERE ", or nothing.
    std::string whereText() const;
};

// The one row of the extent statement.
struct chartRange {
    std::string type;
    std::optional<std::string> low;
    std::optional<std::string> high;
    std::uint64_t rows = 0;
    serverSummary summary;  // what the statement read, from the answer's head

    bool empty() const { return rows == 0 || !low || !high; }
    static constexpr auto fields() {
        return std::tuple{field{"__type", &chartRange::type}, field{"__low", &chartRange::low},
                          field{"__high", &chartRange::high}, field{"__rows", &chartRange::rows}};
    }
};

// Reads one bucket value, as the server wrote it in JSON, into its label.
using labelReader = std::function<expected<std::string>(std::string_view raw)>;

// The chosen axis of a chart.
struct axis {
    std::string kind;    // "time", "number" or "category"
    std::string bucket;  // SQL mapping the x expression to its bucket
    std::string fill;    // appended after the bucket statement's ordering
    std::string name;    // what one bucket spans, shown beside the chart
    labelReader label;
    std::string setting;  // a setting the bucket statement needs ("name = value"), or empty
};

// One row of the time-step table.
struct timeStep {
    double seconds;
    std::string_view interval;
    std::string_view name;
    std::string_view layout;  // the label form, fields as YYYY MM DD hh mm ss
};

// The time steps, by ascending length.
const std::vector<timeStep>& timeSteps();

// One measure's value in a bucket row, or none. The bucket statement has the server write its floats as texts:
// a float of 2^64 or more written bare is an integer literal too long for the JSON reader.
struct measureValue {
    std::optional<double> value;
    bool operator==(const measureValue&) const = default;
};

// Reads a measure value from null, a number or a number in a text; the text "null" is how the server writes a
// float that is not finite when it quotes floats, and reads as none, like the bare null it writes otherwise.
expected<void> read(json::element item, measureValue& into, const std::string& path);

// One row of the bucket statement.
struct chartRow {
    json::rawJson x;
    std::string split;
    std::vector<measureValue> values;
    std::uint32_t real = 0;  // 0 for a row the server added to fill a gap
    static constexpr auto fields() {
        return std::tuple{field{"__x", &chartRow::x}, field{"__s", &chartRow::split},
                          field{"__m", &chartRow::values}, field{"__real", &chartRow::real}};
    }
};

// One series: a measure's index and a split value.
struct seriesKey {
    std::size_t measure = 0;
    std::string split;
    bool operator==(const seriesKey&) const = default;
};

struct seriesKeyHash {
    std::size_t operator()(const seriesKey& key) const;
};

// What gathering collects from the bucket rows.
struct gathered {
    std::vector<std::string> labels;
    std::unordered_map<std::string, std::size_t> positions;
    std::unordered_map<seriesKey, std::unordered_map<std::size_t, double>, seriesKeyHash> cells;
    std::unordered_map<seriesKey, double, seriesKeyHash> totals;
    std::vector<double> bucketTotals;
};

// The whole chart of a view, logged; the charting operation of the ClickHouse kind.
expected<Plot> chart(const clickhouse& server, const tokenPtr& ctx, const Spec& spec, const ChartSpec& request);
// The whole chart: extent, axis, bucket statement, assembly.
expected<Plot> plot(const clickhouse& server, const tokenPtr& ctx, const Spec& spec, const ChartSpec& request);
// The shared pieces of one chart's statements.
expected<chartQuery> newChartQuery(const clickhouse& server, const tokenPtr& ctx, const Spec& spec,
                                   const ChartSpec& request,
                                   const spread& rows = spread{});
// The chart's period, whose values become the builder's parameters; none for an empty text.
expected<std::optional<period>> chartSpan(const std::string& text, sqlBuilder& builder);
// The extent statement: the x column's type, its lowest and highest values (or the period's) and the row count,
// over the view's rows that also meet the `more` conditions.
std::string extentStatement(const chartQuery& query, const std::vector<std::string>& more = {});
// The x column's type, lowest and highest values and row count over the view; of numbers, over the finite ones.
expected<chartRange> extent(const tokenPtr& ctx, client& browse, const chartQuery& query);
// The bucket statement: one row per bucket and split value with every measure, gaps filled by the server.
expected<std::string> bucketStatement(const std::string& split, const chartQuery& query, const axis& chosen);
// The rows of the bucket statement, in ascending bucket order with the filled buckets in their places, with
// what the statement read.
expected<rowsRead<chartRow>> bucketRows(const tokenPtr& ctx, client& browse, const std::string& split,
                                        const chartQuery& query, const axis& chosen);

// The axis for the x column's kind: time, number, or category for every other kind.
expected<axis> axisFor(const std::string& kind, const chartRange& range, const chartQuery& query);
expected<axis> timeAxis(const chartRange& range, const chartQuery& query);
expected<axis> numberAxis(const chartRange& range, const chartQuery& query);
axis categoryAxis(const chartQuery& query);
// The smallest of 1, 2 and 5 times a power of ten that is not below `wanted`.
double niceStep(double wanted);
// A server's time text, "2024-03-07 14:05:09" (with any fraction of a second) or "2024-03-07", read as UTC.
expected<std::chrono::sys_time<std::chrono::microseconds>> parseTime(std::string_view text);

// The labels, positions, cells and totals of the rows.
expected<gathered> gather(const std::vector<chartRow>& rows, const axis& chosen);
// The finished plot from the rows: labels in display order, one series per measure and split value.
expected<Plot> assemble(const std::vector<chartRow>& rows, const std::vector<std::string>& labels, bool split,
                        Plot plot, const axis& chosen);
// The series in display order: "other" last, then by total, measure and split value.
std::vector<seriesKey> seriesOrder(const std::unordered_map<seriesKey, double, seriesKeyHash>& totals);
// A series' name: the measure's label, the split value, or both.
std::string seriesName(const seriesKey& key, const std::vector<std::string>& labels, bool split);

}  // namespace tallowmere
