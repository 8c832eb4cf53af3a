// The stand-in's reading of filter_by: clauses joined by && and || with parentheses, evaluated per document.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "typesense/standin_data.h"

namespace tallowmere::standin {

// A refusal as the server answers it: its status and message.
struct refusal {
    int status = 400;
    std::string message;
};

// One clause's right side: a value, a list of values, or a range "[low..high]".
struct operand {
    std::string text;
    bool quoted = false;  // written between backticks
    bool range = false;
    std::string high;  // the end of a range
};

struct filterNode {
    enum class kind { all, any, clause };
    kind is = kind::clause;
    std::vector<filterNode> children;
    // a clause
    std::string field;
    std::string op;  // "", "=", "!=", "<", "<=", ">", ">="
    bool list = false;
    std::vector<operand> operands;
};

// Parses a filter_by text; checks fields and values against the collection.
std::expected<filterNode, refusal> parseFilter(std::string_view text, const collection& in);

bool matches(const filterNode& node, const collection& in, const document& one);

}  // namespace tallowmere::standin
