#include "core/error.h"

#include "core/utf8.h"

#include <cctype>
#include <cstring>

namespace tallowmere {

error error::sentinel(std::string text) {
    error made(std::move(text));
    made.identity_ = std::make_shared<const int>(0);
    return made;
}

error error::wrapping(std::string text, std::vector<error> causes) {
    error made(std::move(text));
    made.causes_ = std::make_shared<const std::vector<error>>(std::move(causes));
    return made;
}

bool error::is(const error& target) const {
    if (!target.identity_) return false;
    if (identity_ == target.identity_) return true;
    if (!causes_) return false;
    for (const error& cause : *causes_) {
        if (cause.is(target)) return true;
    }
    return false;
}

const error& cancelledByNewerAsk() {
    static const error cancelled = error::sentinel("cancelled by a newer ask");
    return cancelled;
}

std::string systemText(int code) {
    std::string text = std::strerror(code);
    // "I/O error" keeps its capitals; "Is a directory" becomes "is a directory".
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8Length(text, i);
        if (length == 0) {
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
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
                else out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace tallowmere
