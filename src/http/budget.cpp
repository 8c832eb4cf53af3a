#include "http/budget.h"

#include <array>
#include <charconv>

namespace tallowmere {

namespace {

struct unit {
    std::string_view name;
    std::uint64_t bytes;
};

constexpr std::array<unit, 9> units{{
    {"", 1},
    {"B", 1},
    {"KiB", std::uint64_t{1} << 10},
    {"MiB", std::uint64_t{1} << 20},
    {"GiB", std::uint64_t{1} << 30},
    {"KB", 1000},
    {"MB", 1000 * 1000},
    {"GB", 1000 * 1000 * 1000},
    {"bytes", 1},
}};

std::string_view trimmedSpace(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string sizeText(std::uint64_t bytes) {
    static constexpr std::array<std::string_view, 4> names{"bytes", "KiB", "MiB", "GiB"};
    size_t step = 0;
    std::uint64_t whole = bytes;
    while (step + 1 < names.size() && whole >= 1024) {
        whole /= 1024;
        ++step;
    }
    if (step == 0) return fmt::format("{} bytes", bytes);
    std::uint64_t scale = std::uint64_t{1} << (10 * step);
    if (bytes % scale == 0) return fmt::format("{} {}", bytes / scale, names[step]);
    return fmt::format("{:.1f} {}", static_cast<double>(bytes) / static_cast<double>(scale), names[step]);
}

expected<std::uint64_t> parseSize(std::string_view text) {
    std::string_view given = trimmedSpace(text);
    std::uint64_t number = 0;
    auto [end, code] = std::from_chars(given.data(), given.data() + given.size(), number);
    if (code != std::errc() || end == given.data()) {
        return fail(fmt::format("{} is not a size such as 64MiB", quoted(text)));
    }
    std::string_view suffix = trimmedSpace(given.substr(static_cast<size_t>(end - given.data())));
    for (const unit& known : units) {
        if (suffix != known.name) continue;
        if (number > UINT64_MAX / known.bytes) return fail(fmt::format("{} is too large a size", quoted(text)));
        std::uint64_t bytes = number * known.bytes;
        if (bytes < 1024) return fail(fmt::format("{} is less than 1 KiB", quoted(text)));
        return bytes;
    }
    return fail(fmt::format("{} is not a size such as 64MiB", quoted(text)));
}

expected<std::uint64_t> budgetOf(std::string_view server, std::string_view configured) {
    if (configured.empty()) return defaultAnswerBudget;
    auto bytes = parseSize(configured);
    if (!bytes) return std::unexpected(wrap(fmt::format("server {}: budget", server), bytes.error()));
    return bytes;
}

error overBudget(std::string_view what, std::uint64_t budget) {
    return error(fmt::format("{} larger than {}", what, sizeText(budget)));
}

}  // namespace tallowmere
