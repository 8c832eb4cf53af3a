// A failure as a value in the logging library: the text that says what went wrong.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A failure: its text, a lower-case phrase.
struct failure {
    std::string text;
};

// The failures joined into one, one text per line; none when there are none.
std::optional<failure> joinFailures(const std::vector<failure>& failures);

}  // namespace quorvane
