// The big event tables of the benchmarks: made once with the local server in a data folder of the build tree,
// and kept between runs.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "local/local_server.h"

namespace tallowmere {

inline constexpr const char* bigDatabase = "big";

// Starts `server` on the kept data folder and makes each table whose row count is not the one it should have,
// printing how long that took.
std::expected<void, std::string> startBigTables(localServer& server);

// The tables, smallest first: for each size, the one ordered by time, then the one ordered by a category.
std::vector<std::string> bigTableNames();

// POSTs `body` to `url`, drops the answer and gives the rows the server read (from X-ClickHouse-Summary).
std::uint64_t summedRead(CURL* curl, const std::string& url, const std::string& body, curl_slist* headers);

}  // namespace tallowmere
