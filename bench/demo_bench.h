// What the benchmarks measured against the local demo server share: the server and a configuration naming it,
// a plain libcurl fetch to set a measured call beside, and times in milliseconds.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "local/local_server.h"

namespace tallowmere {

using benchClock = std::chrono::steady_clock;

double milliseconds(benchClock::duration elapsed);

// A POST of `body` to `url`, its answer counted and dropped: the floor a call through the program is set beside.
size_t rawFetch(CURL* curl, const std::string& url, const std::string& body, curl_slist* headers);

// The headers that sign a raw fetch in as the local server's administrator; free them with curl_slist_free_all.
curl_slist* adminHeaders(const localServer& server);

// The local server with the demo data, and a folder whose configuration names it as the server "local".
class demoBench {
public:
    // Starts the server and writes the configuration; a failure is printed under the benchmark's `name`.
    static std::unique_ptr<demoBench> start(const std::string& name);
    ~demoBench();

    // An application object with the folder's configuration loaded.
    std::unique_ptr<App> newApp() const;

    localServer server;
    std::filesystem::path folder;  // removed with the bench
};

}  // namespace tallowmere
