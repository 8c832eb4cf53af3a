#include "clickhouse/clickhouse.h"

namespace tallowmere {

// Operations of the ClickHouse kind that this build does not offer yet answer a plain failure.

namespace {
std::unexpected<error> notYet(const std::string& server, std::string_view what) {
    return fail(fmt::format("{}: {} is not available in this build", server, what));
}
}  // namespace

expected<std::string> clickhouse::copy(const tokenPtr&, const std::vector<Header>&, const std::vector<std::string>&,
                                       const std::vector<std::string>&, const std::string&) {
    return notYet(name_, "copying rows");
}
expected<std::vector<Format>> clickhouse::formats(const tokenPtr&) { return notYet(name_, "listing formats"); }
expected<std::string> clickhouse::save(const tokenPtr&, const Spec&, const std::vector<std::string>&,
                                       const std::string&) {
    return notYet(name_, "saving rows");
}
expected<LogsResult> clickhouse::logsQuery(const tokenPtr&, const LogsFilter&) { return notYet(name_, "the logs"); }
expected<std::vector<LogsRecord>> clickhouse::logsRecords(const tokenPtr&, const LogsFilter&) {
    return notYet(name_, "the logs");
}

}  // namespace tallowmere
