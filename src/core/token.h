// Cancellation tokens shared by a call and every request it makes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tallowmere {

// A cancellation token. Cancelling marks it (and every token derived from it) ended and runs the
// registered wake-ups; it never waits for the work it stops. Tokens are shared by `shared_ptr`.
class token : public std::enable_shared_from_this<token> {
public:
    // A token that is never cancelled unless `cancel` is called on it.
    static std::shared_ptr<token> background();

    // A token that ends when this one ends or when its own `cancel` is called.
    std::shared_ptr<token> derive();

    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Runs `wake` once when the token ends (at once, on this thread, when it already has). Dropping the
    // returned handle unregisters it; once that returns, `wake` is not running and will not run (dropped from
    // within a wake-up of the same token, a running `wake` is not waited for).
    // `wake` must be quick and must not touch this token's subscriptions.
    class subscription;
    [[nodiscard]] subscription onCancel(std::function<void()> wake);

    // Waits up to `limit`; answers true when the token ended first.
    bool waitFor(std::chrono::milliseconds limit);

    token() = default;
    token(const token&) = delete;
    token& operator=(const token&) = delete;

private:
    void unsubscribe(std::uint64_t id);

    std::atomic<bool> cancelled_{false};
    using wake = std::pair<std::uint64_t, std::function<void()>>;

    std::mutex mutex_;
    std::condition_variable ended_;  // the token ended, or a wake-up finished
    std::uint64_t nextId_ = 1;
    std::vector<wake> wakes_;
    // While `cancel` runs the wake-ups (without the lock): those still to run, the one running, and the thread.
    std::vector<wake> firing_;
    std::uint64_t running_ = 0;
    std::thread::id canceller_;
    std::shared_ptr<void> parentLink_;  // keeps this token's registration with its parent alive
};

class token::subscription {
public:
    subscription() = default;
    subscription(std::weak_ptr<token> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    subscription(subscription&& other) noexcept : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}
    subscription& operator=(subscription&& other) noexcept;
    ~subscription() { release(); }

private:
    void release();
    std::weak_ptr<token> owner_;
    std::uint64_t id_ = 0;
};

using tokenPtr = std::shared_ptr<token>;

}  // namespace tallowmere
