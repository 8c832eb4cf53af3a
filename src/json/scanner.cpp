/*
 * Scans JSON text that may arrive in pieces: each reader works on a scanner position and answers
 * done, more when the buffer ends before it can decide, a fault with its offset, or, for printing,
 * deep. readText decodes texts through readEscape, turning invalid UTF-8 and lone surrogates into
 * U+FFFD, and readNumber checks number syntax and hands back the literal. skipValue walks any
 * value with an explicit stack of closing brackets, while printValue recurses through printList
 * and printObject to write compact JSON into a writer, up to depth deepest. printObject records
 * each member's name and printed span so that orderMembers can reorder the finished object by name
 * in place.
 */
#include "json/scanner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/utf8.h"

namespace tallowmere::json {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the UTF-8 sequence at p: 0 when it is not valid UTF-8, -1 when the buffer ends inside what may
// still become one.
int sequenceLength(const char* p, const char* end) {
    unsigned char lead = static_cast<unsigned char>(*p);
    // The lead byte claims a length: 110xxxxx claims 2 bytes, 1110xxxx 3 and 11110xxx 4, and
    // anything else claims 1, so a stray continuation byte or a byte from 0xF8 up is checked as a
    // one-byte sequence.
    std::ptrdiff_t claimed = lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
    // When all claimed bytes are present, utf8Length decides on them alone, so bytes past the
    // claim never affect the answer.
    if (end - p >= claimed) return static_cast<int>(utf8Length(std::string_view(p, static_cast<size_t>(claimed)), 0));
    // Otherwise the buffer ends inside the sequence: a non-continuation byte among the bytes
    // present already proves it invalid, while continuation bytes alone leave it open. Example: E2
    // 80 at the end gives -1, E2 41 gives 0.
    for (const char* next = p + 1; next < end; ++next) {
        if ((static_cast<unsigned char>(*next) & 0xC0) != 0x80) return 0;
    }
    return -1;
}

// Encodes a code point of at most 0x10FFFF as UTF-8, choosing the branch by encoded length.
// Example: 0xE9 takes the two-byte branch, 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
void appendCodePoint(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The four hexadecimal digits at p as a number, or -1.
int hexQuad(const char* p) {
    // Callers make sure four bytes are present; any non-hex byte fails the whole quad. Example:
    // "00e9" builds 0, 0, 14, 233.
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        int digit = isDigit(c)             ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Whether the buffer ends inside what may still become a \u escape, the partner of a high surrogate.
bool mayBePartner(const char* p, const char* end) {
    std::ptrdiff_t available = end - p;
    if (available >= 6) return false;
    static constexpr std::string_view shape = "\\u";
    for (std::ptrdiff_t i = 0; i < available; ++i) {
        char c = p[i];
        bool fits = i < 2 ? c == shape[static_cast<size_t>(i)] : std::isxdigit(static_cast<unsigned char>(c)) != 0;
        if (!fits) return false;
    }
    return true;
}

// Reads the escape at s.p (a backslash) into `out` when given. A surrogate escape without its partner reads
// as U+FFFD.
step readEscape(scanner& s, std::string* out) {
    const char* p = s.p + 1;
    // Every more answer leaves s.p on the backslash, so the escape is read again from its start
    // once bytes are added.
    if (p >= s.end) return step::more;
    char plain = 0;
    switch (*p) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        // The message gives the backslash's offset, while s.p is left on the letter after it.
        default: s.p = p; return s.fault(fmt::format("invalid escape at offset {}", p - 1 - s.start));
    }
    if (plain != 0) {
        if (out) *out += plain;
        s.p = p + 1;
        return step::done;
    }
    if (s.end - p < 5) return step::more;
    int code = hexQuad(p + 1);
    if (code < 0) return s.fault(fmt::format("invalid unicode escape at offset {}", p - 1 - s.start));
    p += 5;
    unsigned point = static_cast<unsigned>(code);
    // A high surrogate combines only with a directly following low-surrogate escape; otherwise it
    // becomes U+FFFD.
    if (code >= 0xD800 && code <= 0xDBFF) {
        if (mayBePartner(p, s.end)) return step::more;
        int low = s.end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hexQuad(p + 2) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            point = 0x10000 + ((static_cast<unsigned>(code) - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00);
            p += 6;
        } else {
            point = 0xFFFD;
        }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
        // A low surrogate with no high one before it also becomes U+FFFD.
        point = 0xFFFD;
    }
    if (out) appendCodePoint(*out, point);
    s.p = p;
    return step::done;
}

// Reads a scalar value at s.p without keeping it.
step skipScalar(scanner& s) {
    // Dispatches on the first byte as printValue does, but writes nothing.
    switch (*s.p) {
        case '"': return readText(s, nullptr);
        case 't': return readWord(s, "true");
        case 'f': return readWord(s, "false");
        case 'n': return readWord(s, "null");
        default: {
            if (*s.p != '-' && !isDigit(*s.p)) return s.unexpected();
            std::string_view literal;
            return readNumber(s, literal);
        }
    }
}

// Reads an object member's name and its colon, from the white space before the name.
step skipName(scanner& s) {
    // Leaves s.p just past the colon so the member's value comes next; skipValue calls this after
    // an opening brace or a comma inside an object.
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p != '"') return s.unexpected();
    if (step name = readText(s, nullptr); name != step::done) return name;
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p != ':') return s.unexpected();
    ++s.p;
    return step::done;
}

// Writes the list at s.p as compact JSON.
step printList(scanner& s, writer& out, int depth) {
    // Items are printed one nesting level deeper, which is how printValue's depth check bounds the
    // recursion; commas come from the writer's separate, not copied from the input.
    ++s.p;
    out.open('[');
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p == ']') {
        ++s.p;
        out.close(']');
        return step::done;
    }
    while (true) {
        if (step item = printValue(s, out, depth + 1); item != step::done) return item;
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p == ']') break;
        if (*s.p != ',') return s.unexpected();
        ++s.p;
        out.separate();
    }
    ++s.p;
    out.close(']');
    return step::done;
}

// One member of an object being printed: its decoded name (in a names buffer) and its printed text (in the
// output), both as offsets.
struct member {
    // nameAt and nameLength index the names buffer; textAt and textLength index the output and
    // cover the escaped key, its colon and the value, but not the comma after them.
    size_t nameAt;
    size_t nameLength;
    size_t textAt;
    size_t textLength;
};

// Puts the members printed at `from` in `out` in ascending order of their names; of members with the same
// name the last counts, as when the object is read into a map. Already ordered members cost no copy.
void orderMembers(std::string& out, size_t from, const std::string& names, std::vector<member>& members) {
    auto nameOf = [&](const member& one) { return std::string_view(names).substr(one.nameAt, one.nameLength); };
    bool ordered = true;
    // Strictly ascending means no two names are equal, so any duplicate sends the members down the
    // sorting path.
    for (size_t i = 1; i < members.size() && ordered; ++i) ordered = nameOf(members[i - 1]) < nameOf(members[i]);
    if (ordered) return;
    // stable_sort keeps members with equal names in input order, so the last of them ends up last
    // in its group.
    std::stable_sort(members.begin(), members.end(),
                     [&](const member& a, const member& b) { return nameOf(a) < nameOf(b); });
    // The printed members are copied out and rebuilt after the opening brace, with commas written
    // anew between the kept spans.
    std::string printed = out.substr(from);
    out.resize(from);
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
        // Skips every member followed by one of the same name. Example: members b, a, b sort to a,
        // b, b; the first b is dropped and the output holds the a member then the second b.
        if (i + 1 < members.size() && nameOf(members[i + 1]) == nameOf(members[i])) continue;
        if (!first) out += ',';
        first = false;
        out.append(printed, members[i].textAt - from, members[i].textLength);
    }
}

// Writes the object at s.p as compact JSON with its members in ascending order of their names.
step printObject(scanner& s, writer& out, int depth) {
    ++s.p;
    out.open('{');
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p == '}') {
        ++s.p;
        out.close('}');
        return step::done;
    }
    // Members are written straight into the writer's buffer, and from marks where the first
    // begins, just after the brace, so orderMembers can rework that tail when the object closes.
    std::string& text = out.buffer();
    size_t from = text.size();
    std::string names;
    std::vector<member> members;
    while (true) {
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p != '"') return s.unexpected();
        size_t nameAt = names.size();
        // Names are decoded one after another into one shared buffer, so nameAt and the buffer's
        // growth give each name's span.
        if (step read = readText(s, &names); read != step::done) return read;
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p != ':') return s.unexpected();
        ++s.p;
        // textAt is taken before the key so that the member's span includes its printed name.
        size_t textAt = text.size();
        out.key(std::string_view(names).substr(nameAt));
        if (step value = printValue(s, out, depth + 1); value != step::done) return value;
        members.push_back({nameAt, names.size() - nameAt, textAt, text.size() - textAt});
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p == '}') break;
        if (*s.p != ',') return s.unexpected();
        ++s.p;
        out.separate();
    }
    ++s.p;
    // Ordering runs before the closing brace is written, so the tail it rebuilds holds only
    // members.
    orderMembers(text, from, names, members);
    out.close('}');
    return step::done;
}

}  // namespace

step scanner::unexpected() {
    if (p >= end) return step::more;
    unsigned char c = static_cast<unsigned char>(*p);
    // Printable ASCII is shown quoted; any other byte in hex, so a tab reads as byte 0x09.
    std::string shown =
        c >= 0x20 && c < 0x7F ? fmt::format("'{}'", static_cast<char>(c)) : fmt::format("byte 0x{:02x}", c);
    return fault(fmt::format("unexpected {} at offset {}", shown, p - start));
}

std::string& scratch(std::string& buffer) {
    // A buffer grown past 1 MiB is swapped with an empty string to release its memory; a smaller
    // one keeps its capacity for reuse.
    if (buffer.capacity() > (1 << 20)) std::string().swap(buffer);
    buffer.clear();
    return buffer;
}

step readText(scanner& s, std::string* out) {
    const char* p = s.p + 1;
    const char* run = p;  // first byte not yet copied to out
    while (true) {
        // nextSpecial jumps over plain ASCII, which stays in the pending run and is copied later
        // in one append.
        p = nextSpecial(p, s.end);
        if (p >= s.end) return step::more;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            if (out) out->append(run, p);
            s.p = p + 1;
            return step::done;
        }
        if (c == '\\') {
            // The pending run is flushed before the escape appends its decoded character, keeping
            // the output in input order.
            if (out) out->append(run, p);
            s.p = p;
            step escaped = readEscape(s, out);
            if (escaped != step::done) return escaped;
            p = run = s.p;
            continue;
        }
        // Control characters may appear in a text only as escapes.
        if (c < 0x20) {
            s.p = p;
            return s.fault(fmt::format("control character 0x{:02x} in a text at offset {}", c, p - s.start));
        }
        // Only bytes from 0x80 reach here. A valid sequence stays in the run; a cut-off one waits
        // for more bytes; an invalid byte alone becomes U+FFFD and the scan resumes at the next
        // byte.
        int length = sequenceLength(p, s.end);
        if (length < 0) return step::more;
        if (length > 0) {
            p += length;
            continue;
        }
        if (out) {
            out->append(run, p);
            out->append(replacement);
        }
        run = ++p;
    }
}

step readNumber(scanner& s, std::string_view& literal) {
    const char* p = s.p;
    // One or more digits; a number that reaches the end of the buffer may go on in the next bytes.
    auto digits = [&]() -> step {
        if (p >= s.end) return step::more;
        if (!isDigit(*p)) {
            s.p = p;
            return s.unexpected();
        }
        while (p < s.end && isDigit(*p)) ++p;
        // A run of digits that reaches the buffer end counts as finished only when the buffer is
        // final.
        return p >= s.end && !s.final ? step::more : step::done;
    };
    if (*p == '-') ++p;
    if (p >= s.end) return step::more;
    // A leading zero stands alone: with 01 the literal is 0 and s.p stops on the 1 for the caller
    // to judge.
    if (*p == '0') {
        ++p;
        if (p >= s.end && !s.final) return step::more;
    } else if (step whole = digits(); whole != step::done) {
        return whole;
    }
    // Fraction and exponent are optional, but each needs at least one digit. Example: -12.5e+3
    // passes the sign, 12, .5 and e+3, and the literal covers all eight bytes.
    if (p < s.end && *p == '.') {
        ++p;
        if (step fraction = digits(); fraction != step::done) return fraction;
    }
    if (p < s.end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < s.end && (*p == '+' || *p == '-')) ++p;
        if (step exponent = digits(); exponent != step::done) return exponent;
    }
    // s.p moves only once the whole number is read, so any more answer leaves it on the number's
    // first byte.
    literal = std::string_view(s.p, static_cast<size_t>(p - s.p));
    s.p = p;
    return step::done;
}

step skipValue(scanner& s) {
    // The last character of closers is the bracket that ends the innermost open container, so
    // nesting costs string space rather than call frames.
    std::string closers;  // the closing bracket of each open list or object
    while (true) {
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        char c = *s.p;
        // An empty container closes at once and counts as a finished value; otherwise its closer
        // is pushed and, for an object, the first name and colon are read before looping back for
        // the first item's value.
        if (c == '[' || c == '{') {
            ++s.p;
            char closer = c == '[' ? ']' : '}';
            skipSpace(s);
            if (s.p >= s.end) return step::more;
            if (*s.p != closer) {
                closers += closer;
                if (closer == '}') {
                    if (step name = skipName(s); name != step::done) return name;
                }
                continue;
            }
            ++s.p;
        } else if (step scalar = skipScalar(s); scalar != step::done) {
            return scalar;
        }
        // After a value: close what ends here, or go on to the next item.
        while (true) {
            if (closers.empty()) return step::done;
            skipSpace(s);
            if (s.p >= s.end) return step::more;
            // Example: for [1,{}] the closers hold ] after 1; the comma breaks out to read {},
            // which closes at once, then ] matches and pops, and the empty stack ends the value.
            if (*s.p == closers.back()) {
                ++s.p;
                closers.pop_back();
                continue;
            }
            if (*s.p != ',') return s.unexpected();
            ++s.p;
            if (closers.back() == '}') {
                if (step name = skipName(s); name != step::done) return name;
            }
            break;
        }
    }
}

step printValue(scanner& s, writer& out, int depth) {
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    // The depth check comes after white space and before the first byte is used, so a value at
    // depth deepest still prints and one nested deeper answers deep.
    if (depth > deepest) return step::deep;
    switch (*s.p) {
        case '[': return printList(s, out, depth);
        case '{': return printObject(s, out, depth);
        case '"': {
            // The decoded text is handed to the writer before any other value is read, so reusing
            // one buffer per thread loses nothing between calls.
            thread_local std::string kept;
            std::string& decoded = scratch(kept);
            if (step read = readText(s, &decoded); read != step::done) return read;
            out.text(decoded);
            return step::done;
        }
        case 't': out.boolean(true); return readWord(s, "true");
        case 'f': out.boolean(false); return readWord(s, "false");
        case 'n': out.null(); return readWord(s, "null");
        default: {
            if (*s.p != '-' && !isDigit(*s.p)) return s.unexpected();
            std::string_view literal;
            if (step read = readNumber(s, literal); read != step::done) return read;
            // Numbers are copied as their checked literal bytes, so no digit is lost or changed.
            out.raw(literal);
            return step::done;
        }
    }
}

// Any first byte not listed is described as a number.
std::string_view valueKind(char first) {
    switch (first) {
        case '[': return "a list";
        case '{': return "an object";
        case '"': return "a text";
        case 't':
        case 'f': return "a yes/no";
        case 'n': return "null";
        default: return "a number";
    }
}

}  // namespace tallowmere::json
