// The live sender of the shipping sink: a bounded queue of record JSON and a sender task that posts it in
// batches to the log server, with retries, and drains what is left at shutdown.
#pragma once

#include "quorvane/failure.h"
#include "quorvane/writer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::sniffer {

using steadyTime = std::chrono::steady_clock::time_point;

// No deadline at all.
inline constexpr steadyTime noDeadline = steadyTime::max();

// One POST the transport asks of its HTTP client.
struct postRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view body;
    std::chrono::milliseconds timeout{0};  // the limit of the whole exchange, answer included
};

// The answer to a POST: its status and whole body.
struct postAnswer {
    long status = 0;
    std::string body;
};

// Sends one POST and reads its whole answer; a failure when no answer came (refused, timed out, broken).
using poster = std::function<std::expected<postAnswer, failure>(const postRequest&)>;

// How the transport reads the time and waits between attempts. Tests give both, so that backoffs take no
// real time; left empty, the steady clock and a wait that shutdown cuts short are used.
struct pacing {
    std::function<steadyTime()> now;
    std::function<void(std::chrono::nanoseconds)> sleep;
};

// The settings of a transport, with the defaults the program ships with.
struct config {
    std::string endpoint;  // base URL of the log server's HTTP interface
    std::string stream;    // the table's name, and part of the writing user's name
    std::string password;  // the writing user's password
    std::chrono::milliseconds batchInterval{3000};
    size_t batchSize = 200;
    size_t batchBytes = 819200;
    size_t queueCapacity = 10000;
    std::chrono::milliseconds requestTimeout{5000};
    int maxRetries = 3;
    std::chrono::milliseconds backoffBase{1000};
    std::chrono::milliseconds closeLimit{5000};  // how long Close may spend on the final drain
    std::shared_ptr<writer> errors;               // where losses are reported; standard error when null
    pacing pace;
};

// One queued record: the bytes of its JSON object; their length is what the byte limits count.
struct rec {
    std::string json;
};

// endpoint/?database=logs&query=INSERT+INTO+{stream}+FORMAT+JSONEachRow, form-encoded.
std::string insertURL(std::string_view endpoint, std::string_view stream);

// logs_{stream}_wo: the user that may insert into the stream's table.
std::string writerUser(std::string_view stream);

// Whether the sender is due to wake: the queue holds a batch's count or a batch's bytes.
bool wakeDue(size_t queued, size_t queuedBytes, const config& settings);

// How a batch splits into request bodies: the record count of each chunk, in order. A chunk takes records
// while their lengths sum to at most `limit`; a record longer than the limit goes alone.
std::vector<size_t> chunkSizes(std::span<const rec> batch, size_t limit);

class transport {
public:
    transport(config settings, poster send);
    // Stops a sender task that shutdown did not stop, without a final drain.
    ~transport();
    transport(const transport&) = delete;
    transport& operator=(const transport&) = delete;

    // Starts the sender task (run) on a thread of its own.
    void start();

    // Queues one record's JSON, dropping the oldest record when the queue is full; discarded after
    // shutdown. Never waits for the network: the sender is only signalled.
    void log(std::string json);

    // The sender task: drains on every wake signal and on every tick of the batch interval, until stopped.
    void run();

    // Sends batch after batch until the queue is empty or, looked at after each batch, the deadline passed.
    // One drain runs at a time.
    void drainOnce(steadyTime deadline);

    // Takes up to a batch's count of records off the front of the queue.
    std::vector<rec> takeBatch();

    void sendBatch(std::span<const rec> batch, steadyTime deadline);

    // Posts the chunk, retrying after 1, 3, 9 (backoff base times 3^n) ... seconds; a chunk that cannot be
    // delivered is reported as lost on the error writer.
    void sendChunk(std::span<const rec> chunk, steadyTime deadline);

    // One attempt: POST the body as the writing user, bound to the deadline and the request time-out.
    std::expected<void, failure> post(std::string_view body, steadyTime deadline);

    // Stops taking records, ends the sender task (after the drain it is in, which the deadline now bounds)
    // and drains what is left until the deadline; records still queued then are reported lost. A second
    // shutdown returns at once.
    void shutdown(steadyTime deadline);

    uint64_t droppedCount();
    size_t queued();

    steadyTime now() const;
    const config& settings() const { return settings_; }

private:
    // The given deadline, or shutdown's when that comes first.
    steadyTime effective(steadyTime deadline);
    // Waits `length`; false when the deadline passes first.
    bool pause(std::chrono::nanoseconds length, steadyTime deadline);
    void sleepFor(std::chrono::nanoseconds length);
    void report(std::string_view line);

    config settings_;
    poster send_;
    std::string url_;
    std::string user_;

    std::mutex lock_;  // guards everything down to signal_
    std::deque<rec> queue_;
    size_t queuedBytes_ = 0;
    uint64_t dropped_ = 0;
    bool stopped_ = false;
    bool wakePending_ = false;  // a wake signal given and not yet taken; more signals merge into it
    steadyTime stopDeadline_ = noDeadline;
    std::condition_variable signal_;  // wake-ups and the stop signal

    std::mutex drainLock_;
    std::thread sender_;
};

}  // namespace quorvane::sniffer
