// The key=value text formatter: one line per record, written under its own lock.
#pragma once

#include "quorvane/slog.h"
#include "quorvane/writer.h"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Writes each record as one line of key=value tokens separated by single spaces: time (with milliseconds and
// the zone offset; left out for the default time), level, msg, then the attributes in order, members of
// groups as group.key. A key or value is quoted when it needs it. Formatters derived by withAttrs and
// withGroup share the writer and the lock.
class textFormatter {
public:
    textFormatter(level minimum, std::shared_ptr<writer> out);

    bool enabled(level lvl) const { return static_cast<int>(lvl) >= static_cast<int>(minimum_); }

    // The record's line, with its newline, using `attrs` in place of the record's own attributes.
    std::string format(const record& r, const std::vector<attr>& attrs) const;
    std::string format(const record& r) const { return format(r, r.attrs); }

    // Writes the line under the lock. `then`, when given, runs under the same lock after the line was written,
    // so that what it writes stays next to the line.
    std::expected<void, failure> write(std::string_view line,
                                       const std::function<std::expected<void, failure>()>& then = {}) const;

    textFormatter withAttrs(const std::vector<attr>& attrs) const;
    textFormatter withGroup(std::string_view name) const;

private:
    void appendAttr(std::string& out, std::string_view prefix, const attr& a) const;

    level minimum_;
    std::shared_ptr<writer> out_;
    std::shared_ptr<std::mutex> lock_;
    std::string preformatted_;  // the attributes of withAttrs, each as " key=value"
    std::string prefix_;        // the open groups, each followed by "."
};

}  // namespace quorvane
