#include "json/binding.h"

#include "core/utf8.h"
#include "json/scanner.h"

#include <limits>
#include <optional>

namespace tallowmere::json {

namespace {

// Where `text` stops being one JSON value, in the scanner's words with the offset; none when it is one.
std::optional<std::string> jsonFault(std::string_view text) {
    scanner s{text.data(), text.data(), text.data() + text.size(), true, {}};
    skipSpace(s);
    if (s.p >= s.end) return "no value";
    step read = skipValue(s);
    if (read == step::more) return "unexpected end of the text";
    if (read == step::done) {
        skipSpace(s);
        if (s.p < s.end) read = s.unexpected();
    }
    if (read != step::done) return s.problem;
    // The scanner reads bytes that are not UTF-8 as U+FFFD; the reader refuses them.
    for (size_t at = 0; at < text.size();) {
        size_t length = utf8Length(text, at);
        if (length == 0) return fmt::format("bytes that are not UTF-8 at offset {}", at);
        at += length;
    }
    return std::nullopt;
}

// Why the reader refused a text that is JSON, as a lower-case phrase.
std::string refusal(simdjson::error_code code) {
    switch (code) {
        case simdjson::NUMBER_ERROR: return "a number out of range";
        case simdjson::DEPTH_ERROR: return fmt::format("nesting deeper than {} levels", simdjson::DEFAULT_MAX_DEPTH);
        case simdjson::CAPACITY: return "a text too large to read";
        case simdjson::MEMALLOC: return "out of memory";
        default: return fmt::format("refused by the reader (code {})", static_cast<int>(code));
    }
}

// Whether a whole number's digits (after an optional minus) are beyond a 64-bit integer.
bool beyond64Bits(std::string_view integer) {
    bool negative = integer.front() == '-';
    std::string_view digits = negative ? integer.substr(1) : integer;
    std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit;
}

// The end of the number at `at` (sign, digits, fraction, exponent), and whether it is a whole number.
size_t numberEnd(std::string_view text, size_t at, bool& whole) {
    auto digits = [&] {
        while (at < text.size() && isDigit(text[at])) ++at;
    };
    if (text[at] == '-') ++at;
    digits();
    whole = true;
    if (at < text.size() && text[at] == '.') {
        whole = false;
        ++at;
        digits();
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        whole = false;
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        digits();
    }
    return at;
}

// `text`, which is JSON, with a fraction given to every whole number beyond 64 bits.
std::string widenIntegers(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == '"') {
            size_t end = at + 1;
            while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            out.append(text.substr(at, end + 1 - at));
            at = end + 1;
        } else if (c == '-' || isDigit(c)) {
            bool whole = false;
            size_t end = numberEnd(text, at, whole);
            out.append(text.substr(at, end - at));
            if (whole && beyond64Bits(text.substr(at, end - at))) out += ".0";
            at = end;
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

}  // namespace

std::string_view kindOf(element value) {
    switch (value.type()) {
        case simdjson::dom::element_type::ARRAY: return "a list";
        case simdjson::dom::element_type::OBJECT: return "an object";
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::DOUBLE: return "a number";
        case simdjson::dom::element_type::STRING: return "a text";
        case simdjson::dom::element_type::BOOL: return "a yes/no";
        case simdjson::dom::element_type::NULL_VALUE: return "null";
    }
    return "a value";
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

error mismatch(const std::string& path, std::string_view what, element found) {
    std::string text = fmt::format("expected {}, found {}", what, kindOf(found));
    if (found.is_number()) text += " " + simdjson::to_string(found);
    return error(path.empty() ? text : path + ": " + text);
}

expected<void> read(element value, std::string& into, const std::string& path) {
    if (value.is_null()) return {};
    std::string_view text;
    if (value.get_string().get(text)) return std::unexpected(mismatch(path, "a text", value));
    into.assign(text);
    return {};
}

expected<void> read(element value, bool& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_bool().get(into)) return std::unexpected(mismatch(path, "a yes/no (true or false)", value));
    return {};
}

expected<void> read(element value, std::uint64_t& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_uint64().get(into)) return std::unexpected(mismatch(path, "a whole number from 0", value));
    return {};
}

expected<void> read(element value, std::int64_t& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_int64().get(into)) return std::unexpected(mismatch(path, "a whole number", value));
    return {};
}

expected<void> read(element value, std::uint32_t& into, const std::string& path) {
    if (value.is_null()) return {};
    std::uint64_t wide = 0;
    if (value.get_uint64().get(wide) || wide > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(mismatch(path, "a whole number from 0 to 4294967295", value));
    }
    into = static_cast<std::uint32_t>(wide);
    return {};
}

expected<void> read(element value, double& into, const std::string& path) {
    if (value.is_null()) return {};
    if (value.get_double().get(into)) return std::unexpected(mismatch(path, "a number", value));
    return {};
}

expected<void> read(element value, rawJson& into, const std::string&) {
    into.text = simdjson::to_string(value);
    return {};
}

expected<element> parse(simdjson::dom::parser& parser, std::string_view text) {
    element root;
    auto code = parser.parse(text.data(), text.size()).get(root);
    if (!code) return root;
    if (auto fault = jsonFault(text)) return fail("not JSON: " + *fault);
    // The text is JSON the reader refused: a whole number beyond 64 bits reads as a float instead.
    if (code == simdjson::NUMBER_ERROR) {
        std::string widened = widenIntegers(text);
        if (widened.size() != text.size() && !parser.parse(widened).get(root)) return root;
    }
    return fail("not JSON: " + refusal(code));
}

}  // namespace tallowmere::json
