/*
 * Writes the pieces of shipped JSON records: escaped strings, values by kind, and a hand-built
 * local timestamp. appendJSONValue handles every kind, and plainText reuses it for the kinds whose
 * JSON form carries no quotes.
 */
#include "quorvane/sniffer/json.h"

#include "quorvane/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace quorvane::sniffer {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
    }
    char escaped[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]};
    out.append(escaped, sizeof escaped);
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

template <class Number>
void appendDigits(std::string& out, Number number) {
    char buffer[24];
    // 24 bytes hold any 64-bit integer in decimal, sign included (at most 20 characters).
    auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, written.ptr);
}

// Writes `number` as exactly `width` decimal digits ending just before `end`.
void putDigits(char* end, long number, int width) {
    // Fills right to left, so smaller numbers get leading zeros: 7 at width 2 gives "07".
    for (int i = 0; i < width; ++i) {
        *--end = static_cast<char>('0' + number % 10);
        number /= 10;
    }
}

}  // namespace

void appendRecordTime(std::string& out, std::chrono::system_clock::time_point when) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    // Flooring, not truncating, keeps the fraction non-negative for times before the epoch, so
    // micros stays within 0..999999.
    long micros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(when - seconds).count());
    std::time_t whole = seconds.time_since_epoch().count();
    std::tm local{};
    localtime_r(&whole, &local);
    // The template already holds the separators; each putDigits end points just past its field, as
    // text + 4 ends the year before the first '-'.
    char text[] = "0000-00-00T00:00:00.000000+00:00";
    putDigits(text + 4, local.tm_year + 1900, 4);
    putDigits(text + 7, local.tm_mon + 1, 2);
    putDigits(text + 10, local.tm_mday, 2);
    putDigits(text + 13, local.tm_hour, 2);
    putDigits(text + 16, local.tm_min, 2);
    putDigits(text + 19, local.tm_sec, 2);
    putDigits(text + 26, micros, 6);
    long offset = local.tm_gmtoff;
    if (offset == 0) {
        // A zero offset puts Z over the offset's first character and cuts the text to 27
        // characters.
        text[26] = 'Z';
        out.append(text, 27);
        return;
    }
    text[26] = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    // An offset of -5400 seconds becomes "-01:30": 5400/3600 is 1 hour and 5400%3600/60 is 30
    // minutes.
    putDigits(text + 29, offset / 3600, 2);
    putDigits(text + 32, offset % 3600 / 60, 2);
    // sizeof counts the closing null, hence the minus one.
    out.append(text, sizeof text - 1);
}

void appendJSONEscaped(std::string& out, std::string_view text) {
    // Runs of plain bytes are copied whole; most texts have no byte to escape at all.
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!needsEscape(c)) continue;
        // Copies the plain bytes before the escaped one; the append after the loop copies the
        // tail, or the whole text when nothing needed escaping.
        out.append(text.data() + plainFrom, i - plainFrom);
        appendEscaped(out, c);
        plainFrom = i + 1;
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
}

void appendJSONString(std::string& out, std::string_view text) {
    out += '"';
    appendJSONEscaped(out, text);
    out += '"';
}

void appendJSONValue(std::string& out, const value& v) {
    switch (v.kind()) {
        case valueKind::text: appendJSONString(out, v.asText()); return;
        case valueKind::int64: appendDigits(out, v.asInt64()); return;
        case valueKind::uint64: appendDigits(out, v.asUint64()); return;
        case valueKind::float64: {
            // JSON has no number for NaN or the infinities: they travel as the console writes them.
            double number = v.asFloat64();
            if (std::isfinite(number)) out += formatFloat(number);
            else appendJSONString(out, formatFloat(number));
            return;
        }
        case valueKind::boolean: out += v.asBool() ? "true" : "false"; return;
        case valueKind::duration: appendDigits(out, v.asDuration().count()); return;
        case valueKind::time: appendJSONString(out, formatTime(v.asTime(), 9, true)); return;
        case valueKind::failure: appendJSONString(out, v.asFailure().text); return;
        case valueKind::any: appendJSONString(out, v.asAny().text()); return;
        case valueKind::group: return;
    }
}

std::string plainText(const value& v) {
    switch (v.kind()) {
        case valueKind::text: return v.asText();
        case valueKind::failure: return v.asFailure().text;
        case valueKind::float64: return formatFloat(v.asFloat64());
        case valueKind::time: return formatTime(v.asTime(), 9, true);
        case valueKind::any: return v.asAny().text();
        default: break;
    }
    // Integers, booleans and durations fall through to their JSON digits or words, which have no
    // quotes to strip; a group gives an empty text.
    std::string digits;
    appendJSONValue(digits, v);
    return digits;
}

}  // namespace quorvane::sniffer
