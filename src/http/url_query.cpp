#include "http/url_query.h"

#include <string_view>

namespace tallowmere {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Percent-encodes `text` as an HTML form does: letters, digits and -_.~ stay, space becomes plus.
void appendFormEncoded(std::string& out, std::string_view text) {
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~';
        if (plain) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xF];
        }
    }
}

}  // namespace

std::string encodeQuery(const parameterSet& set) {
    std::string query;
    for (const auto& [name, values] : set) {
        for (const std::string& value : values) {
            if (!query.empty()) query += '&';
            appendFormEncoded(query, name);
            query += '=';
            appendFormEncoded(query, value);
        }
    }
    return query;
}

}  // namespace tallowmere
