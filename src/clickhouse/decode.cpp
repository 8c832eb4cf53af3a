#include "clickhouse/decode.h"

#include "app/utf8.h"
#include "json/writer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cctype>

namespace tallowmere {

namespace {

// Lists and objects nested deeper than this are refused rather than printed, so no answer can exhaust the stack.
constexpr int deepest = 256;

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// A thread's reusable buffer, emptied for its next use; one grown large by a huge value is let go.
std::string& scratch(std::string& buffer) {
    if (buffer.capacity() > (1 << 20)) std::string().swap(buffer);
    buffer.clear();
    return buffer;
}

// How a scan of bytes ended: with a whole value, wanting bytes beyond the buffer, at a fault, at nesting too
// deep to print, or at a value of another kind than wanted.
enum class step { done, more, bad, deep, mismatch };

// A position in a buffer of JSON text. `final` says no bytes follow the buffer.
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
    step unexpected() {
        if (p >= end) return step::more;
        unsigned char c = static_cast<unsigned char>(*p);
        std::string shown =
            c >= 0x20 && c < 0x7F ? fmt::format("'{}'", static_cast<char>(c)) : fmt::format("byte 0x{:02x}", c);
        return fault(fmt::format("unexpected {} at offset {}", shown, p - start));
    }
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

// Length of the UTF-8 sequence at p: 0 when it is not valid UTF-8, -1 when the buffer ends inside what may
// still become one.
int sequenceLength(const char* p, const char* end) {
    unsigned char lead = static_cast<unsigned char>(*p);
    std::ptrdiff_t claimed = lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
    if (end - p >= claimed) return static_cast<int>(utf8Length(std::string_view(p, static_cast<size_t>(claimed)), 0));
    for (const char* next = p + 1; next < end; ++next) {
        if ((static_cast<unsigned char>(*next) & 0xC0) != 0x80) return 0;
    }
    return -1;
}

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
        point = 0xFFFD;
    }
    if (out) appendCodePoint(*out, point);
    s.p = p;
    return step::done;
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

// Reads the text whose opening quote is at s.p, into `out` when given; bytes that are not UTF-8 become U+FFFD.
step readText(scanner& s, std::string* out) {
    const char* p = s.p + 1;
    const char* run = p;  // first byte not yet copied to out
    while (true) {
        p = nextSpecial(p, s.end);
        if (p >= s.end) return step::more;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            if (out) out->append(run, p);
            s.p = p + 1;
            return step::done;
        }
        if (c == '\\') {
            if (out) out->append(run, p);
            s.p = p;
            step escaped = readEscape(s, out);
            if (escaped != step::done) return escaped;
            p = run = s.p;
            continue;
        }
        if (c < 0x20) {
            s.p = p;
            return s.fault(fmt::format("control character 0x{:02x} in a text at offset {}", c, p - s.start));
        }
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

// Reads the number at s.p, checking it is a JSON number, and answers its literal text.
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
        return p >= s.end && !s.final ? step::more : step::done;
    };
    if (*p == '-') ++p;
    if (p >= s.end) return step::more;
    if (*p == '0') {
        ++p;
        if (p >= s.end && !s.final) return step::more;
    } else if (step whole = digits(); whole != step::done) {
        return whole;
    }
    if (p < s.end && *p == '.') {
        ++p;
        if (step fraction = digits(); fraction != step::done) return fraction;
    }
    if (p < s.end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < s.end && (*p == '+' || *p == '-')) ++p;
        if (step exponent = digits(); exponent != step::done) return exponent;
    }
    literal = std::string_view(s.p, static_cast<size_t>(p - s.p));
    s.p = p;
    return step::done;
}

// Reads the word `word` (true, false or null) at s.p.
step readWord(scanner& s, std::string_view word) {
    for (char expected : word) {
        if (s.p >= s.end) return step::more;
        if (*s.p != expected) return s.unexpected();
        ++s.p;
    }
    return step::done;
}

// Reads a scalar value at s.p without keeping it.
step skipScalar(scanner& s) {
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

// Reads one whole JSON value at s.p (after white space) without keeping it; nesting costs no stack.
step skipValue(scanner& s) {
    std::string closers;  // the closing bracket of each open list or object
    while (true) {
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        char c = *s.p;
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

step printValue(scanner& s, json::writer& out, int depth);

// Writes the list at s.p as compact JSON.
step printList(scanner& s, json::writer& out, int depth) {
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
    for (size_t i = 1; i < members.size() && ordered; ++i) ordered = nameOf(members[i - 1]) < nameOf(members[i]);
    if (ordered) return;
    std::stable_sort(members.begin(), members.end(),
                     [&](const member& a, const member& b) { return nameOf(a) < nameOf(b); });
    std::string printed = out.substr(from);
    out.resize(from);
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && nameOf(members[i + 1]) == nameOf(members[i])) continue;
        if (!first) out += ',';
        first = false;
        out.append(printed, members[i].textAt - from, members[i].textLength);
    }
}

// Writes the object at s.p as compact JSON with its members in ascending order of their names.
step printObject(scanner& s, json::writer& out, int depth) {
    ++s.p;
    out.open('{');
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p == '}') {
        ++s.p;
        out.close('}');
        return step::done;
    }
    std::string& text = out.buffer();
    size_t from = text.size();
    std::string names;
    std::vector<member> members;
    while (true) {
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p != '"') return s.unexpected();
        size_t nameAt = names.size();
        if (step read = readText(s, &names); read != step::done) return read;
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p != ':') return s.unexpected();
        ++s.p;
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
    orderMembers(text, from, names, members);
    out.close('}');
    return step::done;
}

// Writes the value at s.p (after white space) as compact JSON: numbers as their literal text, texts with the
// writer's escapes.
step printValue(scanner& s, json::writer& out, int depth) {
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (depth > deepest) return step::deep;
    switch (*s.p) {
        case '[': return printList(s, out, depth);
        case '{': return printObject(s, out, depth);
        case '"': {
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
            out.raw(literal);
            return step::done;
        }
    }
}

// Reads the text at s.p as a cell.
step readTextCell(scanner& s, cell& into) {
    // Most texts hold nothing to decode: take them as they are, in one allocation.
    const char* first = s.p + 1;
    const char* special = nextSpecial(first, s.end);
    if (special < s.end && *special == '"') {
        into.emplace(first, special);
        s.p = special + 1;
        return step::done;
    }
    thread_local std::string kept;
    std::string& decoded = scratch(kept);
    if (step read = readText(s, &decoded); read != step::done) return read;
    into.emplace(decoded);
    return step::done;
}

// Prints the list or object at s.p as a cell of compact JSON.
step printCell(scanner& s, cell& into) {
    thread_local json::writer out;
    scratch(out.buffer());
    if (step printed = printValue(s, out, 1); printed != step::done) return printed;
    into.emplace(out.buffer());
    return step::done;
}

// Reads the value at s.p (after white space) as a printed cell.
step readCell(scanner& s, cell& into) {
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    switch (*s.p) {
        case 'n': into.reset(); return readWord(s, "null");
        case 't': into = "true"; return readWord(s, "true");
        case 'f': into = "false"; return readWord(s, "false");
        case '"': return readTextCell(s, into);
        case '[':
        case '{': return printCell(s, into);
        default: {
            if (*s.p != '-' && !isDigit(*s.p)) return s.unexpected();
            std::string_view literal;
            if (step read = readNumber(s, literal); read != step::done) return read;
            into.emplace(literal);
            return step::done;
        }
    }
}

// Reads the list at s.p as a row of cells; a refused value leaves its cell last in `into`.
step readRow(scanner& s, std::vector<cell>& into) {
    ++s.p;
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p == ']') {
        ++s.p;
        return step::done;
    }
    while (true) {
        into.emplace_back();
        if (step value = readCell(s, into.back()); value != step::done) return value;
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p == ']') break;
        if (*s.p != ',') return s.unexpected();
        ++s.p;
    }
    ++s.p;
    return step::done;
}

// Reads the list of texts at s.p.
step readTexts(scanner& s, std::vector<std::string>& into) {
    if (*s.p != '[') return step::mismatch;
    ++s.p;
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p == ']') {
        ++s.p;
        return step::done;
    }
    while (true) {
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p != '"') return step::mismatch;
        into.emplace_back();
        if (step read = readText(s, &into.back()); read != step::done) return read;
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p == ']') break;
        if (*s.p != ',') return s.unexpected();
        ++s.p;
    }
    ++s.p;
    return step::done;
}

// What the JSON value starting with `first` is, in words.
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

}  // namespace

// ---- answerReader ----

expected<void> answerReader::fill(size_t wanted) {
    if (at_ > 0) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    while (!ended_ && buffer_.size() < wanted) {
        auto got = source_.read(buffer_);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) ended_ = true;
    }
    return {};
}

expected<bool> answerReader::another() {
    while (true) {
        while (at_ < buffer_.size() && isSpace(buffer_[at_])) ++at_;
        if (at_ < buffer_.size()) return true;
        if (ended_) return false;
        auto filled = fill(1);
        if (!filled) return std::unexpected(filled.error());
    }
}

template <class Attempt>
std::expected<void, answerReader::refusal> answerReader::pull(Attempt&& attempt) {
    size_t wanted = 0;
    while (true) {
        size_t unread = buffer_.size() - at_;
        if (unread < wanted || unread == 0) {
            auto filled = fill(std::max<size_t>(wanted, 1));
            if (!filled) return std::unexpected(refusal{stage::reading, filled.error()});
            unread = buffer_.size() - at_;
            if (unread == 0) return std::unexpected(refusal{stage::reading, error("unexpected end of the answer")});
        }
        const char* begin = buffer_.data() + at_;
        scanner s{begin, begin, buffer_.data() + buffer_.size(), ended_, {}};
        auto outcome = attempt(s);
        if (!outcome) return std::unexpected(outcome.error());
        if (*outcome == step::done) {
            at_ += static_cast<size_t>(s.p - begin);
            return {};
        }
        if (ended_) return std::unexpected(refusal{stage::reading, error("unexpected end of the answer")});
        // Ask for twice what is there, so a value larger than any one piece costs linear time in all.
        wanted = std::max(unread * 2, unread + 1);
    }
}

expected<std::vector<std::string>> answerReader::texts() {
    std::vector<std::string> texts;
    auto pulled = pull([&](scanner& s) -> std::expected<step, refusal> {
        texts.clear();
        const char* begin = s.p;
        step read = readTexts(s, texts);
        if (read == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        if (read != step::mismatch) return read;
        // Not a list of texts: say what it is, once it is known to be whole JSON.
        s.p = begin;
        step whole = skipValue(s);
        if (whole == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        if (whole == step::more) return whole;
        std::string found = *begin == '[' ? "a list holding other values" : std::string(valueKind(*begin));
        return std::unexpected(refusal{stage::decoding, error("expected a list of texts, found " + found)});
    });
    if (!pulled) return std::unexpected(pulled.error().cause);
    return texts;
}

expected<void> answerReader::row(decodedRow& into) {
    int column = 0;
    auto pulled = pull([&](scanner& s) -> std::expected<step, refusal> {
        into.cells.clear();
        const char* begin = s.p;
        step read = *begin == '[' ? readRow(s, into.cells) : step::mismatch;
        if (read == step::more || read == step::done) {
            if (read == step::done) into.raw.assign(begin, s.p);
            return read;
        }
        if (read == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        // A row that is not a list, or too deep to print: a fault in reading it whole comes first.
        column = static_cast<int>(into.cells.size());
        s.p = begin;
        s.problem.clear();
        step whole = skipValue(s);
        if (whole == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        if (whole == step::more) return whole;
        if (*begin != '[') {
            return std::unexpected(
                refusal{stage::decoding, error(fmt::format("expected a list, found {}", valueKind(*begin)))});
        }
        return std::unexpected(refusal{stage::printing, error(fmt::format("nesting deeper than {} levels", deepest))});
    });
    if (pulled) return {};
    const refusal& why = pulled.error();
    switch (why.where) {
        case stage::reading: return std::unexpected(wrap("reading", why.cause));
        case stage::decoding: return std::unexpected(wrap("decoding", why.cause));
        case stage::printing: break;
    }
    return std::unexpected(wrap(fmt::format("printing column {}", column), why.cause));
}

// ---- decoding answers ----

expected<void> decodeHeads(answerReader& reader, cells& into) {
    auto names = reader.texts();
    if (!names) return std::unexpected(wrap("decoding the names", names.error()));
    auto follows = reader.another();
    if (!follows) return std::unexpected(wrap("decoding the types", follows.error()));
    if (!*follows) return std::unexpected(wrap("decoding the types", error("unexpected end of the answer")));
    auto types = reader.texts();
    if (!types) return std::unexpected(wrap("decoding the types", types.error()));
    if (names->size() != types->size()) {
        return fail(fmt::format("clickhouse answered {} names and {} types", names->size(), types->size()));
    }
    into.names = std::move(*names);
    into.types = std::move(*types);
    return {};
}

expected<decodedRow> decodeCells(answerReader& reader) {
    decodedRow row;
    auto read = reader.row(row);
    if (!read) return std::unexpected(read.error());
    return row;
}

std::expected<void, rowFailure> decodeRows(answerReader& reader, std::int64_t cap, cells& into) {
    decodedRow row;
    row.cells.reserve(into.names.size());
    while (true) {
        std::uint64_t number = into.rows.size() + 1;
        auto follows = reader.another();
        if (!follows) return std::unexpected(rowFailure{number, wrap("reading", follows.error())});
        if (!*follows) return {};
        if (static_cast<std::int64_t>(into.rows.size()) >= cap) {
            into.capped = true;
            return {};
        }
        auto read = reader.row(row);
        if (!read) return std::unexpected(rowFailure{number, read.error()});
        into.rows.push_back(std::move(row.cells));
        into.raw.push_back(std::move(row.raw));
        row.cells = {};
        row.cells.reserve(into.names.size());
    }
}

expected<cell> text(std::string_view json) {
    scanner s{json.data(), json.data(), json.data() + json.size(), true, {}};
    skipSpace(s);
    cell printed;
    step read = readCell(s, printed);
    if (read == step::done) {
        skipSpace(s);
        if (s.p < s.end) read = s.unexpected();
    }
    switch (read) {
        case step::done: return printed;
        case step::more: return fail("unexpected end of the value");
        case step::bad: return fail(s.problem);
        case step::deep:
        case step::mismatch: break;
    }
    return fail(fmt::format("nesting deeper than {} levels", deepest));
}

std::expected<void, rowFailure> eachValue(std::string_view body,
                                          const std::function<expected<void>(std::string_view, std::uint64_t)>& each) {
    scanner s{body.data(), body.data(), body.data() + body.size(), true, {}};
    for (std::uint64_t number = 1;; ++number) {
        skipSpace(s);
        if (s.p >= s.end) return {};
        const char* begin = s.start = s.p;
        step read = skipValue(s);
        if (read == step::more) return std::unexpected(rowFailure{number, error("unexpected end of the answer")});
        if (read != step::done) return std::unexpected(rowFailure{number, error(s.problem)});
        auto handled = each(std::string_view(begin, static_cast<size_t>(s.p - begin)), number);
        if (!handled) return std::unexpected(rowFailure{number, handled.error()});
    }
}

}  // namespace tallowmere
