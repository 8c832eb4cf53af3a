// Scanning JSON text in a buffer that may end before the value does: each step either completes, asks for
// more bytes, or names the fault. Texts, numbers and words are read; whole values are skipped or printed.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "json/writer.h"

namespace tallowmere::json {

// Lists and objects nested deeper than this are refused rather than printed, so no input can exhaust the stack.
constexpr int deepest = 256;

// How a scan of bytes ended: with a whole value, wanting bytes beyond the buffer, at a fault, at nesting too
// deep to print, or at a value of another kind than wanted.
enum class step { done, more, bad, deep, mismatch };

// A position in a buffer of JSON text. `final` says no bytes follow the buffer; `start` is where offsets in
// faults count from.
struct scanner {
    const char* start;
    const char* p;
    const char* end;
    bool final;
    std::string problem;

    step fault(std::string why) {
        problem = std::move(why);
        return step::bad;
    }

    // The fault for the byte at p, or a wish for more bytes at the end of the buffer.
    step unexpected();
};

inline bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline void skipSpace(scanner& s) {
    while (s.p < s.end && isSpace(*s.p)) ++s.p;
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes that need no attention inside a text: not a quote, a backslash, a control character or beyond ASCII.
inline bool plainByte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x80 && c != '"' && c != '\\';
}

// The first byte at or after p that needs attention inside a text, or end.
inline const char* nextSpecial(const char* p, const char* end) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A signed comparison below 0x20 also catches every byte from 0x80 on.
        __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                       _mm_cmplt_epi8(chunk, space));
        int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
    while (p < end && plainByte(*p)) ++p;
    return p;
}

// Reads the word `word` (true, false or null) at s.p.
inline step readWord(scanner& s, std::string_view word) {
    for (char expected : word) {
        if (s.p >= s.end) return step::more;
        if (*s.p != expected) return s.unexpected();
        ++s.p;
    }
    return step::done;
}

// A thread's reusable buffer, emptied for its next use; one grown large by a huge value is let go.
std::string& scratch(std::string& buffer);

// Reads the text whose opening quote is at s.p, into `out` when given; bytes that are not UTF-8 become U+FFFD,
// and a surrogate escape without its partner reads as U+FFFD.
step readText(scanner& s, std::string* out);

// Reads the number at s.p, checking it is a JSON number, and answers its literal text.
step readNumber(scanner& s, std::string_view& literal);

// Reads one whole JSON value at s.p (after white space) without keeping it; nesting costs no stack.
step skipValue(scanner& s);

// Writes the value at s.p (after white space) as compact JSON: numbers as their literal text, texts with the
// writer's escapes, object members in ascending order of their names (of equal names the last counts).
// `depth` is the nesting the value sits at; past `deepest` the answer is step::deep.
step printValue(scanner& s, writer& out, int depth);

// What the JSON value starting with `first` is, in words ("a list", "an object", "a text", ...).
std::string_view valueKind(char first);

}  // namespace tallowmere::json
