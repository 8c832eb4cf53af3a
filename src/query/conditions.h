// The condition operators of the filter tree and the search pattern; the builder's condition methods use them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace tallowmere {

// One entry of the operator table (not named `operator`, which C++ reserves).
struct conditionOperator {
    // SQL with one %s per argument, the column first.
    std::string_view sql;
    // How many values a leaf takes, unless `list`.
    size_t values = 0;
    // Takes one or more values written as one comma-separated list.
    bool list = false;
    // Applied to each value before it becomes a parameter, when set.
    std::string (*pattern)(std::string_view) = nullptr;
};

// The operator table, by op text (exact, case-sensitive).
const std::map<std::string, conditionOperator, std::less<>>& operators();

// The operator names sorted by bytes, then "period": what a ClickHouse server offers the page.
std::vector<std::string> clickhouseOps();

// Checks a leaf's number of values against its operator.
expected<void> check(const conditionOperator& entry, const Condition& node);

// A case-insensitive regular expression that holds when the typed words occur, in order, each as letters in order
// inside one word of the searched text. Empty when the text has no ASCII letter or digit.
std::string inOrder(std::string_view text);

// `sql` with each %s replaced by the next argument, without rescanning what was written in.
std::string fillIn(std::string_view sql, const std::vector<std::string>& arguments);

}  // namespace tallowmere
