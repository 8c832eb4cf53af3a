#include "config/environment.h"

#include <cstdlib>

namespace tallowmere {

namespace {

bool isSpecialName(char c) {
    return c == '*' || c == '#' || c == '$' || c == '@' || c == '!' || c == '?' || c == '-' || (c >= '0' && c <= '9');
}

bool isNameChar(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct reference {
    std::string_view name;  // empty when no variable is named
    size_t width;           // bytes after the dollar sign that the reference takes
};

// The variable named right after a dollar sign. An empty name with a width is bad syntax, whose bytes are dropped.
reference referenceAt(std::string_view rest) {
    if (rest.front() == '{') {
        if (rest.size() > 2 && isSpecialName(rest[1]) && rest[2] == '}') return {rest.substr(1, 1), 3};
        size_t close = rest.find('}', 1);
        if (close == std::string_view::npos) return {{}, 1};
        if (close == 1) return {{}, 2};
        return {rest.substr(1, close - 1), close + 1};
    }
    if (isSpecialName(rest.front())) return {rest.substr(0, 1), 1};
    size_t length = 0;
    while (length < rest.size() && isNameChar(rest[length])) ++length;
    return {rest.substr(0, length), length};
}

}  // namespace

std::string expandWith(std::string_view text, const std::function<std::string(std::string_view)>& lookup) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '$' || at + 1 >= text.size()) continue;
        out.append(text.substr(copied, at - copied));
        reference found = referenceAt(text.substr(at + 1));
        if (!found.name.empty()) out += lookup(found.name);
        else if (found.width == 0) out += '$';
        at += found.width;
        copied = at + 1;
    }
    if (copied < text.size()) out.append(text.substr(copied));
    return out;
}

std::string expandEnvironment(std::string_view text) {
    return expandWith(text, [](std::string_view name) {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::string(value) : std::string();
    });
}

namespace {

bool isSchemeChar(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The authority's host and port, checked the way URL parsers check them.
expected<std::string> hostOf(std::string_view authority) {
    size_t at = authority.rfind('@');
    std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    size_t portStart = hostPort.rfind(':');
    if (!hostPort.empty() && hostPort.front() == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in host");
        portStart = close + 1 < hostPort.size() && hostPort[close + 1] == ':' ? close + 1 : std::string_view::npos;
        if (portStart == std::string_view::npos && close + 1 != hostPort.size()) return fail("invalid port after host");
    }
    if (portStart != std::string_view::npos) {
        std::string_view port = hostPort.substr(portStart);
        for (char c : port.substr(1)) {
            if (c < '0' || c > '9') return fail("invalid port after host");
        }
    }
    for (char c : hostPort) {
        if (c == ' ' || c == '%' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
            c == '\\' || c == '^' || c == '`') {
            return fail("invalid character in host name");
        }
    }
    return std::string(hostPort);
}

expected<std::string> parseHost(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("invalid control character in URL");
    }
    size_t colon = url.find(':');
    size_t schemeEnd = 0;
    if (colon != std::string_view::npos) {
        bool scheme = colon > 0;
        for (size_t i = 0; i < colon && scheme; ++i) scheme = isSchemeChar(url[i], i == 0);
        if (colon == 0) return fail("missing protocol scheme");
        if (scheme) schemeEnd = colon + 1;
    }
    std::string_view rest = url.substr(schemeEnd);
    if (rest.substr(0, 2) != "//") return std::string();
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/?#");
    return hostOf(rest.substr(0, end));
}

}  // namespace

std::string maskLogin(std::string_view url) {
    size_t at = url.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    size_t slashes = url.find("//");
    size_t start = slashes < at ? slashes + 2 : 0;
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(at));
}

expected<std::string> host(const std::string& url) {
    auto parsed = parseHost(expandEnvironment(url));
    if (!parsed) return std::unexpected(wrap("url " + quoted(maskLogin(url)), parsed.error()));
    if (parsed->empty()) return fail(fmt::format("url {} names no host", quoted(maskLogin(url))));
    return *parsed;
}

}  // namespace tallowmere
