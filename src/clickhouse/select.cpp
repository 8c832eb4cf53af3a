#include "clickhouse/select.h"

#include "clickhouse/answer_body.h"

namespace tallowmere {

expected<cells> selectCells(client& via, const tokenPtr& call, const std::string& purpose, const std::string& statement,
                            parameterSet set, std::int64_t cap) {
    auto log = quorvane::processLogger().with({{"scope", "selectCells"}, {"purpose", purpose}});
    auto answer = via.run(call, purpose, statement, std::move(set), "JSONCompactEachRowWithNamesAndTypes");
    if (!answer) return std::unexpected(answer.error());
    // The answer closes as it goes out of scope, on every way out; unread rows end the exchange early.
    cells result;
    auto summary = readSummary(*answer);
    if (!summary) {
        log.error("could not read the summary", {{"error", summary.error()}});
        return std::unexpected(summary.error());
    }
    result.summary = *summary;
    answerBody body(*answer);
    answerReader reader(body, via.budget());
    auto any = reader.another();
    if (!any) {
        error cause = wrap("decoding the names", any.error());
        return std::unexpected(failed(call, log, "could not read the header", cause, {}, via.loggedAs(cause)));
    }
    if (!*any) return result;
    auto heads = decodeHeads(reader, result);
    if (!heads) {
        return std::unexpected(
            failed(call, log, "could not read the header", heads.error(), {}, via.loggedAs(heads.error())));
    }
    auto rows = decodeRows(reader, cap, result);
    if (!rows) {
        const rowFailure& why = rows.error();
        error cause = failed(call, log, "could not read a row", why.cause, {{"row", why.row}}, via.loggedAs(why.cause));
        return std::unexpected(wrap(fmt::format("row {}", why.row), cause));
    }
    return result;
}

namespace detail {

error refusedRow(const std::string& purpose, std::uint64_t row, const error& cause) {
    quorvane::processLogger().error("could not decode a row",
                                    {{"scope", "selectRows"}, {"purpose", purpose}, {"row", row}, {"error", cause}});
    return wrap(fmt::format("decoding row {}", row), cause);
}

}  // namespace detail

}  // namespace tallowmere
