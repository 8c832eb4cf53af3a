// What a server's configuration bounds for the table browser: the settings its browse client sends with every
// ask, the number of rows to read from which a view's asks answer first from a spread of the rows, and whether
// an answer's reading stopped at a read limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clickhouse/client.h"
#include "clickhouse/server_summary.h"
#include "clickhouse/spread.h"
#include "core/error.h"
#include "core/records.h"

namespace tallowmere {

// From this many rows to read, a view is big unless the server's `big_rows` says otherwise. Below it every exact
// answer of a view together takes well under a second on two cores (about 0.25 s at 10^7 rows), sooner than a
// first answer from a spread followed by the exact one.
inline constexpr std::uint64_t defaultBigRows = 30'000'000;

struct serverLimits {
    std::shared_ptr<const settingsMap> browse;  // browseSettings() with the configured read limits
    std::uint64_t bigRows = defaultBigRows;
};

// The limits `server` configures; a key that does not read fails with "server %s: %s ...". With none configured
// the browse settings are browseSettings() itself, and no ask of any table is bounded.
expected<serverLimits> limitsOf(const std::string& name, const ServerConfig& server);

// How much of what it had to read an answer was read from.
struct reading {
    bool cut = false;  // the server stopped reading at a read limit and answered from what it had read
    double share = 1;  // rows read of the rows to read; 0 for a cut reading whose rows to read are unknown
};

// The reading of an answer sent with `settings`. With read_overflow_mode "break" a server answers from what it
// read once the rows or bytes read pass max_rows_to_read or max_bytes_to_read, with no sign of it but the
// summary's counts: past a limit, the reading is cut unless the server read all the rows it said it would.
reading readingOf(const settingsMap& settings, const serverSummary& summary);

// The reading of an answer made of two statements' answers: cut when either is, with the smaller share.
reading joined(const reading& one, const reading& other);

// Marks a Tally, Total or Plot counted from the rows `chosen` and read as `read`.
template <class Answer>
void mark(Answer& answer, const spread& chosen, const reading& read) {
    answer.exact = chosen.exact() && !read.cut;
    answer.cut = read.cut;
    answer.share = chosen.share() * read.share;
}

}  // namespace tallowmere
