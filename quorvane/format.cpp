#include "quorvane/format.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace quorvane {

namespace {

// Whole units and the fraction below them, as "12.5": `scale` is the number of fractional digits.
std::string withFraction(std::uint64_t count, int scale) {
    std::uint64_t divisor = 1;
    for (int i = 0; i < scale; ++i) divisor *= 10;
    std::string text = std::to_string(count / divisor);
    std::string fraction = fmt::format("{:0{}d}", count % divisor, scale);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

// The decimal exponent of a scientific form such as "1.5e+06".
int exponentOf(std::string_view scientific) {
    size_t at = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + at + (scientific[at + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    return exponent;
}

// A UTF-8 sequence at the start of a text: its code point and length, or length 0 when it is not valid.
struct decoded {
    char32_t code = 0;
    size_t length = 0;
};

decoded decodeUtf8(std::string_view text) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) return {};
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        code = code << 6 | (byte(i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

// Controls, spaces other than the ASCII space, and invisible format characters do not print.
bool prints(char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD) return false;
    if (code == 0x1680 || code == 0x3000 || code == 0xFEFF) return false;
    if (code >= 0x2000 && code <= 0x200F) return false;
    if (code >= 0x2028 && code <= 0x202F) return false;
    if (code >= 0x205F && code <= 0x2064) return false;
    return true;
}

void appendEscapedAscii(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
    }
    if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
}

}  // namespace

std::string formatFloat(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    auto scientific = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    std::string_view shortest(buffer, scientific.ptr - buffer);
    int exponent = number == 0 ? 0 : exponentOf(shortest);
    if (exponent < -4 || exponent >= 6) return std::string(shortest);
    auto fixed = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    return std::string(buffer, fixed.ptr - buffer);
}

std::string formatDuration(std::chrono::nanoseconds length) {
    std::int64_t count = length.count();
    bool negative = count < 0;
    // Negating through unsigned keeps the most negative count exact.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string sign = negative ? "-" : "";
    if (magnitude == 0) return "0s";
    if (magnitude < 1000) return sign + std::to_string(magnitude) + "ns";
    if (magnitude < 1000000) return sign + withFraction(magnitude, 3) + "µs";
    if (magnitude < 1000000000) return sign + withFraction(magnitude, 6) + "ms";
    std::string text = withFraction(magnitude % 60000000000, 9) + "s";
    std::uint64_t minutes = magnitude / 60000000000;
    if (minutes == 0) return sign + text;
    text = std::to_string(minutes % 60) + "m" + text;
    if (minutes < 60) return sign + text;
    return sign + std::to_string(minutes / 60) + "h" + text;
}

std::string formatTime(std::chrono::system_clock::time_point when, int digits, bool trim) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    auto below = std::chrono::duration_cast<std::chrono::nanoseconds>(when - seconds).count();
    std::time_t whole = seconds.time_since_epoch().count();
    std::tm local{};
    localtime_r(&whole, &local);
    std::string text = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string fraction = fmt::format("{:09d}", below).substr(0, std::clamp(digits, 0, 9));
    if (trim) {
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    if (!fraction.empty()) text += "." + fraction;
    long offset = local.tm_gmtoff;
    if (offset == 0) return text + "Z";
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    return text + fmt::format("{}{:02d}:{:02d}", sign, offset / 3600, offset % 3600 / 60);
}

bool needsQuoting(std::string_view text) {
    if (text.empty()) return true;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == ' ' || c == '=' || c == '"' || c < 0x20 || c == 0x7F) return true;
            ++i;
            continue;
        }
        decoded next = decodeUtf8(text.substr(i));
        if (next.length == 0 || !prints(next.code)) return true;
        i += next.length;
    }
    return false;
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            appendEscapedAscii(out, c);
            ++i;
            continue;
        }
        decoded next = decodeUtf8(text.substr(i));
        if (next.length == 0) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        if (prints(next.code)) out.append(text.substr(i, next.length));
        else if (next.code > 0xFFFF) out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(next.code));
        else out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(next.code));
        i += next.length;
    }
    out += '"';
}

void appendMaybeQuoted(std::string& out, std::string_view text) {
    if (needsQuoting(text)) appendQuoted(out, text);
    else out += text;
}

}  // namespace quorvane
