/*
 * Errors with shared, immutable identity and causes, and a quoting of text that escapes what would
 * not print.
 */
#include "app/error.h"

namespace tallowmere {

error error::sentinel(std::string text) {
    error made(std::move(text));
    // A fresh allocation gives each sentinel a distinct identity: copies of one sentinel match
    // each other, but two sentinels with the same text do not.
    made.identity_ = std::make_shared<const int>(0);
    return made;
}

error error::wrapping(std::string text, std::vector<error> causes) {
    error made(std::move(text));
    made.causes_ = std::make_shared<const std::vector<error>>(std::move(causes));
    return made;
}

bool error::is(const error& target) const {
    // A target without an identity, one not made by sentinel, never matches anything.
    if (!target.identity_) return false;
    if (identity_ == target.identity_) return true;
    if (!causes_) return false;
    // The causes are searched depth first, so a sentinel wrapped at any depth is found.
    for (const error& cause : *causes_) {
        if (cause.is(target)) return true;
    }
    return false;
}

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it is not one.
size_t utf8Length(std::string_view text) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a continuation byte or 0xF8 and above gives 0.
    size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Leads 0xC0 and 0xC1 would only encode code points below 0x80 and are refused as overlong.
    if (length == 2 && lead < 0xC2) return 0;
    if (length == 3 && lead == 0xE0 && byte(1) < 0xA0) return 0;
    // 0xED followed by 0xA0 or more would encode a UTF-16 surrogate, which UTF-8 excludes.
    if (length == 3 && lead == 0xED && byte(1) >= 0xA0) return 0;
    // Refuses overlong four-byte forms and code points above U+10FFFF.
    if (length == 4 && (lead > 0xF4 || (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
    return length;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8Length(text.substr(i));
        if (length == 0) {
            // A byte that starts no valid sequence is shown as \x and two hex digits, so 0xFF
            // becomes \xff.
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\v': out += "\\v"; break;
            default:
                // Other control bytes and DEL are shown in hex, while printable ASCII is kept as
                // it is.
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
                else out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace tallowmere
