/*
 * Renders records as key=value lines and writes them under a mutex shared by every formatter
 * derived from the same one. withAttrs and withGroup each return a copy of the formatter.
 * withAttrs formats its attributes once into preformatted_ under the group prefix open at that
 * time. withGroup extends prefix_ for attributes added later and for each record's own attributes.
 * format builds one line from the time, level, msg, preformatted text and record attributes. write
 * sends the line in one call and treats a short write as a failure.
 */
#include "quorvane/text_formatter.h"

#include "quorvane/format.h"

namespace quorvane {

namespace {

void appendValue(std::string& out, const value& v) {
    switch (v.kind()) {
        case valueKind::text: appendMaybeQuoted(out, v.asText()); return;
        case valueKind::int64: out += std::to_string(v.asInt64()); return;
        case valueKind::uint64: out += std::to_string(v.asUint64()); return;
        case valueKind::float64: out += formatFloat(v.asFloat64()); return;
        case valueKind::boolean: out += v.asBool() ? "true" : "false"; return;
        case valueKind::duration: out += formatDuration(v.asDuration()); return;
        case valueKind::time: out += formatTime(v.asTime(), 3); return;
        case valueKind::failure: appendMaybeQuoted(out, v.asFailure().text); return;
        case valueKind::any: appendMaybeQuoted(out, v.asAny().text()); return;
        case valueKind::group: return;  // groups are flattened before a value is written
    }
}

}  // namespace

textFormatter::textFormatter(level minimum, std::shared_ptr<writer> out)
    : minimum_(minimum), out_(std::move(out)), lock_(std::make_shared<std::mutex>()) {}

std::string textFormatter::format(const record& r, const std::vector<attr>& attrs) const {
    std::string line;
    line.reserve(128 + preformatted_.size());
    // The zero time point marks a record without a time, and the time field is then left out.
    if (r.time != std::chrono::system_clock::time_point{}) {
        line += "time=";
        line += formatTime(r.time, 3);
        line += ' ';
    }
    line += "level=";
    line += levelName(r.lvl);
    line += " msg=";
    appendMaybeQuoted(line, r.message);
    // Each preformatted attribute already carries its leading space, so the text appends directly
    // after msg.
    line += preformatted_;
    for (const attr& a : attrs) appendAttr(line, prefix_, a);
    line += '\n';
    return line;
}

std::expected<void, failure> textFormatter::write(std::string_view line,
                                                  const std::function<std::expected<void, failure>()>& then) const {
    std::lock_guard hold(*lock_);
    writeResult result = out_->write(line);
    if (result.failed) return std::unexpected(std::move(*result.failed));
    // A write that takes fewer bytes than the line is a failure, and `then` is not run.
    if (result.taken < line.size()) return std::unexpected(failure{"short write"});
    if (then) return then();
    return {};
}

textFormatter textFormatter::withAttrs(const std::vector<attr>& attrs) const {
    // The copy shares out_ and lock_ through their shared pointers, so all derived formatters
    // write under one lock.
    textFormatter derived = *this;
    // Formatted with the prefix open now; a later withGroup does not move these attributes under
    // the new group.
    for (const attr& a : attrs) appendAttr(derived.preformatted_, prefix_, a);
    return derived;
}

textFormatter textFormatter::withGroup(std::string_view name) const {
    textFormatter derived = *this;
    // An empty name adds no group; without this check the prefix would gain a stray ".".
    if (name.empty()) return derived;
    derived.prefix_ += name;
    derived.prefix_ += '.';
    return derived;
}

void textFormatter::appendAttr(std::string& out, std::string_view prefix, const attr& a) const {
    if (a.val.kind() == valueKind::group) {
        // A group's members go under its key; a group without a key puts them in its place.
        std::string inner(prefix);
        // Prefix "a." with group key "b" gives the inner prefix "a.b.", so a member c is written
        // as a.b.c.
        if (!a.key.empty()) inner += a.key + ".";
        for (const attr& member : a.val.asGroup()) appendAttr(out, inner, member);
        return;
    }
    // An attribute with no key and an empty text value is dropped entirely, including its
    // separating space.
    if (a.key.empty() && a.val.kind() == valueKind::text && a.val.asText().empty()) return;
    out += ' ';
    appendMaybeQuoted(out, std::string(prefix) + a.key);
    out += '=';
    appendValue(out, a.val);
}

}  // namespace quorvane
