// Progress reports of a running statement, sent the way a ClickHouse server sends them: a header
// X-ClickHouse-Progress at the interval the request asks, for as long as the answer's head is not complete.
// The engine has no progress callback; another session of it reads the statement's line in system.processes.
#pragma once

#include "engine.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tallowmere::local {

// What system.processes says of a running statement.
struct runningStatement {
    uint64_t readRows = 0;
    uint64_t readBytes = 0;
    uint64_t totalRows = 0;
    uint64_t elapsedNs = 0;
    uint64_t memory = 0;
};

// The progress of the statement whose log_comment is `marker`, read in `in`; none while it is not listed.
outcome<std::optional<runningStatement>> progressOf(session& in, const std::string& marker);

// The header's value: a JSON object whose numbers are written as strings.
std::string progressJson(const runningStatement& now);

class progressReporter {
public:
    // Hands `report` a header value every `interval` while the statement marked `marker` runs; `report`
    // answers false when the client is gone, which ends the reports.
    progressReporter(const engine& core, std::string marker, std::chrono::milliseconds interval,
                     std::function<bool(const std::string&)> report);
    progressReporter(const progressReporter&) = delete;
    progressReporter& operator=(const progressReporter&) = delete;
    ~progressReporter() { stop(); }

    // Ends the reports and waits for one under way: once it returns, `report` is not called again.
    void stop();

    // The rows the statement expected to read when last seen running, or 0 when it never was.
    uint64_t rowsToRead() const;

private:
    void loop();
    bool reportOnce();

    const engine& core_;
    std::string marker_;
    std::chrono::milliseconds interval_;
    std::function<bool(const std::string&)> report_;
    std::optional<session> own_;  // opened at the first report, so a quick statement costs no session
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t rowsToRead_ = 0;
    std::thread reporter_;
};

}  // namespace tallowmere::local
