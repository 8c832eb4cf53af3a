#include "clickhouse/clickhouse.h"

namespace tallowmere {

// Operations of the ClickHouse kind that this build does not offer yet answer a plain failure.

namespace {
std::unexpected<error> notYet(const std::string& server, std::string_view what) {
    return fail(fmt::format("{}: {} is not available in this build", server, what));
}
}  // namespace

expected<Plot> clickhouse::chart(const tokenPtr&, const Spec&, const ChartSpec&) { return notYet(name_, "charts"); }

}  // namespace tallowmere
