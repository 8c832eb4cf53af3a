#include "clickhouse/clickhouse.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "clickhouse/kinds.h"
#include "clickhouse/select.h"
#include "clickhouse/statement_digest.h"
#include "quorvane/slog.h"

namespace tallowmere {

namespace {

// The console shows at most this many rows of an answer.
constexpr std::int64_t consoleCap = 1000;

// The record of an answered statement. The records are shipped to a table every installation reads, and a
// statement may hold a password: it is told apart by its digest, never shown.
void logAnswered(const std::string& server, const std::string& database, const std::string& statement,
                 const cells& answer, std::chrono::steady_clock::time_point started) {
    const quorvane::logger& log = quorvane::processLogger();
    if (!log.enabled(quorvane::level::debug)) return;
    auto elapsed = std::chrono::steady_clock::now() - started;
    std::vector<quorvane::attr> attributes{{"scope", "query"}, {"server", server}, {"database", database}};
    std::ranges::move(statementDigest(statement), std::back_inserter(attributes));
    attributes.insert(attributes.end(),
                      {{"rows", answer.rows.size()}, {"capped", answer.capped}, {"written", answer.summary.writtenRows},
                       {"duration_ms", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()}});
    log.debug("statement answered", std::move(attributes));
}

}  // namespace

expected<tallowmere::Dialect> clickhouse::dialect(const tokenPtr& ctx) {
    auto rows = selectRows<tallowmere::Dialect>(
        ctx, *browse_, "dialect",
        "SELECT (SELECT groupUniqArray(arrayJoin(splitByChar(' ', keyword))) FROM system.keywords) AS keywords, "
        "(SELECT groupArray(name) FROM system.functions) AS functions, "
        "(SELECT groupArray(name) FROM system.data_type_families) AS types");
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return fail("clickhouse answered no row for the dialect");
    const tallowmere::Dialect& found = rows->front();
    quorvane::processLogger().debug("dialect listed", {{"scope", "dialect"}, {"server", name_},
                                                       {"keywords", items(found.keywords).size()},
                                                       {"functions", items(found.functions).size()},
                                                       {"types", items(found.types).size()}});
    return found;
}

expected<Answer> clickhouse::query(const tokenPtr& ctx, const std::string& database, const std::string& statement) {
    auto started = std::chrono::steady_clock::now();
    parameterSet set = console_->values("query");
    if (!database.empty()) set["database"] = {database};
    auto answer = selectCells(*console_, ctx, "query", statement, std::move(set), consoleCap);
    if (!answer) return std::unexpected(answer.error());
    std::vector<Header> headers;
    for (size_t i = 0; i < answer->names.size(); ++i) {
        headers.push_back({.key = std::to_string(i), .name = answer->names[i], .type = answer->types[i],
                           .kind = kindOf(answer->types[i])});
    }
    logAnswered(name_, database, statement, *answer, started);
    return Answer{.page = {.headers = std::move(headers), .rows = std::move(answer->rows), .raw = std::move(answer->raw)},
                  .capped = answer->capped,
                  .written = answer->summary.writtenRows};
}

}  // namespace tallowmere
