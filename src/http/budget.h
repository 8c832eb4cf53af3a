// How much of an answer the program holds in memory at once, and sizes as people write and read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tallowmere {

// The most bytes of one answer held in memory when a server names no budget of its own: a row (or a whole
// answer read at once) beyond it fails that call rather than the process.
constexpr std::uint64_t defaultAnswerBudget = std::uint64_t{128} << 20;

// What a refusal's body is read up to for its failure text and log record.
constexpr std::uint64_t refusalCap = std::uint64_t{64} << 10;

// A byte count as text: "64 MiB", "1.5 GiB", "512 KiB", "100 bytes".
std::string sizeText(std::uint64_t bytes);

// A size such as "64MiB", "64 MiB", "1GiB", "512KiB", "2MB" or a plain number of bytes; at least 1 KiB.
expected<std::uint64_t> parseSize(std::string_view text);

// The answer budget a server's configured `budget` text names: the default when it is empty; a text that is no
// size fails with "server %s: budget %w".
expected<std::uint64_t> budgetOf(std::string_view server, std::string_view configured);

// The failure of an answer beyond its budget: `what` (with its verb, "a row of the answer is"), "larger than",
// and the budget.
error overBudget(std::string_view what, std::uint64_t budget);

}  // namespace tallowmere
