// Keeps the records of the process logger while it lives, each with the attributes of the loggers it was
// made through, so that a test can read what an operation logged.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/slog.h"

namespace tallowmere {

class logKeeper {
public:
    logKeeper() {
        quorvane::setProcessLogger(quorvane::logger(std::make_shared<keeping>(kept_, std::vector<quorvane::attr>{})));
    }
    ~logKeeper() { quorvane::setProcessLogger(quorvane::logger()); }
    logKeeper(const logKeeper&) = delete;
    logKeeper& operator=(const logKeeper&) = delete;

    // The records with this message, in the order they were made.
    std::vector<quorvane::record> named(std::string_view message) const {
        std::lock_guard hold(kept_->lock);
        std::vector<quorvane::record> found;
        for (const auto& one : kept_->records) {
            if (one.message == message) found.push_back(one);
        }
        return found;
    }

    // Every record, in the order they were made.
    std::vector<quorvane::record> all() const {
        std::lock_guard hold(kept_->lock);
        return kept_->records;
    }

    // The value of the record's last attribute with this key, or null.
    static const quorvane::value* attribute(const quorvane::record& one, std::string_view key) {
        const quorvane::value* found = nullptr;
        for (const auto& [name, value] : one.attrs) {
            if (name == key) found = &value;
        }
        return found;
    }

private:
    struct store {
        std::mutex lock;
        std::vector<quorvane::record> records;
    };

    class keeping final : public quorvane::handler {
    public:
        keeping(std::shared_ptr<store> kept, std::vector<quorvane::attr> added)
            : kept_(std::move(kept)), added_(std::move(added)) {}
        bool enabled(quorvane::level) const override { return true; }
        std::expected<void, quorvane::failure> handle(const quorvane::record& r) override {
            quorvane::record full = r;
            full.attrs.insert(full.attrs.begin(), added_.begin(), added_.end());
            std::lock_guard hold(kept_->lock);
            kept_->records.push_back(std::move(full));
            return {};
        }
        std::shared_ptr<handler> withAttrs(std::vector<quorvane::attr> attrs) override {
            std::vector<quorvane::attr> all = added_;
            all.insert(all.end(), attrs.begin(), attrs.end());
            return std::make_shared<keeping>(kept_, std::move(all));
        }
        std::shared_ptr<handler> withGroup(std::string) override { return std::make_shared<keeping>(kept_, added_); }

    private:
        std::shared_ptr<store> kept_;
        std::vector<quorvane::attr> added_;
    };

    std::shared_ptr<store> kept_ = std::make_shared<store>();
};

}  // namespace tallowmere
