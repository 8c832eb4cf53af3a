#include "clickhouse/spread.h"

#include "clickhouse/select.h"

#include <fmt/ranges.h>

#include <algorithm>

namespace tallowmere {

namespace {

constexpr auto countsKept = std::chrono::minutes(1);

struct catalogueRow {
    std::string engine;
    std::optional<std::uint64_t> rows;
    static constexpr auto fields() {
        return std::tuple{field{"engine", &catalogueRow::engine}, field{"total_rows", &catalogueRow::rows}};
    }
};

struct estimateRow {
    std::uint64_t rows = 0;
    static constexpr auto fields() { return std::tuple{field{"rows", &estimateRow::rows}}; }
};

// Whether the rows of the table may be read by their place in each part (the `_part_offset` column).
bool spreadable(const std::string& engine) { return engine.ends_with("MergeTree"); }

// The rows the server expects to read for the view's rows after its primary index. (Not for its count, which
// the server may take from the index without reading the rows in between.)
expected<std::uint64_t> estimate(const tokenPtr& ctx, client& browse, const sqlBuilder& builder,
                                 const std::vector<std::string>& conditions) {
    std::string reading = "EXPLAIN ESTIMATE SELECT 1 FROM " + builder.from() + " WHERE " +
                          fmt::format("{}", fmt::join(conditions, " AND "));
    auto rows = selectRows<estimateRow>(ctx, browse, "estimate", reading,
                                        parameters(builder.params().begin(), builder.params().end()));
    if (!rows) return std::unexpected(rows.error());
    std::uint64_t sum = 0;
    for (const estimateRow& row : *rows) sum += row.rows;
    return sum;
}

}  // namespace

std::string spread::condition() const {
    if (exact()) return "";
    std::vector<std::uint64_t> blocks;
    for (std::uint64_t at = 0; at * block < span; at += every) blocks.push_back(at);
    return fmt::format("intDiv(_part_offset, {}) IN ({})", block, fmt::join(blocks, ", "));
}

std::uint64_t spread::values(std::uint64_t seen, std::uint64_t once, std::uint64_t twice) const {
    if (exact() || once == 0) return seen;
    double unseen = static_cast<double>(once) * static_cast<double>(once - 1) / (2.0 * static_cast<double>(twice + 1));
    return std::min(seen + static_cast<std::uint64_t>(unseen), scaled(seen));
}

spread spreadOver(std::uint64_t rows, std::uint64_t bigRows, std::uint64_t tableRows) {
    std::uint64_t target = std::clamp<std::uint64_t>(bigRows / 10, 1, spreadRows);
    if (rows < bigRows || rows < 2 * target) return spread{};
    std::uint64_t every = (rows + target - 1) / target;
    // A part may have grown since the table's rows were counted: a quarter more keeps its newest rows in reach.
    std::uint64_t span = std::max(rows, tableRows) / 4 * 5;
    // Small tables (a lowered threshold) still get some blocks from every part.
    std::uint64_t block = std::clamp<std::uint64_t>(rows / every / 16, 1, spreadBlock);
    std::uint64_t named = span / (every * block) + 1;
    if (named > spreadBlocksNamed) block *= (named + spreadBlocksNamed - 1) / spreadBlocksNamed;
    return spread{.every = every, .block = block, .span = span};
}

void narrow(sqlBuilder& builder, const spread& chosen) {
    if (!chosen.exact()) builder.readOnly(chosen.condition());
}

expected<std::optional<std::uint64_t>> rowCounts::rows(const tokenPtr& ctx, client& browse,
                                                        const std::string& database, const std::string& table) {
    std::string key = database + "." + table;
    auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        auto found = tables_.find(key);
        if (found != tables_.end() && now - found->second.at < countsKept) return found->second.rows;
    }
    auto answered = selectRows<catalogueRow>(
        ctx, browse, "catalogue",
        "SELECT engine, total_rows FROM system.tables WHERE database = {db:String} AND name = {table:String}",
        {{"db", database}, {"table", table}});
    if (!answered) return std::unexpected(answered.error());
    std::optional<std::uint64_t> rows;
    if (!answered->empty() && spreadable(answered->front().engine)) rows = answered->front().rows;
    std::lock_guard lock(mutex_);
    tables_.insert_or_assign(key, counted{rows, now});
    return rows;
}

void rowCounts::keep(const std::vector<Table>& tables) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (const Table& table : tables) {
        std::optional<std::uint64_t> rows;
        if (spreadable(table.engine) && table.rows) rows = static_cast<std::uint64_t>(*table.rows);
        tables_.insert_or_assign(table.database + "." + table.name, counted{rows, now});
    }
}

expected<spread> spreadFor(const tokenPtr& ctx, client& browse, rowCounts& counts, const Spec& spec,
                           std::uint64_t bigRows) {
    if (spec.exact || !items(spec.joins).empty() || !items(spec.group).empty()) return spread{};
    auto total = counts.rows(ctx, browse, spec.database, spec.table);
    if (!total) return std::unexpected(total.error());
    if (!*total) return spread{};
    spread whole = spreadOver(**total, bigRows);
    if (whole.exact()) return whole;
    auto builder = newBuilder("", spec);
    if (!builder) return std::unexpected(builder.error());
    auto conditions = builder->where("");
    if (!conditions) return std::unexpected(conditions.error());
    if (conditions->empty()) return whole;
    auto rows = estimate(ctx, browse, *builder, *conditions);
    if (!rows) return std::unexpected(rows.error());
    return spreadOver(*rows, bigRows, **total);
}

}  // namespace tallowmere
