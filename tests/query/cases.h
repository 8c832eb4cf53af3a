// The builder's tables of cases: each view with the exact statement text and parameters it gives. The unit tests
// compare the texts; the local server's tests run the same statements.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/records.h"
#include "view_helpers.h"

namespace tallowmere::testing {

// A text or, when it starts with "!", the failure text after the mark.
using outcome = std::string;

// A header as key, name, type and kind.
using headerText = std::vector<std::string>;

struct fromCase {
    const char* name;
    std::string joinUseNulls;
    std::function<void(Spec&)> change;
    std::string from;
};

struct whereCase {
    const char* name;
    std::function<void(Spec&)> change;
    std::vector<std::string> conditions;
    paramMap params;
    std::string except = "";
};

struct operatorCase {
    std::string op;
    std::string ref;
    std::vector<std::string> values;
    std::string sql;
    paramMap params;
};

struct statementCase {
    const char* name;
    std::function<void(Spec&)> change;
    outcome rows;
    outcome count;
    std::vector<headerText> headers = {};
    paramMap params = {};
    std::string joinUseNulls = "";
};

struct facetCase {
    const char* name;
    std::function<void(Spec&)> change;
    std::string reference;
    std::string text;
    outcome sql;
    paramMap params;
};

struct viewCase {
    const char* name;
    std::function<void(Spec&)> change;
    std::vector<std::string> names;
    outcome sql;
};

// FROM texts of plain and joined views (built with the case's join_use_nulls).
const std::vector<fromCase>& fromCases();
// Condition trees, with the where list and the parameters they give.
const std::vector<whereCase>& treeCases();
// Searches and picks, with the where list and the parameters they give.
const std::vector<whereCase>& searchAndPickCases();
// One leaf of each operator.
const std::vector<operatorCase>& operatorCases();
// Rows and count statements of one builder, with the rows statement's headers and the parameters of both.
const std::vector<statementCase>& statementCases();
// Facet statements (built with join_use_nulls 0).
const std::vector<facetCase>& facetCases();
// View statements (built with join_use_nulls 0).
const std::vector<viewCase>& viewCases();

}  // namespace tallowmere::testing
