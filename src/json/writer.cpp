/*
 * Writes JSON texts and numbers for writer's appending methods. text copies runs of bytes needing
 * no escape in one append and stops only at quotes, backslashes, control characters, the
 * characters < > & and bytes from 0x80, which it checks as UTF-8. number(double) turns the
 * shortest scientific form from to_chars into plain decimal through placeDigits, keeping the
 * exponent only for very small or very large magnitudes.
 */
#include "json/writer.h"

#include "core/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tallowmere::json {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(code >> shift) & 0xF];
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80; }

// Appends the number whose digits are `digits` (d1 d2 ... standing for d1.d2... times ten to `exponent`) in
// plain decimal form.
void placeDigits(std::string& out, std::string_view digits, int exponent) {
    // Example: digits 125 give 0.00125 with exponent -3, 12.5 with exponent 1 and 12500 with
    // exponent 4; whole counts the digits before the point.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return;
    }
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
}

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
    // 24 bytes hold the 20 digits of the largest 64-bit value plus a sign.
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
    // The shortest digits that read back, as d.ddde±x. The fixed form of to_chars would spell out every
    // digit of the binary value from 2^53 up, so plain numbers are placed by hand from these digits.
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view written(buffer, static_cast<size_t>(end - buffer));
    size_t e = written.find('e');
    int exponent = 0;
    // The exponent is parsed from just after the e, stepping over a + sign that from_chars does
    // not accept.
    std::from_chars(written.data() + e + (written[e + 1] == '+' ? 2 : 1), end, exponent);
    double magnitude = std::fabs(value);
    // Zero takes the plain path and prints as 0.
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        // Exponents are written without a leading zero: 1e-07 becomes 1e-7.
        out_.append(written.substr(0, e + 2));
        out_ += std::to_string(std::abs(exponent));
        return;
    }
    if (written.front() == '-') {
        out_ += '-';
        written.remove_prefix(1);
        --e;
    }
    // Example: 1234.5 comes out as 1.2345e+03, giving digits 12345 and exponent 3, which
    // placeDigits turns into 1234.5.
    std::string digits;
    for (char c : written.substr(0, e)) {
        if (c != '.') digits += c;
    }
    placeDigits(out_, digits, exponent);
}

}  // namespace tallowmere::json
