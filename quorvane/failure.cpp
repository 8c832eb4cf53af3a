#include "quorvane/failure.h"

namespace quorvane {

std::optional<failure> joinFailures(const std::vector<failure>& failures) {
    if (failures.empty()) return std::nullopt;
    std::string text;
    for (const failure& each : failures) {
        if (!text.empty()) text += '\n';
        text += each.text;
    }
    return failure{std::move(text)};
}

}  // namespace quorvane
