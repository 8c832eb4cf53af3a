/*
 * Parses the input a request carries besides its head: URL query strings split on '&' and '=' and
 * then percent-decoded, multipart/form-data bodies cut at their boundary lines, and credentials
 * decoded from a Basic authorization header. multipartBoundary reads the Content-Type to tell
 * whether a body is multipart and yields the boundary that multipartParts needs. headerParameters
 * serves both of them by reading the `name=value` pairs of a header value. Parts hold views into
 * the body, so the body must outlive them, and a malformed body comes back as a BAD_ARGUMENTS
 * refusal.
 */
#include "form.h"

#include <algorithm>
#include <cctype>

namespace tallowmere::local {

namespace {

// Returns -1 for any character that is not a hex digit, so a caller can test both escape digits
// with >= 0 before combining them.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must match before any character is compared, and each byte is lower-cased as
    // unsigned char before the comparison.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The parameters after the first ';' of a header value (`type; a=1; b="x y"`), names lower-cased.
fields headerParameters(std::string_view value) {
    fields result;
    size_t at = value.find(';');
    while (at != std::string_view::npos) {
        value.remove_prefix(at + 1);
        size_t equals = value.find('=');
        size_t semicolon = value.find(';');
        // Each pass starts just after a ';'. A segment with no '=' before the next ';', or with
        // none at all, is skipped, so `type; flag; a=1` yields only a.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            at = semicolon;
            continue;
        }
        std::string name(trimmed(value.substr(0, equals)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        value.remove_prefix(equals + 1);
        size_t skip = value.find_first_not_of(" \t");
        value.remove_prefix(skip == std::string_view::npos ? value.size() : skip);
        std::string text;
        // A quoted value runs to the next unescaped '"', and a backslash keeps the following
        // character literally, so `b="x \"y\""` gives `x "y"`. An unterminated quote takes the
        // rest of the value, and any text between the closing quote and the next ';' is dropped.
        if (!value.empty() && value.front() == '"') {
            size_t i = 1;
            for (; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                text += value[i];
            }
            value.remove_prefix(std::min(i + 1, value.size()));
            at = value.find(';');
        } else {
            // An unquoted value runs to the next ';' and is trimmed, so `a = 1 ; b=2` gives a=1
            // and b=2.
            at = value.find(';');
            text = std::string(trimmed(value.substr(0, at)));
        }
        result.emplace_back(std::move(name), std::move(text));
    }
    return result;
}

failure malformed(std::string_view what) {
    return refusal(codes::badArguments, "BAD_ARGUMENTS",
                   "Malformed multipart/form-data body: " + std::string(what) + ".");
}

}  // namespace

// Only a '%' followed by two hex digits is decoded; a short or invalid escape such as a trailing
// `%4` or `%zg` is copied as it is. For example, `a+b%2C` becomes `a b,`.
std::string formDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            result += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += c;
        }
    }
    return result;
}

// The query is split on '&' before decoding, so an encoded %26 or %3D stays inside its name or
// value. Empty pairs, as in `a=1&&b=2`, are skipped, and only the first '=' separates a name from
// its value.
fields queryFields(std::string_view query) {
    fields result;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            result.emplace_back(formDecoded(pair), std::string());
        } else {
            result.emplace_back(formDecoded(pair.substr(0, equals)), formDecoded(pair.substr(equals + 1)));
        }
    }
    return result;
}

// A multipart type without a boundary parameter gives an empty string rather than nothing, so the
// caller still takes the multipart path and multipartParts refuses the body.
std::optional<std::string> multipartBoundary(std::string_view contentType) {
    std::string_view type = trimmed(contentType.substr(0, contentType.find(';')));
    if (!equalsIgnoringCase(type, "multipart/form-data")) {
        return std::nullopt;
    }
    for (auto& [name, value] : headerParameters(contentType)) {
        if (name == "boundary") {
            return value;
        }
    }
    return std::string();
}

// Walks the body from one delimiter to the next, with `at` pointing at a `--boundary` delimiter at
// the top of each pass. A part's data ends where CRLF plus the delimiter begins, so the line break
// before a delimiter belongs to the delimiter and not to the data. Text before the first delimiter
// is ignored when it ends in CRLF.
outcome<std::vector<formPart>> multipartParts(std::string_view body, std::string_view boundary) {
    if (boundary.empty() || boundary.size() > 200) {
        return std::unexpected(malformed("the content type names no usable boundary"));
    }
    std::string delimiter = "--" + std::string(boundary);
    size_t at = body.find(delimiter);
    if (at == std::string_view::npos || (at != 0 && (at < 2 || body.substr(at - 2, 2) != "\r\n"))) {
        return std::unexpected(malformed("no boundary line found"));
    }
    std::string between = "\r\n" + delimiter;
    std::vector<formPart> parts;
    for (;;) {
        at += delimiter.size();
        // `--` right after a delimiter marks the closing one, and anything after it is ignored.
        if (body.substr(at, 2) == "--") {
            return parts;
        }
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) {
            ++at;
        }
        if (body.substr(at, 2) != "\r\n") {
            return std::unexpected(malformed("a boundary line is not followed by a line break"));
        }
        at += 2;
        // A CRLF right after the boundary line means the part has no headers; otherwise the
        // headers end at the first blank line.
        size_t headersEnd = body.substr(at, 2) == "\r\n" ? at : body.find("\r\n\r\n", at);
        if (headersEnd == std::string_view::npos) {
            return std::unexpected(malformed("a part's headers never end"));
        }
        formPart part;
        bool named = false;
        std::string_view headers = body.substr(at, headersEnd - at);
        while (!headers.empty()) {
            size_t lineEnd = headers.find("\r\n");
            std::string_view line = headers.substr(0, lineEnd);
            headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                return std::unexpected(malformed("a part has a header line without a colon"));
            }
            if (!equalsIgnoringCase(trimmed(line.substr(0, colon)), "content-disposition")) {
                continue;
            }
            // Only Content-Disposition is read, and a repeated name parameter overwrites the
            // earlier one.
            for (auto& [name, value] : headerParameters(line.substr(colon + 1))) {
                if (name == "name") {
                    part.name = value;
                    named = true;
                } else if (name == "filename") {
                    part.filename = value;
                }
            }
        }
        if (!named || part.name.empty()) {
            return std::unexpected(malformed("a part has no name in its Content-Disposition header"));
        }
        // The data starts 2 bytes past an empty header block, or 4 bytes past the CRLF CRLF that
        // ends a non-empty one.
        size_t dataStart = headersEnd + (headersEnd == at ? 2 : 4);
        size_t dataEnd = body.find(between, dataStart);
        if (dataEnd == std::string_view::npos) {
            return std::unexpected(malformed("the closing boundary is missing"));
        }
        part.data = body.substr(dataStart, dataEnd - dataStart);
        parts.push_back(std::move(part));
        // Skipping the CRLF leaves `at` on the next delimiter, as the loop expects.
        at = dataEnd + 2;
    }
}

std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view authorization) {
    authorization = trimmed(authorization);
    // The scheme word is matched regardless of case. Decoding stops at the first '=' of padding,
    // and any character outside the base64 alphabet, inner whitespace included, rejects the
    // header.
    if (authorization.size() < 6 || !equalsIgnoringCase(authorization.substr(0, 6), "basic ")) {
        return std::nullopt;
    }
    std::string_view encoded = trimmed(authorization.substr(6));
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    uint32_t bits = 0;
    int count = 0;
    for (char c : encoded) {
        if (c == '=') {
            break;
        }
        size_t value = alphabet.find(c);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        // Each character adds six bits, and a byte is taken whenever eight are buffered, so four
        // characters give three bytes. Higher bits shifted out of the 32-bit buffer are never read
        // again.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            decoded += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // Only the first colon splits the text, so a password may itself contain colons; decoded text
    // without any colon yields nothing.
    size_t colon = decoded.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return std::pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

}  // namespace tallowmere::local
