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

// Runs `statement` with `statementParameters` and reads each row of its `JSONEachRow` answer into a T by the
// record rules (member names exactly, else without regard to case; unknown members ignored).
template <class T>
expected<std::vector<T>> selectRows(const tokenPtr& call, client& via, const std::string& purpose,
                                    const std::string& statement, const parameters& statementParameters = {}) {
    auto body = via.post(call, purpose, statement, statementParameters, "JSONEachRow");
    if (!body) return std::unexpected(body.error());
    std::vector<T> rows;
    auto each = eachValue(*body, [&](std::string_view text, std::uint64_t) -> expected<void> {
        auto row = json::fromJson<T>(text);
        if (!row) return std::unexpected(row.error());
        rows.push_back(std::move(*row));
        return {};
    });
    if (!each) return std::unexpected(detail::refusedRow(purpose, each.error().row, each.error().cause));
    return rows;
}

}  // namespace tallowmere
