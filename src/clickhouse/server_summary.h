// What a ClickHouse answer's X-ClickHouse-Summary header says of its statement.
#pragma once

#include <cstdint>

namespace tallowmere {

// Rows and bytes the statement read, the rows it expected to read after its indexes (0 when the server did not
// say), and the rows it wrote. A server sends the header before the body: it covers what was read by the time
// the first bytes of the answer left, which for an aggregate is all of its reading.
struct serverSummary {
    std::uint64_t readRows = 0;
    std::uint64_t readBytes = 0;
    std::uint64_t rowsToRead = 0;
    std::uint64_t writtenRows = 0;
};

}  // namespace tallowmere
