#include "quorvane/color.h"

#include "quorvane/token.h"

namespace quorvane {

namespace {

std::string_view lookup(const styleTable& table, std::string_view name) {
    auto found = table.find(name);
    return found == table.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

const styleTable& levelStyles() {
    static const styleTable styles{
        {"DUMP", "\33[1;38;5;201m"},
        {"DEBUG", "\33[1;36m"},
        {"INFO", "\33[1;32m"},
        {"WARN", "\33[0;48;5;208m\33[1;37m"},
        {"ERROR", "\33[0;101m\33[1;37m"},
    };
    return styles;
}

styleTable defaultLineStyles() { return {{"DEBUG", "\33[0;38;5;240m"}}; }

colorWriter::colorWriter(std::shared_ptr<writer> out, styleTable lineStyles, styleTable fieldStyles)
    : out_(std::move(out)), lineStyles_(std::move(lineStyles)), fieldStyles_(std::move(fieldStyles)) {}

writeResult colorWriter::write(std::string_view bytes) {
    std::string styled;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t newline = bytes.find('\n', start);
        std::size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        styled += render(bytes.substr(start, end - start));
        start = end;
    }
    writeResult result = out_->write(styled);
    if (result.failed) return {0, std::move(result.failed)};
    if (result.taken < styled.size()) return {0, failure{"short write"}};
    return {bytes.size(), std::nullopt};
}

std::string colorWriter::render(std::string_view line) const {
    if (line.find("level=") == std::string_view::npos) return std::string(line);
    std::string_view lineStyle = lineStyleFor(line);
    std::string out(lineStyle);
    out.reserve(line.size() + 32);
    renderTokens(out, line, lineStyle);
    return out;
}

std::string_view colorWriter::lineStyleFor(std::string_view line) const {
    std::size_t start = line.find("level=");
    if (start == std::string_view::npos) return {};
    start += 6;
    std::size_t end = start;
    while (end < line.size() && !isLineSpace(line[end])) ++end;
    return lookup(lineStyles_, line.substr(start, end - start));
}

void colorWriter::renderTokens(std::string& out, std::string_view line, std::string_view lineStyle) const {
    std::size_t at = 0;
    while (at < line.size()) {
        if (isLineSpace(line[at])) {
            out += line[at++];
            continue;
        }
        std::optional<token> next = readToken(line, at);
        if (!next) break;
        std::string_view style = renderToken(next->key, next->value, lineStyle);
        if (style.empty()) {
            out.append(line.substr(at, next->end - at));
        } else {
            out.append(next->key);
            out += '=';
            writeStyledValue(out, next->value, style, lineStyle);
        }
        at = next->end;
    }
    writeTail(out, line.substr(at), lineStyle);
}

std::string_view colorWriter::renderToken(std::string_view key, std::string_view value,
                                          std::string_view lineStyle) const {
    // A line style colours the whole line, the level token with it.
    if (key == "level") return lineStyle.empty() ? lookup(levelStyles(), value) : std::string_view();
    return lookup(fieldStyles_, key);
}

void colorWriter::writeStyledValue(std::string& out, std::string_view value, std::string_view style,
                                   std::string_view lineStyle) {
    bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted) {
        out += '"';
        value = value.substr(1, value.size() - 2);
    }
    out.append(style);
    out.append(value);
    out.append(resetStyle);
    out.append(lineStyle);
    if (quoted) out += '"';
}

void colorWriter::writeTail(std::string& out, std::string_view rest, std::string_view lineStyle) {
    out.append(rest);
    if (!lineStyle.empty()) out.append(resetStyle);
}

}  // namespace quorvane
