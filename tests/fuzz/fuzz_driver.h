// A small mutation fuzzer for targets built with the address and undefined-behaviour sanitizers:
// it feeds seeds, then random mutations of them, to a target for a bounded time and count.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

struct budget {
    std::chrono::seconds time{20};
    std::uint64_t runs = 2'000'000;
    std::uint64_t seed = 20261216;
};

// Pieces worth splicing into JSON-like inputs.
inline const std::vector<std::string>& tokens() {
    static const std::vector<std::string> pieces = {
        "{", "}", "[", "]", ",", ":", "\"", "null", "true", "false", "-1", "1e400", "18446744073709551616",
        "0.5", "\"where\"", "\"children\"", "\"in\"", "\"op\"", "\"\\u0000\"", "\\", "\xff", "\"a\":", "{\"op\":\"group\"}"};
    return pieces;
}

inline std::string mutate(std::string input, std::mt19937_64& random) {
    auto pick = [&](size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(random() % bound); };
    int edits = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < edits; ++i) {
        size_t at = pick(input.size() + 1);
        switch (pick(5)) {
            case 0: if (!input.empty()) input.erase(pick(input.size()), 1 + pick(8)); break;
            case 1: input.insert(at, tokens()[pick(tokens().size())]); break;
            case 2: if (!input.empty()) input[pick(input.size())] = static_cast<char>(random()); break;
            case 3: if (!input.empty()) { size_t from = pick(input.size()); input.insert(at, input.substr(from, pick(32))); } break;
            default: input.insert(at, 1, static_cast<char>(random())); break;
        }
    }
    if (input.size() > 1 << 16) input.resize(1 << 16);
    return input;
}

// Runs `target` on every seed, then on mutations until the budget is spent; answers the runs made.
inline std::uint64_t run(const std::function<void(std::string_view)>& target, const std::vector<std::string>& seeds,
                         budget limits = {}) {
    std::mt19937_64 random(limits.seed);
    std::vector<std::string> pool = seeds;
    auto deadline = std::chrono::steady_clock::now() + limits.time;
    std::uint64_t runs = 0;
    for (const auto& seed : seeds) target(seed), ++runs;
    while (runs < limits.runs && std::chrono::steady_clock::now() < deadline) {
        std::string input = mutate(pool[random() % pool.size()], random);
        target(input);
        ++runs;
        if (runs % 64 == 0 && pool.size() < 4096) pool.push_back(std::move(input));
    }
    return runs;
}

}  // namespace fuzzing
