/*
 * Queues record JSON under one mutex and posts it from a sender thread to the log server in
 * batches. log appends to the bounded queue and signals the sender once a batch's count or bytes
 * are queued. run wakes on that signal or on each batch-interval tick and calls drainOnce.
 * drainOnce takes batches off the queue, splits them into chunks by bytes and posts each chunk
 * with retries and growing pauses. shutdown sets stopped_ and a deadline that effective and
 * sleepFor consult, so the sender's drain is cut short; it then joins the sender and drains the
 * remainder itself.
 */
#include "quorvane/sniffer/transport.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::sniffer {

namespace {

// application/x-www-form-urlencoded: letters, digits and -._~ stay, a space is "+", the rest %XX.
std::string formEncoded(std::string_view text) {
    std::string encoded;
    // Each byte is checked on its own, so a multi-byte UTF-8 character becomes one %XX per byte.
    // "INSERT INTO t" gives "INSERT+INTO+t".
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) encoded += static_cast<char>(c);
        else if (c == ' ') encoded += '+';
        else encoded += fmt::format("%{:02X}", c);
    }
    return encoded;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // The length runs from the first to the last non-space character; text that is all space gives
    // an empty view.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string bodyOf(std::span<const rec> chunk) {
    size_t length = 0;
    // Each record adds its length plus one newline, so the body is reserved exactly once.
    for (const rec& each : chunk) length += each.json.size() + 1;
    std::string body;
    body.reserve(length);
    for (const rec& each : chunk) {
        body += each.json;
        body += '\n';
    }
    return body;
}

}  // namespace

std::string insertURL(std::string_view endpoint, std::string_view stream) {
    // Parameters sorted by name: database before query.
    return fmt::format("{}/?database=logs&query={}", endpoint,
                       formEncoded(fmt::format("INSERT INTO {} FORMAT JSONEachRow", stream)));
}

std::string writerUser(std::string_view stream) {
    return fmt::format("logs_{}_wo", stream);
}

bool wakeDue(size_t queued, size_t queuedBytes, const config& settings) {
    // Either limit wakes the sender: with the defaults, 200 records, or fewer records totalling
    // 819200 bytes.
    return queued >= settings.batchSize || queuedBytes >= settings.batchBytes;
}

std::vector<size_t> chunkSizes(std::span<const rec> batch, size_t limit) {
    std::vector<size_t> sizes;
    size_t at = 0;
    while (at < batch.size()) {
        size_t bytes = batch[at].json.size();
        size_t end = at + 1;
        while (end < batch.size() && bytes + batch[end].json.size() <= limit) bytes += batch[end++].json.size();
        sizes.push_back(end - at);
        at = end;
    }
    return sizes;
}

transport::transport(config settings, poster send)
    : settings_(std::move(settings)),
      send_(std::move(send)),
      url_(insertURL(settings_.endpoint, settings_.stream)),
      user_(writerUser(settings_.stream)) {
    // Losses are reported to standard error when no writer was given.
    if (!settings_.errors) settings_.errors = std::make_shared<fdWriter>(2);
}

transport::~transport() {
    {
        std::lock_guard hold(lock_);
        stopped_ = true;
        // Pulls the deadline to now, so any drain or pause on the sender ends at its next check.
        // The join below happens without draining what is queued.
        stopDeadline_ = std::min(stopDeadline_, now());
    }
    signal_.notify_all();
    if (sender_.joinable()) sender_.join();
}

void transport::start() {
    sender_ = std::thread([this] { run(); });
}

void transport::log(std::string json) {
    bool due = false;
    {
        std::lock_guard hold(lock_);
        if (stopped_) return;
        // At capacity the oldest record goes, so the newest are kept. The empty check stops a
        // capacity of zero from popping an empty deque, so such a queue holds one record.
        if (queue_.size() >= settings_.queueCapacity && !queue_.empty()) {
            queuedBytes_ -= queue_.front().json.size();
            queue_.pop_front();
            ++dropped_;
        }
        queuedBytes_ += json.size();
        queue_.push_back(rec{std::move(json)});
        due = wakeDue(queue_.size(), queuedBytes_, settings_);
        // wakePending_ stays set until the sender takes it, so a signal given while the sender is
        // draining is not lost.
        wakePending_ = wakePending_ || due;
    }
    // Notified after the lock is released, so the woken sender need not wait for it.
    if (due) signal_.notify_all();
}

void transport::run() {
    // The ticker runs on the steady clock whatever the pacing: ticks are not waits between attempts.
    auto interval = std::max<std::chrono::steady_clock::duration>(settings_.batchInterval, std::chrono::milliseconds(1));
    steadyTime tick = std::chrono::steady_clock::now() + interval;
    std::unique_lock hold(lock_);
    while (true) {
        // Returns on a wake, a stop or the tick. A drain follows each return, so records below
        // both batch limits are still sent once per interval.
        signal_.wait_until(hold, tick, [this] { return wakePending_ || stopped_; });
        // Stopping leaves the queue to shutdown, which drains it after joining this thread.
        if (stopped_) return;
        wakePending_ = false;
        // Like a ticker, ticks missed while draining are not made up.
        for (steadyTime current = std::chrono::steady_clock::now(); tick <= current;) tick += interval;
        // The lock is released while draining so that log can keep queueing.
        hold.unlock();
        drainOnce(noDeadline);
        hold.lock();
    }
}

void transport::drainOnce(steadyTime deadline) {
    // Only one drain runs at a time, whichever thread calls it.
    std::lock_guard draining(drainLock_);
    while (true) {
        std::vector<rec> batch = takeBatch();
        if (batch.empty()) return;
        sendBatch(batch, deadline);
        // The deadline is checked only between batches. A batch already taken is attempted in
        // full, and each of its posts is bounded by the deadline.
        if (now() >= effective(deadline)) return;
    }
}

std::vector<rec> transport::takeBatch() {
    std::lock_guard hold(lock_);
    // Records leave the queue here, so a batch that later fails to send is reported lost rather
    // than requeued.
    size_t count = std::min(queue_.size(), settings_.batchSize);
    std::vector<rec> batch;
    batch.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        queuedBytes_ -= queue_.front().json.size();
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return batch;
}

void transport::sendBatch(std::span<const rec> batch, steadyTime deadline) {
    size_t at = 0;
    for (size_t count : chunkSizes(batch, settings_.batchBytes)) {
        sendChunk(batch.subspan(at, count), deadline);
        at += count;
    }
}

void transport::sendChunk(std::span<const rec> chunk, steadyTime deadline) {
    std::string body = bodyOf(chunk);
    // Pauses triple each time. With base 1 s and 3 retries, there are 4 attempts with waits of 1,
    // 3 and 9 s between them.
    std::chrono::nanoseconds wait = settings_.backoffBase;
    for (int attempt = 1;; ++attempt) {
        auto posted = post(body, deadline);
        if (posted) return;
        if (attempt > settings_.maxRetries) {
            report(fmt::format("sniffer: lost {} records after {} attempts: {}\n", chunk.size(), attempt,
                               posted.error().text));
            return;
        }
        // pause fails once the deadline, or one set by a shutdown in the meantime, is reached
        // before the wait ends. The chunk is then given up without another attempt.
        if (!pause(wait, deadline)) {
            report(fmt::format("sniffer: lost {} records after {} attempts: {}; retries stopped: deadline passed\n",
                               chunk.size(), attempt, posted.error().text));
            return;
        }
        wait *= 3;
    }
}

std::expected<void, failure> transport::post(std::string_view body, steadyTime deadline) {
    steadyTime current = now();
    steadyTime limit = effective(deadline);
    if (current >= limit) return std::unexpected(failure{"deadline passed"});
    // Rounded up, so a few nanoseconds left still give a 1 ms timeout rather than 0. The request
    // gets the lesser of that and requestTimeout.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - current);
    postRequest request{url_,
                        {{"X-ClickHouse-User", user_}, {"X-ClickHouse-Key", settings_.password}},
                        body,
                        std::min(left, settings_.requestTimeout)};
    auto answer = send_(request);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Any 2xx status counts as delivered; any other status puts the server's trimmed body into the
    // failure text.
    if (answer->status >= 200 && answer->status <= 299) return {};
    return std::unexpected(failure{fmt::format("sniffer: insert into {} as {}: status {}: {}", settings_.stream,
                                               user_, answer->status, trimmed(answer->body))});
}

void transport::shutdown(steadyTime deadline) {
    {
        std::lock_guard hold(lock_);
        if (stopped_) return;
        // stopped_ makes log discard new records and tells run to return; stopDeadline_ bounds the
        // drain the sender may be in.
        stopped_ = true;
        stopDeadline_ = deadline;
    }
    signal_.notify_all();
    // Joined before draining, so this drain starts only after the sender's has returned and sees
    // what it left.
    if (sender_.joinable()) sender_.join();
    drainOnce(deadline);
    // What the deadline left behind is lost: say so, as for a chunk that could not be delivered.
    size_t left = 0;
    {
        std::lock_guard hold(lock_);
        left = queue_.size();
        // These are reported as lost here and not added to dropped_, which Close reports
        // separately.
        queue_.clear();
        queuedBytes_ = 0;
    }
    if (left > 0) report(fmt::format("sniffer: lost {} records still queued at the deadline\n", left));
}

uint64_t transport::droppedCount() {
    std::lock_guard hold(lock_);
    return dropped_;
}

size_t transport::queued() {
    std::lock_guard hold(lock_);
    return queue_.size();
}

steadyTime transport::now() const {
    return settings_.pace.now ? settings_.pace.now() : std::chrono::steady_clock::now();
}

steadyTime transport::effective(steadyTime deadline) {
    // Takes the lock because shutdown or the destructor may change stopDeadline_ from another
    // thread.
    std::lock_guard hold(lock_);
    return std::min(deadline, stopDeadline_);
}

bool transport::pause(std::chrono::nanoseconds length, steadyTime deadline) {
    steadyTime target = now() + length;
    while (true) {
        steadyTime limit = effective(deadline);
        steadyTime current = now();
        // Gives up only when the deadline comes no later than the pause's end and has been
        // reached; a later deadline lets the pause finish. Example: target 10 s, limit 7 s, now 0:
        // it sleeps 7 s, then returns false.
        if (limit <= target && current >= limit) return false;
        if (current >= target) return true;
        // Sleeps only to the nearer of the two; the loop re-reads the deadline because shutdown
        // may have moved it.
        sleepFor(std::min(target, limit) - current);
    }
}

void transport::sleepFor(std::chrono::nanoseconds length) {
    if (settings_.pace.sleep) {
        settings_.pace.sleep(length);
        return;
    }
    // Shutdown wakes the wait, so that its deadline bounds what is left of it.
    std::unique_lock hold(lock_);
    steadyTime sawDeadline = stopDeadline_;
    // Wakes early only when stopDeadline_ changes, which shutdown and the destructor do before
    // they notify.
    signal_.wait_for(hold, length, [&] { return stopDeadline_ != sawDeadline; });
}

void transport::report(std::string_view line) {
    (void)settings_.errors->write(line);
}

}  // namespace quorvane::sniffer
