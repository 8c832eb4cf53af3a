// A log record as the one-line JSON object the log table takes: ts, level, log, attrs, scope.
#pragma once

#include "quorvane/slog.h"

#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::sniffer {

// The full key of an attribute under a group path ("a.b"): path.key, or the key alone without a path.
std::string fullKey(std::string_view path, std::string_view key);

// Calls emit(key, value) for the attribute under `path`; a group is not an object but its members, each
// flattened in turn under the group's full key (a group without a key puts them in its place, an empty group
// adds nothing). Keys made here are kept in `keys`, whose elements never move, so the views emit gets stay
// valid as long as `keys` does.
template <class Emit>
void appendFlattened(std::string_view path, const attr& a, std::forward_list<std::string>& keys, Emit&& emit) {
    if (a.val.kind() == valueKind::group) {
        std::string_view inner = path;
        if (!a.key.empty()) inner = keys.emplace_front(fullKey(path, a.key));
        for (const attr& member : a.val.asGroup()) appendFlattened(inner, member, keys, emit);
        return;
    }
    if (a.key.empty() && a.val.kind() == valueKind::text && a.val.asText().empty()) return;
    std::string_view key = path.empty() ? std::string_view(a.key) : keys.emplace_front(fullKey(path, a.key));
    emit(key, a.val);
}

// The attributes flattened under `path`, each with its full key, for a handler to keep.
std::vector<attr> flattened(std::string_view path, std::span<const attr> attrs);

// Appends the record's JSON object (without a newline). `kept` are the handler's attributes, already
// flattened; the record's own attributes are flattened under `path`, the handler's open groups. attrs holds
// "source" (file base name and line) first when the record knows its caller and no attribute is named
// source, then the attributes in order, each key only at its last occurrence, "scope" taken out to the
// record's scope member.
void recordToJSON(std::string& out, const record& r, std::span<const attr> kept, std::string_view path);

}  // namespace quorvane::sniffer
