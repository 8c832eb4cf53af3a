/*
 * Cancellation keeps a list of wake-ups under ids that count up from 1; cancel moves them to a
 * firing list and runs them one at a time without the lock. A subscription unregisters by id and
 * waits on the condition variable until a wake-up with that id is no longer running. A derived
 * token hooks onto its parent through one such wake-up.
 */
#include "core/token.h"

namespace tallowmere {

std::shared_ptr<token> token::background() { return std::make_shared<token>(); }

std::shared_ptr<token> token::derive() {
    auto child = std::make_shared<token>();
    std::weak_ptr<token> weakChild = child;
    // The child is captured weakly so the parent's list never keeps it alive; the subscription
    // stored in the child unregisters the hook when the child is destroyed.
    auto link = std::make_shared<subscription>(onCancel([weakChild] {
        if (auto alive = weakChild.lock()) alive->cancel();
    }));
    child->parentLink_ = std::move(link);
    return child;
}

void token::cancel() {
    std::unique_lock lock(mutex_);
    // The exchange makes a second cancel return at once, so wake-ups run at most once.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    firing_.swap(wakes_);
    canceller_ = std::this_thread::get_id();
    ended_.notify_all();
    // The wake-ups run without the lock, so one may end other tokens or drop the last owner of a token
    // subscribed here; `unsubscribe` takes a pending one out and waits for a running one.
    while (!firing_.empty()) {
        wake next = std::move(firing_.front());
        firing_.erase(firing_.begin());
        running_ = next.first;
        lock.unlock();
        next.second();
        next.second = nullptr;
        lock.lock();
        running_ = 0;
        ended_.notify_all();
    }
    canceller_ = {};
}

token::subscription token::onCancel(std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock, so a wake-up is either queued before cancel swaps the lists or
        // run here at once; the empty handle returned then has id 0 and releases nothing.
        if (!cancelled()) {
            std::uint64_t id = nextId_++;
            wakes_.emplace_back(id, std::move(wake));
            return subscription(weak_from_this(), id);
        }
    }
    wake();
    return {};
}

void token::unsubscribe(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    auto same = [id](const wake& entry) { return entry.first == id; };
    std::erase_if(wakes_, same);
    std::erase_if(firing_, same);
    if (std::this_thread::get_id() == canceller_) return;  // called from within a wake-up
    ended_.wait(lock, [&] { return running_ != id; });
}

bool token::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return cancelled(); });
}

token::subscription& token::subscription::operator=(subscription&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void token::subscription::release() {
    if (id_ == 0) return;
    if (auto owner = owner_.lock()) owner->unsubscribe(id_);
    id_ = 0;
}

}  // namespace tallowmere
