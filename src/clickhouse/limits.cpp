#include "clickhouse/limits.h"

#include "http/budget.h"

#include <algorithm>
#include <charconv>

namespace tallowmere {

namespace {

// A whole number of at least 1, or the failure naming the key.
expected<std::uint64_t> wholeNumber(const std::string& key, const std::string& text) {
    std::uint64_t number = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (code != std::errc() || end != text.data() + text.size() || number == 0) {
        return fail(fmt::format("{}: {} is not a whole number from 1", key, quoted(text)));
    }
    return number;
}

// The setting's whole number, or 0 when it is not set or does not read as one.
std::uint64_t settingNumber(const settingsMap& settings, const std::string& name) {
    auto found = settings.find(name);
    if (found == settings.end()) return 0;
    std::uint64_t number = 0;
    const std::string& text = found->second;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
    return code == std::errc() && end == text.data() + text.size() ? number : 0;
}

// Whether the read went past a limit (0 is none, as for the server).
bool past(std::uint64_t read, std::uint64_t limit) { return limit > 0 && read > limit; }

expected<void> addReadRows(const ServerConfig& server, settingsMap& settings) {
    if (server.readRows.empty()) return {};
    auto rows = wholeNumber("read_rows", server.readRows);
    if (!rows) return std::unexpected(rows.error());
    settings["max_rows_to_read"] = std::to_string(*rows);
    return {};
}

expected<void> addReadBytes(const ServerConfig& server, settingsMap& settings) {
    if (server.readBytes.empty()) return {};
    auto bytes = parseSize(server.readBytes);
    if (!bytes) return std::unexpected(wrap("read_bytes", bytes.error()));
    settings["max_bytes_to_read"] = std::to_string(*bytes);
    return {};
}

expected<void> addOverflow(const ServerConfig& server, settingsMap& settings) {
    if (server.readOverflow.empty()) return {};
    if (server.readOverflow != "throw" && server.readOverflow != "break") {
        return fail(fmt::format("read_overflow: {} is neither \"throw\" nor \"break\"", quoted(server.readOverflow)));
    }
    settings["read_overflow_mode"] = server.readOverflow;
    return {};
}

}  // namespace

expected<serverLimits> limitsOf(const std::string& name, const ServerConfig& server) {
    serverLimits limits{.browse = browseSettings()};
    if (!server.bigRows.empty()) {
        auto rows = wholeNumber("big_rows", server.bigRows);
        if (!rows) return std::unexpected(wrap("server " + name, rows.error()));
        limits.bigRows = *rows;
    }
    if (server.readRows.empty() && server.readBytes.empty() && server.readOverflow.empty()) return limits;
    settingsMap settings = *limits.browse;
    for (auto add : {addReadRows, addReadBytes, addOverflow}) {
        if (auto added = add(server, settings); !added) return std::unexpected(wrap("server " + name, added.error()));
    }
    limits.browse = std::make_shared<const settingsMap>(std::move(settings));
    return limits;
}

reading readingOf(const settingsMap& settings, const serverSummary& summary) {
    auto mode = settings.find("read_overflow_mode");
    if (mode == settings.end() || mode->second != "break") return {};
    bool over = past(summary.readRows, settingNumber(settings, "max_rows_to_read")) ||
                past(summary.readBytes, settingNumber(settings, "max_bytes_to_read"));
    if (!over) return {};
    // The block that passes a limit may be the last one to read.
    if (summary.rowsToRead > 0 && summary.readRows >= summary.rowsToRead) return {};
    if (summary.rowsToRead == 0) return {.cut = true, .share = 0};
    return {.cut = true, .share = static_cast<double>(summary.readRows) / static_cast<double>(summary.rowsToRead)};
}

reading joined(const reading& one, const reading& other) {
    return {.cut = one.cut || other.cut, .share = std::min(one.share, other.share)};
}

}  // namespace tallowmere
