// The structured-logging facility: records with a level, a message, typed attributes and the caller's source
// position; handlers that write them; loggers that make them.
#pragma once

#include "quorvane/dump.h"
#include "quorvane/failure.h"
#include "quorvane/level.h"
#include "quorvane/literal.h"
#include "quorvane/value.h"

#include <chrono>
#include <expected>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One log record, as a logger makes it.
struct record {
    std::chrono::system_clock::time_point time;  // the default (epoch) time is not written by the console
    level lvl = level::info;
    std::string message;
    std::vector<attr> attrs;
    std::source_location source;  // line 0 when the caller's position is not known
};

// Where records go. Handlers are shared by many loggers and used from many threads at once.
class handler {
public:
    virtual ~handler() = default;

    // Whether records at this level are wanted; loggers ask before they make a record.
    virtual bool enabled(level lvl) const = 0;

    // Handles one record of an enabled level; a failure when it could not be written.
    virtual std::expected<void, failure> handle(const record& r) = 0;

    // A handler that adds these attributes to every record (within the groups opened so far).
    virtual std::shared_ptr<handler> withAttrs(std::vector<attr> attrs) = 0;

    // A handler that puts every later attribute within this group.
    virtual std::shared_ptr<handler> withGroup(std::string name) = 0;
};

// Makes records and hands them to its handler. Cheap to copy; a default logger discards everything.
class logger {
public:
    logger() = default;
    explicit logger(std::shared_ptr<handler> target) : target_(std::move(target)) {}

    // The handler records go to (null for a discarding logger).
    const std::shared_ptr<handler>& target() const { return target_; }

    // A logger that adds these attributes to each of its records.
    logger with(std::vector<attr> attrs) const;

    // A logger that puts each later attribute within this group.
    logger withGroup(std::string name) const;

    bool enabled(level lvl) const { return target_ && target_->enabled(lvl); }

    // Logs one record when its level is enabled; nothing is built when it is not.
    void log(level lvl, std::string_view message, std::vector<attr> attrs = {},
             std::source_location source = std::source_location::current()) const;

    void dump(std::string_view message, std::vector<attr> attrs = {},
              std::source_location source = std::source_location::current()) const {
        log(level::dump, message, std::move(attrs), source);
    }
    void debug(std::string_view message, std::vector<attr> attrs = {},
               std::source_location source = std::source_location::current()) const {
        log(level::debug, message, std::move(attrs), source);
    }
    void info(std::string_view message, std::vector<attr> attrs = {},
              std::source_location source = std::source_location::current()) const {
        log(level::info, message, std::move(attrs), source);
    }
    void warn(std::string_view message, std::vector<attr> attrs = {},
              std::source_location source = std::source_location::current()) const {
        log(level::warn, message, std::move(attrs), source);
    }
    void error(std::string_view message, std::vector<attr> attrs = {},
               std::source_location source = std::source_location::current()) const {
        log(level::error, message, std::move(attrs), source);
    }

private:
    std::shared_ptr<handler> target_;
};

// The process's logger: it discards everything until setProcessLogger gives it a handler. The reference stays
// valid and may be used from any thread while the logger is replaced; loggers derived from it (with,
// withGroup) keep the handler it had when they were made, so derive them after it is set.
const logger& processLogger();

// Makes the process's logger write through this logger's handler.
void setProcessLogger(logger replacement);

}  // namespace quorvane
