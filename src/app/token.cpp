#include "app/token.h"

namespace tallowmere {

std::shared_ptr<token> token::background() { return std::make_shared<token>(); }

std::shared_ptr<token> token::derive() {
    auto child = std::make_shared<token>();
    std::weak_ptr<token> weakChild = child;
    auto link = std::make_shared<subscription>(onCancel([weakChild] {
        if (auto alive = weakChild.lock()) alive->cancel();
    }));
    child->parentLink_ = std::move(link);
    return child;
}

void token::cancel() {
    std::lock_guard running(wakeMutex_);
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakes;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        wakes.swap(wakes_);
    }
    ended_.notify_all();
    for (auto& [id, wake] : wakes) wake();
}

token::subscription token::onCancel(std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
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
    std::lock_guard running(wakeMutex_);
    std::lock_guard lock(mutex_);
    std::erase_if(wakes_, [id](const auto& entry) { return entry.first == id; });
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
