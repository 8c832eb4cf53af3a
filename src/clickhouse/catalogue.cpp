#include "clickhouse/clickhouse.h"

#include <chrono>

#include "clickhouse/kinds.h"
#include "clickhouse/select.h"
#include "query/sql_builder.h"
#include "quorvane/slog.h"

namespace tallowmere {

namespace {

// The answer row of the paths statement.
struct pathsRow {
    list<std::string> paths;
    static constexpr auto fields() { return std::tuple{field{"__paths", &pathsRow::paths}}; }
};

// The answer row of the join_use_nulls statement.
struct setting {
    std::uint64_t joinUseNulls = 0;
    static constexpr auto fields() { return std::tuple{field{"join_use_nulls", &setting::joinUseNulls}}; }
};

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    auto elapsed = std::chrono::steady_clock::now() - started;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace

expected<std::vector<Table>> clickhouse::tables(const tokenPtr& ctx) {
    auto listed = selectRows<Table>(
        ctx, *browse_, "tables",
        "SELECT database, name, engine, if(has_own_data, toFloat64(total_rows), NULL) AS rows, "
        "if(has_own_data, toFloat64(total_bytes), NULL) AS bytes, "
        "if(match(sorting_key, '^[A-Za-z_][A-Za-z0-9_]*(, [A-Za-z_][A-Za-z0-9_]*)*$'), "
        "splitByString(', ', sorting_key), []) AS sort FROM system.tables WHERE NOT is_temporary "
        "ORDER BY database IN ('INFORMATION_SCHEMA', 'information_schema', 'system'), database, name");
    if (!listed) return listed;
    counts_->keep(*listed);
    quorvane::processLogger().debug("tables listed",
                                    {{"scope", "tables"}, {"server", name_}, {"tables", listed->size()}});
    return listed;
}

expected<std::vector<Column>> clickhouse::columns(const tokenPtr& ctx) {
    auto listed = selectRows<Column>(ctx, *browse_, "columns",
                                     "SELECT database, table, name, type FROM system.columns "
                                     "ORDER BY database, table, position");
    if (!listed) return listed;
    for (Column& column : *listed) {
        column.kind = kindOf(column.type);
        column.facet = facetable(column.type);
    }
    quorvane::processLogger().debug("columns listed",
                                    {{"scope", "columns"}, {"server", name_}, {"columns", listed->size()}});
    return listed;
}

expected<std::vector<Column>> clickhouse::paths(const tokenPtr& ctx, const std::string& database,
                                                const std::string& table, const std::string& column) {
    auto started = std::chrono::steady_clock::now();
    std::string statement = "SELECT distinctJSONPaths(" + compound(column) + ") AS `__paths` FROM " +
                            quote(database) + "." + quote(table);
    auto rows = selectRows<pathsRow>(ctx, *browse_, "paths-" + database + "." + table + "." + column, statement);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) {
        return fail(fmt::format("clickhouse answered no paths row for {}.{}.{}", database, table, column));
    }
    std::vector<Column> found;
    for (const std::string& path : items(rows->front().paths)) {
        found.push_back({.database = database, .table = table, .name = column + "." + path, .type = "",
                         .kind = kindOf("Dynamic"), .facet = false});
    }
    quorvane::processLogger().debug("paths listed", {{"scope", "paths"}, {"server", name_},
                                                     {"table", database + "." + table}, {"column", column},
                                                     {"paths", found.size()},
                                                     {"duration_ms", millisecondsSince(started)}});
    return found;
}

expected<sqlBuilder> clickhouse::builder(const tokenPtr& ctx, const Spec& spec) const {
    if (items(spec.joins).empty()) return newBuilder("", spec);
    auto rows = selectRows<setting>(ctx, *browse_, "join_use_nulls",
                                    "SELECT toUInt8(getSetting('join_use_nulls')) AS join_use_nulls");
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return fail("clickhouse answered no row for join_use_nulls");
    std::uint64_t value = rows->front().joinUseNulls;
    quorvane::processLogger().debug("join_use_nulls read",
                                    {{"scope", "builder"}, {"server", name_}, {"join_use_nulls", value}});
    return newBuilder(std::to_string(value), spec);
}

}  // namespace tallowmere
