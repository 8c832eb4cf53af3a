#include "json/writer.h"

#include "core/utf8.h"

#include <charconv>
#include <cmath>

namespace tallowmere::json {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(code >> shift) & 0xF];
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80; }

}  // namespace

void writer::text(std::string_view value) {
    out_ += '"';
    size_t start = 0;  // first byte not yet copied
    size_t i = 0;
    while (i < value.size()) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (!needsEscape(c)) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            size_t length = utf8Length(value, i);
            bool separator = length == 3 && c == 0xE2 && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                             (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xA8;
            if (length != 0 && !separator) {
                i += length;
                continue;
            }
            out_.append(value, start, i - start);
            if (separator) appendEscape(out_, 0x2028 + (static_cast<unsigned char>(value[i + 2]) & 1));
            else appendEscape(out_, 0xFFFD);
            i += length != 0 ? length : 1;
            start = i;
            continue;
        }
        out_.append(value, start, i - start);
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default: appendEscape(out_, c);
        }
        start = ++i;
    }
    out_.append(value, start, value.size() - start);
    out_ += '"';
}

void writer::number(std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void writer::number(std::int64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void writer::number(double value) {
    if (!std::isfinite(value)) {
        null();
        return;
    }
    double magnitude = std::fabs(value);
    bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    char digits[64];
    auto end = std::to_chars(digits, digits + sizeof digits, value,
                             exponent ? std::chars_format::scientific : std::chars_format::fixed)
                   .ptr;
    std::string_view written(digits, static_cast<size_t>(end - digits));
    // Exponents are written without a leading zero: 1e-07 becomes 1e-7.
    size_t e = written.find('e');
    if (e != std::string_view::npos && written.size() - e == 4 && written[e + 2] == '0') {
        out_.append(written.substr(0, e + 2));
        out_ += written[e + 3];
        return;
    }
    out_.append(written);
}

}  // namespace tallowmere::json
