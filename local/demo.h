// The demo data: a database `demo` of events and the users they belong to, the log streams behind
// `logs.streams`, and the saved-views table, so every screen of the program has something to show.
#pragma once

#include "engine.h"
#include "failure.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tallowmere::local {

// Loads the demo tables once per data folder (a marker file in `folder` records it), then tops the
// log streams up to now, so they always hold a week of records that ends at the present.
outcome<void> loadDemo(const engine& core, const std::string& folder);

// Appends a few records a second to the demo's log streams, in the shapes of their history, for as long as
// it lives, so the logs screen of the demo has a live tail to follow. It must end before the engine does.
// Once `stopRequested` is set, failures are expected (a stop kills the statements under way) and go unreported.
class liveLogs {
public:
    liveLogs(const engine& core, const std::atomic<bool>& stopRequested);
    liveLogs(const liveLogs&) = delete;
    liveLogs& operator=(const liveLogs&) = delete;
    ~liveLogs();

private:
    void run(const engine& core);

    const std::atomic<bool>& stopRequested_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the members it uses exist
};

}  // namespace tallowmere::local
