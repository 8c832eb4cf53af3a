// Test doubles for the logging library: writers that fail or record, handlers and sinks that record.
#pragma once

#include "quorvane/quorvane.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// Sets the process's time zone for one test and puts the old one back.
class zoneGuard {
public:
    explicit zoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~zoneGuard() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// 2024-03-07 13:05:09.123456789 UTC.
inline std::chrono::system_clock::time_point sampleTime() {
    using namespace std::chrono;
    return sys_days{year{2024} / March / 7} + 13h + 5min + 9s + 123456789ns;
}

// Records what it is given; takes at most `limit` bytes of each write, or fails with `fails`.
class scriptedWriter final : public writer {
public:
    scriptedWriter() = default;
    static std::shared_ptr<scriptedWriter> failing(std::string text) {
        auto made = std::make_shared<scriptedWriter>();
        made->fails = failure{std::move(text)};
        return made;
    }
    static std::shared_ptr<scriptedWriter> taking(std::size_t limit) {
        auto made = std::make_shared<scriptedWriter>();
        made->limit = limit;
        return made;
    }

    writeResult write(std::string_view bytes) override {
        std::lock_guard hold(lock);
        written.emplace_back(bytes);
        if (fails) return {0, fails};
        return {limit ? std::min(*limit, bytes.size()) : bytes.size(), std::nullopt};
    }

    std::mutex lock;
    std::vector<std::string> written;
    std::optional<failure> fails;
    std::optional<std::size_t> limit;
};

// Keeps every record it handles; enabled from `minimum` up.
class recordingHandler final : public handler {
public:
    explicit recordingHandler(level minimum = level::dump) : minimum_(minimum) {}

    bool enabled(level lvl) const override { return static_cast<int>(lvl) >= static_cast<int>(minimum_); }
    std::expected<void, failure> handle(const record& r) override {
        std::lock_guard hold(lock);
        records.push_back(r);
        return {};
    }
    std::shared_ptr<handler> withAttrs(std::vector<attr> attrs) override {
        derivations.push_back("attrs:" + std::to_string(attrs.size()));
        return shared();
    }
    std::shared_ptr<handler> withGroup(std::string name) override {
        derivations.push_back("group:" + name);
        return shared();
    }

    std::shared_ptr<handler> shared() { return self.lock(); }

    std::mutex lock;
    std::vector<record> records;
    std::vector<std::string> derivations;
    std::weak_ptr<recordingHandler> self;

private:
    level minimum_;
};

inline std::shared_ptr<recordingHandler> makeRecordingHandler(level minimum = level::dump) {
    auto made = std::make_shared<recordingHandler>(minimum);
    made->self = made;
    return made;
}

// A sink that keeps the messages of every record (noting its name in `journal` when it handles one), then
// passes the record on when the handler it wraps wants it; its Close fails when `closeFailure` is set.
class recordingSink final : public Sink, public std::enable_shared_from_this<recordingSink> {
public:
    recordingSink(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name(std::move(name)), journal(std::move(journal)) {}

    std::shared_ptr<handler> Attach(std::shared_ptr<handler> wrapped) override {
        next = wrapped;
        return std::make_shared<wrapping>(shared_from_this(), std::move(wrapped));
    }
    std::optional<failure> Close() override {
        journal->push_back("close " + name);
        ++closes;
        return closeFailure;
    }

    std::string name;
    std::shared_ptr<std::vector<std::string>> journal;
    std::mutex lock;
    std::vector<level> levels;
    std::shared_ptr<handler> next;
    std::optional<failure> closeFailure;
    int closes = 0;

private:
    class wrapping final : public handler {
    public:
        wrapping(std::shared_ptr<recordingSink> sink, std::shared_ptr<handler> next)
            : sink_(std::move(sink)), next_(std::move(next)) {}
        bool enabled(level) const override { return true; }
        std::expected<void, failure> handle(const record& r) override {
            {
                std::lock_guard hold(sink_->lock);
                sink_->levels.push_back(r.lvl);
                sink_->journal->push_back(sink_->name + " " + r.message);
            }
            if (next_->enabled(r.lvl)) return next_->handle(r);
            return {};
        }
        std::shared_ptr<handler> withAttrs(std::vector<attr> attrs) override {
            return std::make_shared<wrapping>(sink_, next_->withAttrs(std::move(attrs)));
        }
        std::shared_ptr<handler> withGroup(std::string name) override {
            return std::make_shared<wrapping>(sink_, next_->withGroup(std::move(name)));
        }

    private:
        std::shared_ptr<recordingSink> sink_;
        std::shared_ptr<handler> next_;
    };
};

}  // namespace quorvane::testing
