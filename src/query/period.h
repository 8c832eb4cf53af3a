// Time windows read from the period texts a user types: words, dates to any precision, or N units back.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"

namespace tallowmere {

// Records one statement parameter of a value and a type name and gives its placeholder. The SQL builder passes
// its own numbering; other statement makers pass theirs.
using parameterMaker = std::function<std::string(const std::string& value, const std::string& type)>;

// The instants t with start <= t and, when there is an end, t < end; both are SQL expressions.
struct period {
    std::string start;
    std::optional<std::string> end;

    // The condition that `column` lies in the window, in parentheses.
    std::string within(const std::string& column) const;
    // The end expression, or "now()" for a window open towards the present.
    std::string until() const;
};

// Reads a period text; the values it holds become parameters through `makeParameter`.
expected<period> newPeriod(const std::string& text, const parameterMaker& makeParameter);

}  // namespace tallowmere
