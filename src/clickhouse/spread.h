// First answers for big tables: a view whose asks would read many rows is first answered from a spread of its
// rows (one block of rows in every `every`, across each part, so a table sorted by a category is seen whole and
// not only its first values), with counts scaled up; the exact answer follows when the page asks for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "clickhouse/client.h"
#include "core/error.h"
#include "core/records.h"
#include "core/token.h"
#include "query/sql_builder.h"

namespace tallowmere {

// The rows read together at most: a granule of the table's index, so the rows between are not read at all.
inline constexpr std::uint64_t spreadBlock = 8192;
// About how many rows a first answer reads at most; a tenth of the big threshold when that is lower.
inline constexpr std::uint64_t spreadRows = 1'000'000;

// The most blocks a spread names; past it the blocks grow, so a statement stays short however big the table.
inline constexpr std::uint64_t spreadBlocksNamed = 1024;

// Which rows an ask reads: all of them (every == 1, exact), or one block of `block` rows in `every` blocks, by
// each row's place in its part, up to `span` rows into a part.
struct spread {
    std::uint64_t every = 1;
    std::uint64_t block = spreadBlock;
    std::uint64_t span = 0;
    bool exact() const { return every == 1; }
    double share() const { return 1.0 / static_cast<double>(every); }
    // The condition on the base table's rows, or "" for all of them. It names the blocks, so the server's index
    // skips the granules between them instead of reading a place for every row.
    std::string condition() const;
    // A count of the spread's rows scaled to all of them.
    std::uint64_t scaled(std::uint64_t count) const { return count * every; }
    // The distinct values of all the rows, from the `seen` values of the spread, of which `once` were seen in one
    // row and `twice` in two (Chao's estimate): as many as seen when every value came often, up to a new value
    // in every row left out when every value came once.
    std::uint64_t values(std::uint64_t seen, std::uint64_t once, std::uint64_t twice) const;
};

// The spread that reads about spreadRows of `rows` (the rows a view reads of a table of `tableRows`, when more),
// or all when they are fewer than `bigRows`.
spread spreadOver(std::uint64_t rows, std::uint64_t bigRows, std::uint64_t tableRows = 0);

// Makes `builder` read only the spread's rows.
void narrow(sqlBuilder& builder, const spread& chosen);

// The catalogue's row counts of a server's tables, read once and again when older than a minute: deciding
// whether a view is big asks the server nothing most of the time.
class rowCounts {
public:
    // The rows of a MergeTree table, or none for a table of another engine or one the catalogue does not count.
    expected<std::optional<std::uint64_t>> rows(const tokenPtr& ctx, client& browse, const std::string& database,
                                                const std::string& table);
    // Keeps the counts of a catalogue listing, so the tables the schema tree showed need no question of their own.
    void keep(const std::vector<Table>& tables);

private:
    struct counted {
        std::optional<std::uint64_t> rows;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex_;
    std::map<std::string, counted> tables_;
};

// The spread for the asks of `spec`: all rows for an exact ask, a view that joins or groups, a table of another
// engine, or fewer rows to read than `bigRows` (the catalogue's count for a view without conditions, else the
// server's estimate after its index).
expected<spread> spreadFor(const tokenPtr& ctx, client& browse, rowCounts& counts, const Spec& spec,
                           std::uint64_t bigRows);

}  // namespace tallowmere
