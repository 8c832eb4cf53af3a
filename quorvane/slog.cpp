#include "quorvane/slog.h"

#include <atomic>
#include <mutex>

namespace quorvane {

logger logger::with(std::vector<attr> attrs) const {
    if (!target_ || attrs.empty()) return *this;
    return logger(target_->withAttrs(std::move(attrs)));
}

logger logger::withGroup(std::string name) const {
    if (!target_ || name.empty()) return *this;
    return logger(target_->withGroup(std::move(name)));
}

void logger::log(level lvl, std::string_view message, std::vector<attr> attrs, std::source_location source) const {
    if (!enabled(lvl)) return;
    record made{std::chrono::system_clock::now(), lvl, std::string(message), std::move(attrs), source};
    // A failed write is reported by the handler itself; logging goes on.
    (void)target_->handle(made);
}

namespace {

// The process logger's handler: forwards to whichever handler was set last. Every handler ever set is kept
// alive, so that a reader never needs a lock: the logger is replaced a few times at most in a process.
class processHandler final : public handler {
public:
    bool enabled(level lvl) const override {
        handler* current = current_.load(std::memory_order_acquire);
        return current && current->enabled(lvl);
    }

    std::expected<void, failure> handle(const record& r) override {
        handler* current = current_.load(std::memory_order_acquire);
        if (!current) return {};
        return current->handle(r);
    }

    std::shared_ptr<handler> withAttrs(std::vector<attr> attrs) override {
        handler* current = current_.load(std::memory_order_acquire);
        return current ? current->withAttrs(std::move(attrs)) : nullptr;
    }

    std::shared_ptr<handler> withGroup(std::string name) override {
        handler* current = current_.load(std::memory_order_acquire);
        return current ? current->withGroup(std::move(name)) : nullptr;
    }

    void set(std::shared_ptr<handler> replacement) {
        std::lock_guard hold(keepLock_);
        if (replacement) kept_.push_back(replacement);
        current_.store(replacement.get(), std::memory_order_release);
    }

private:
    std::atomic<handler*> current_ = nullptr;
    std::mutex keepLock_;
    std::vector<std::shared_ptr<handler>> kept_;
};

const std::shared_ptr<processHandler>& processTarget() {
    static const auto target = std::make_shared<processHandler>();
    return target;
}

}  // namespace

const logger& processLogger() {
    static const logger process(processTarget());
    return process;
}

void setProcessLogger(logger replacement) {
    // The process logger given back to itself would forward to itself forever.
    if (replacement.target() == processTarget()) return;
    processTarget()->set(replacement.target());
}

}  // namespace quorvane
