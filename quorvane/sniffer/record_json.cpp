/*
 * Turns a log record into the single JSON object the log table takes, and flattens grouped
 * attributes into dotted keys for handlers to keep. recordToJSON puts the handler's kept
 * attributes first and the record's own flattened attributes after them, all as views in one
 * flatList. It then writes ts, level, log, attrs and scope in that order. The views point into
 * `kept`, the record and a local list of built keys, so the list must not outlive the call.
 * appendAttrs and lastScope read the same list: attrs skips every "scope" entry and keeps only a
 * key's last occurrence, while scope takes the last "scope" value.
 */
#include "quorvane/sniffer/record_json.h"

#include "quorvane/sniffer/json.h"

#include <array>
#include <charconv>

namespace quorvane::sniffer {

namespace {

// One attribute of a record's list: its full key and its value, both owned elsewhere.
struct flatRef {
    std::string_view key;
    const value* val = nullptr;
};

// The record's attribute list; the common case of up to 16 attributes needs no allocation.
class flatList {
public:
    // Items go into the fixed array until it holds 16. The 17th push copies all 16 into spill_,
    // and every later push goes there too; once spill_ is non-empty the array is no longer read.
    void push(flatRef item) {
        if (spill_.empty() && size_ < inline_.size()) {
            inline_[size_++] = item;
            return;
        }
        if (spill_.empty()) spill_.assign(inline_.begin(), inline_.end());
        spill_.push_back(item);
    }

    // Whichever store is live: spill_ once it has taken over, otherwise only the first size_ slots
    // of the array.
    std::span<const flatRef> items() const {
        if (!spill_.empty()) return spill_;
        return std::span<const flatRef>(inline_.data(), size_);
    }

private:
    std::array<flatRef, 16> inline_{};
    size_t size_ = 0;
    std::vector<flatRef> spill_;
};

// Whether a later attribute has the same key: only the last of a key is written.
bool repeatedLater(std::span<const flatRef> items, size_t at) {
    // Compares against every later item, so the cost grows with the square of the count. For keys
    // a, b, a, index 0 returns true and is skipped, so a is written once with its later value.
    for (size_t later = at + 1; later < items.size(); ++later) {
        if (items[later].key == items[at].key) return true;
    }
    return false;
}

void appendSource(std::string& out, const std::source_location& source) {
    std::string_view file = source.file_name();
    if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    char line[16];
    // A 32-bit line number has at most 10 digits, so 16 characters always hold it.
    auto written = std::to_chars(line, line + sizeof line, source.line());
    out += "\"source\":\"";
    appendJSONEscaped(out, file);
    out += ':';
    out.append(line, written.ptr);
    out += '"';
}

void appendAttrs(std::string& out, const record& r, std::span<const flatRef> items) {
    out += '{';
    bool first = true;
    bool namedSource = false;
    // An attribute named source anywhere in the list suppresses the generated one, so the key
    // never appears twice.
    for (const flatRef& item : items) namedSource = namedSource || item.key == "source";
    // A line of 0 is taken as a record with no known caller.
    if (r.source.line() != 0 && !namedSource) {
        appendSource(out, r.source);
        first = false;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // Every "scope" entry is left out here, not only the last; the scope member below gets the
        // value instead.
        if (items[i].key == "scope" || repeatedLater(items, i)) continue;
        if (!first) out += ',';
        first = false;
        appendJSONString(out, items[i].key);
        out += ':';
        appendJSONValue(out, *items[i].val);
    }
    out += '}';
}

// The named levels without building a text; others by their name.
void appendLevel(std::string& out, level lvl) {
    // The five named levels are written as fixed literals with no escaping. Any other value falls
    // through to levelName, escaped as a JSON string.
    switch (lvl) {
        case level::dump: out += "\"DUMP\""; return;
        case level::debug: out += "\"DEBUG\""; return;
        case level::info: out += "\"INFO\""; return;
        case level::warn: out += "\"WARN\""; return;
        case level::error: out += "\"ERROR\""; return;
    }
    appendJSONString(out, levelName(lvl));
}

const value* lastScope(std::span<const flatRef> items) {
    // Walks backward, so the last scope attribute wins, matching the last-occurrence rule of
    // attrs.
    for (size_t i = items.size(); i-- > 0;) {
        if (items[i].key == "scope") return items[i].val;
    }
    return nullptr;
}

}  // namespace

std::string fullKey(std::string_view path, std::string_view key) {
    // Path "a.b" with key "c" gives "a.b.c"; an empty path returns the key unchanged.
    if (path.empty()) return std::string(key);
    std::string joined;
    joined.reserve(path.size() + 1 + key.size());
    joined.append(path);
    joined += '.';
    joined.append(key);
    return joined;
}

std::vector<attr> flattened(std::string_view path, std::span<const attr> attrs) {
    std::vector<attr> flat;
    // Owns the keys built for nested attributes; each one is copied into its attr before this list
    // goes out of scope.
    std::forward_list<std::string> keys;
    for (const attr& a : attrs) {
        appendFlattened(path, a, keys, [&](std::string_view key, const value& v) {
            flat.push_back(attr{std::string(key), v});
        });
    }
    return flat;
}

void recordToJSON(std::string& out, const record& r, std::span<const attr> kept, std::string_view path) {
    flatList items;
    // Kept attributes come first, so a record attribute with the same key comes later and is the
    // one written.
    for (const attr& a : kept) items.push({a.key, &a.val});
    // Holds the built keys that the views in items point at; it must live until the JSON below is
    // written.
    std::forward_list<std::string> keys;
    for (const attr& a : r.attrs) {
        appendFlattened(path, a, keys, [&](std::string_view key, const value& v) { items.push({key, &v}); });
    }
    out += "{\"ts\":\"";
    appendRecordTime(out, r.time);
    out += "\",\"level\":";
    appendLevel(out, r.lvl);
    out += ",\"log\":";
    appendJSONString(out, r.message);
    out += ",\"attrs\":";
    appendAttrs(out, r, items.items());
    out += ",\"scope\":";
    const value* scope = lastScope(items.items());
    // No scope attribute gives an empty string. A text scope is written as its text, and any other
    // kind goes through plainText.
    if (!scope) out += "\"\"";
    else if (scope->kind() == valueKind::text) appendJSONString(out, scope->asText());
    else appendJSONString(out, plainText(*scope));
    out += '}';
}

}  // namespace quorvane::sniffer
