#include "clickhouse/clickhouse.h"

#include <chrono>

#include "clickhouse/kinds.h"
#include "clickhouse/select.h"
#include "quorvane/slog.h"

namespace tallowmere {

namespace {

// The answer row of the count statement.
struct total {
    std::uint64_t rows = 0;
    static constexpr auto fields() { return std::tuple{field{"__rows", &total::rows}}; }
};

// One answer row of the facet statement.
struct facetRow {
    cell value;
    std::uint64_t count = 0;
    std::uint64_t values = 0;
    std::uint64_t once = 0;  // of a spread of the rows: the values seen in one row, and in two
    std::uint64_t twice = 0;
    static constexpr auto fields() {
        return std::tuple{field{"__value", &facetRow::value}, field{"__count", &facetRow::count},
                          field{"__values", &facetRow::values}, field{"__once", &facetRow::once},
                          field{"__twice", &facetRow::twice}};
    }
};

parameters parametersOf(const sqlBuilder& builder) {
    return parameters(builder.params().begin(), builder.params().end());
}

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

std::string tableOf(const Spec& spec) { return spec.database + "." + spec.table; }

}  // namespace

expected<spread> clickhouse::countSpread(const tokenPtr& ctx, const Spec& spec) const {
    // The server counts a view without conditions from its parts' row counts, reading no rows.
    auto plain = newBuilder("", spec);
    if (!plain) return std::unexpected(plain.error());
    auto conditions = plain->where("");
    if (!conditions) return std::unexpected(conditions.error());
    if (conditions->empty()) return spread{};
    return spreadOf(ctx, spec);
}

expected<Page> clickhouse::rows(const tokenPtr& ctx, const Spec& spec) {
    auto started = std::chrono::steady_clock::now();
    auto log = quorvane::processLogger().with(
        {{"scope", "rows"}, {"server", name_}, {"table", tableOf(spec)}, {"offset", spec.offset}});
    auto made = builder(ctx, spec);
    auto built = made ? made->rowsStatement() : expected<statement>(std::unexpected(made.error()));
    if (!built) {
        log.error("spec refused", {{"error", built.error().text()}});
        return std::unexpected(built.error());
    }
    auto answer = selectCells(*browse_, ctx, "rows", built->text, browse_->values("rows", parametersOf(*made)),
                              spec.limit);
    if (!answer) return std::unexpected(answer.error());
    std::vector<Header> headers = std::move(built->headers);
    if (answer->types.size() != headers.size()) {
        log.error("clickhouse answered other columns than asked",
                  {{"asked", headers.size()}, {"answered", answer->types.size()}});
        return fail(fmt::format("asked for {} columns, clickhouse answered {}", headers.size(), answer->types.size()));
    }
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].type = answer->types[i];
        headers[i].kind = kindOf(answer->types[i]);
    }
    bool cut = readingOf(browse_->settings(), answer->summary).cut;
    log.debug("rows answered",
              {{"rows", answer->rows.size()}, {"cut", cut}, {"duration_ms", millisecondsSince(started)}});
    return Page{.headers = std::move(headers), .rows = std::move(answer->rows), .raw = std::move(answer->raw),
                .cut = cut};
}

expected<Total> clickhouse::count(const tokenPtr& ctx, const Spec& spec) {
    auto chosen = countSpread(ctx, spec);
    if (!chosen) return std::unexpected(chosen.error());
    auto made = builder(ctx, spec);
    if (!made) return std::unexpected(made.error());
    narrow(*made, *chosen);
    auto built = made->countStatement();
    if (!built) return std::unexpected(built.error());
    auto read = selectRead<total>(ctx, *browse_, "count", *built, parametersOf(*made));
    if (!read) return std::unexpected(read.error());
    if (read->rows.empty()) return fail("clickhouse answered no row for the count");
    Total total{.rows = chosen->scaled(read->rows.front().rows)};
    mark(total, *chosen, readingOf(browse_->settings(), read->summary));
    quorvane::processLogger().debug("count answered", {{"scope", "count"}, {"server", name_},
                                                       {"table", tableOf(spec)}, {"rows", total.rows},
                                                       {"exact", total.exact}, {"cut", total.cut}});
    return total;
}

expected<Tally> clickhouse::facet(const tokenPtr& ctx, const Spec& spec, const std::string& ref,
                                  const std::string& text) {
    auto chosen = spreadOf(ctx, spec);
    if (!chosen) return std::unexpected(chosen.error());
    auto made = builder(ctx, spec);
    if (!made) return std::unexpected(made.error());
    narrow(*made, *chosen);
    auto built = made->facetStatement(ref, text);
    if (!built) return std::unexpected(built.error());
    auto read = selectRead<facetRow>(ctx, *browse_, "facet-" + ref, *built, parametersOf(*made));
    if (!read) return std::unexpected(read.error());
    std::vector<facetRow>& rows = read->rows;
    facetRow last = rows.empty() ? facetRow{} : rows.back();
    Tally tally{.counts = std::vector<Count>{}, .values = chosen->values(last.values, last.once, last.twice)};
    mark(tally, *chosen, readingOf(browse_->settings(), read->summary));
    for (facetRow& row : rows) {
        tally.counts->push_back({.value = std::move(row.value), .count = chosen->scaled(row.count)});
    }
    quorvane::processLogger().debug("facet answered", {{"scope", "facet"}, {"server", name_}, {"table", tableOf(spec)},
                                                       {"ref", ref}, {"text", text},
                                                       {"listed", tally.counts->size()}, {"values", tally.values},
                                                       {"exact", tally.exact}, {"cut", tally.cut}});
    return tally;
}

expected<std::string> clickhouse::statements(const tokenPtr& ctx, const Spec& spec) {
    auto made = builder(ctx, spec);
    if (!made) return std::unexpected(made.error());
    auto rowsStatement = made->rowsStatement();
    if (!rowsStatement) return std::unexpected(rowsStatement.error());
    auto countStatement = made->countStatement();
    if (!countStatement) return std::unexpected(countStatement.error());
    // A name's line break would end the comment and put the rest of the name on a line of its own, as SQL.
    std::string legend = "-- ";
    for (size_t i = 0; i < rowsStatement->headers.size(); ++i) {
        legend += (i ? ", " : "") + output(i) + " " + commentEscaper(rowsStatement->headers[i].name);
    }
    return legend + "\n" + made->inlined(rowsStatement->text) + ";\n\n" + made->inlined(*countStatement) + ";";
}

}  // namespace tallowmere
