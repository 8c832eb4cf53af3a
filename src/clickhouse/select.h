// The two readers of ClickHouse answers: printed cells of any statement, and records of a statement whose
// columns the program chose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clickhouse/client.h"
#include "clickhouse/decode.h"
#include "core/error.h"
#include "core/token.h"
#include "json/binding.h"
#include "quorvane/slog.h"

namespace tallowmere {

// Runs `statement` and keeps at most `cap` rows of its answer as printed cells, decoding while the answer
// arrives; reading stops at the cap, which closes the exchange so the server stops the statement.
expected<cells> selectCells(client& via, const tokenPtr& call, const std::string& purpose, const std::string& statement,
                            parameterSet set, std::int64_t cap);

namespace detail {
// The failure of a row that could not be read into its record, logged as the rows reader logs it.
error refusedRow(const std::string& purpose, std::uint64_t row, const error& cause);
}  // namespace detail

// Each row of a `JSONEachRow` body read into a T by the record rules (member names exactly, else without
// regard to case; unknown members ignored).
template <class T>
expected<std::vector<T>> recordsOf(const std::string& purpose, std::string_view body) {
    std::vector<T> rows;
    auto each = eachValue(body, [&](std::string_view text, std::uint64_t) -> expected<void> {
        auto row = json::fromJson<T>(text);
        if (!row) return std::unexpected(row.error());
        rows.push_back(std::move(*row));
        return {};
    });
    if (!each) return std::unexpected(detail::refusedRow(purpose, each.error().row, each.error().cause));
    return rows;
}

// Runs `statement` with `statementParameters` and reads its rows into records.
template <class T>
expected<std::vector<T>> selectRows(const tokenPtr& call, client& via, const std::string& purpose,
                                    const std::string& statement, const parameters& statementParameters = {}) {
    auto body = via.post(call, purpose, statement, statementParameters, "JSONEachRow");
    if (!body) return std::unexpected(body.error());
    return recordsOf<T>(purpose, *body);
}

// The records of an answer with what its summary says the statement read.
template <class T>
struct rowsRead {
    std::vector<T> rows;
    serverSummary summary;
};

// As selectRows(), keeping the answer's summary: for asks whose reading a server's read limit may have cut.
template <class T>
expected<rowsRead<T>> selectRead(const tokenPtr& call, client& via, const std::string& purpose,
                                 const std::string& statement, const parameters& statementParameters = {}) {
    auto answer = via.fetch(call, purpose, statement, statementParameters, "JSONEachRow");
    if (!answer) return std::unexpected(answer.error());
    auto rows = recordsOf<T>(purpose, answer->body);
    if (!rows) return std::unexpected(rows.error());
    return rowsRead<T>{.rows = std::move(*rows), .summary = answer->summary};
}

}  // namespace tallowmere
