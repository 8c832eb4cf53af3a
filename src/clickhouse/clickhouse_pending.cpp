#include "clickhouse/clickhouse.h"

namespace tallowmere {

// Operations of the ClickHouse kind that this build does not offer yet answer a plain failure.

namespace {
std::unexpected<error> notYet(const std::string& server, std::string_view what) {
    return fail(fmt::format("{}: {} is not available in this build", server, what));
}
}  // namespace

expected<std::vector<Column>> clickhouse::columns(const tokenPtr&) { return notYet(name_, "listing columns"); }
expected<std::uint64_t> clickhouse::count(const tokenPtr&, const Spec&) { return notYet(name_, "counting rows"); }
expected<Tally> clickhouse::facet(const tokenPtr&, const Spec&, const std::string&, const std::string&) {
    return notYet(name_, "counting values");
}
expected<Page> clickhouse::rows(const tokenPtr&, const Spec&) { return notYet(name_, "reading rows"); }
expected<std::vector<Table>> clickhouse::tables(const tokenPtr&) { return notYet(name_, "listing tables"); }
expected<std::string> clickhouse::statements(const tokenPtr&, const Spec&) { return notYet(name_, "showing statements"); }
expected<Plot> clickhouse::chart(const tokenPtr&, const Spec&, const ChartSpec&) { return notYet(name_, "charts"); }
expected<tallowmere::Dialect> clickhouse::dialect(const tokenPtr&) { return notYet(name_, "the dialect"); }
expected<Answer> clickhouse::query(const tokenPtr&, const std::string&, const std::string&) {
    return notYet(name_, "the query console");
}
expected<std::string> clickhouse::copy(const tokenPtr&, const std::vector<Header>&, const std::vector<std::string>&,
                                       const std::vector<std::string>&, const std::string&) {
    return notYet(name_, "copying rows");
}
expected<std::vector<Format>> clickhouse::formats(const tokenPtr&) { return notYet(name_, "listing formats"); }
expected<std::string> clickhouse::save(const tokenPtr&, const Spec&, const std::vector<std::string>&,
                                       const std::string&) {
    return notYet(name_, "saving rows");
}
expected<std::vector<Column>> clickhouse::paths(const tokenPtr&, const std::string&, const std::string&,
                                                const std::string&) {
    return notYet(name_, "listing json paths");
}
expected<LogsResult> clickhouse::logsQuery(const tokenPtr&, const LogsFilter&) { return notYet(name_, "the logs"); }
expected<std::vector<LogsRecord>> clickhouse::logsRecords(const tokenPtr&, const LogsFilter&) {
    return notYet(name_, "the logs");
}

}  // namespace tallowmere
