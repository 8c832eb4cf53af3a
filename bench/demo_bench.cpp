/*
 * Starts the local server with its demo data and writes a configuration naming it "local" into a
 * per-benchmark temporary folder, which App objects from newApp load. It also gives the raw
 * libcurl fetch and the administrator headers that the benchmarks set beside calls through the
 * program. start must succeed before newApp is used; the destructor removes the folder.
 */
#include "demo_bench.h"

#include <cstdio>
#include <fstream>

namespace tallowmere {
namespace {

// Adds each chunk's size to the counter passed as userdata; returning the full size keeps libcurl
// reading.
size_t discard(char*, size_t size, size_t count, void* total) {
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

}  // namespace

double milliseconds(benchClock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Gives the body bytes received, or 0 if the request fails; WRITEDATA is set again on each call
// because it points at this call's local.
size_t rawFetch(CURL* curl, const std::string& url, const std::string& body, curl_slist* headers) {
    size_t total = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    curl_easy_perform(curl);
    return total;
}

curl_slist* adminHeaders(const localServer& server) {
    curl_slist* headers = curl_slist_append(nullptr, "X-ClickHouse-User: default");
    return curl_slist_append(headers, ("X-ClickHouse-Key: " + server.password()).c_str());
}

// On failure it returns null, which callers take as the end of the run.
std::unique_ptr<demoBench> demoBench::start(const std::string& name) {
    auto bench = std::make_unique<demoBench>();
    localServerOptions options;
    options.demo = true;
    if (auto started = bench->server.start(options); !started) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), started.error().c_str());
        return nullptr;
    }
    // The folder is named after the benchmark, so runs of the same benchmark use the same path.
    bench->folder = std::filesystem::temp_directory_path() / ("tallowmere-" + name);
    std::filesystem::create_directories(bench->folder);
    std::ofstream(bench->folder / "tallowmere.toml")
        << "[servers.local]\ndriver = \"clickhouse\"\nurl = \"" << bench->server.url()
        << "\"\nuser = \"default\"\npassword = \"" << bench->server.password() << "\"\n";
    return bench;
}

// The error_code form keeps a failed removal from throwing out of the destructor.
demoBench::~demoBench() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

std::unique_ptr<App> demoBench::newApp() const { return App::NewApp((folder / "tallowmere.toml").string()); }

}  // namespace tallowmere
