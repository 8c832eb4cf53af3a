// The asks whose requests run now and what their servers have reported of them, for the page to show
// while it waits. Requests write their server's reports as they arrive; the page reads them all.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/records.h"

namespace tallowmere {

class progressBoard {
public:
    // One running request, listed from `enter` until the entry is dropped.
    class entry {
    public:
        entry(progressBoard* board, std::uint64_t id) : board_(board), id_(id) {}
        entry(entry&& other) noexcept : board_(other.board_), id_(other.id_) { other.board_ = nullptr; }
        entry& operator=(entry&&) = delete;
        ~entry();

        // The server's latest report: rows and bytes read, rows to read.
        void report(std::uint64_t rows, std::uint64_t bytes, std::uint64_t total);

    private:
        progressBoard* board_;
        std::uint64_t id_;
    };

    // Lists a request of the ask `purpose` on `server`, with nothing reported yet.
    entry enter(const std::string& server, const std::string& purpose);

    // One record per running purpose (its latest request, when a superseded one still ends), in purpose order.
    std::vector<Progress> running() const;

private:
    struct listed {
        Progress progress;
        std::chrono::steady_clock::time_point since;
    };
    mutable std::mutex mutex_;
    std::uint64_t issued_ = 0;
    std::map<std::uint64_t, listed> listed_;  // by the order of entering
};

// The process's board: every ClickHouse client that asks for progress reports writes here.
progressBoard& askProgress();

}  // namespace tallowmere
