// The logs explorer's statements over logs.streams: its own small builder, with fixed columns, plain-text picks
// and parameters named by pattern.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "clickhouse/client.h"

namespace tallowmere {

// How many records one page holds, and how many values a facet lists.
inline constexpr int logsPageSize = 1000;
inline constexpr int logsFacetSize = 200;

// A statement and the parameters it was built with.
struct logsStatement {
    std::string text;
    parameters params;
};

// The SQL column a dimension filters and counts on, or "no dimension %q to filter on".
expected<std::string> dimensionColumn(std::string_view dimension);

// Builds the conditions of one logs statement; every value becomes a parameter of that statement.
class logsBuilder {
public:
    explicit logsBuilder(const LogsFilter& filter) : filter_(filter) {}

    // The filter's conditions joined by " AND ", leaving out the picks of the dimension `except`.
    expected<std::string> where(const std::string& except);

    // The pick conditions of one map of picks (dimension to values), with `op` "IN" or "NOT IN".
    expected<std::vector<std::string>> pickConditions(const std::string& prefix, const std::string& op,
                                                      const std::map<std::string, std::vector<std::string>>& picks,
                                                      const std::string& except);

    // Records a parameter under `name` and gives its placeholder.
    std::string param(const std::string& name, const std::string& value, const std::string& type);

    parameters& params() { return params_; }

private:
    const LogsFilter& filter_;
    parameters params_;
};

// `condition` restricted to the first 1000 values of `column` in `direction` ("ASC" or "DESC").
std::string first(const std::string& condition, const std::string& column, const std::string& direction);

// The records of a page: the newest, older than `before`, or inserted after `after`.
expected<logsStatement> recordsStatement(const LogsFilter& filter);

// The value counts of one dimension under all the other filters.
expected<logsStatement> facetStatement(const std::string& dimension, const LogsFilter& filter);

}  // namespace tallowmere
