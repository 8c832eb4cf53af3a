#include "progress_report.h"

#include "statement.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace tallowmere::local {

namespace {

// The next tab-separated field of `line` as a number, or none.
template <class Number>
std::optional<Number> nextField(std::string_view& line) {
    size_t end = line.find_first_of("\t\n");
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    Number value{};
    auto [stop, result] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (result != std::errc() || stop != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

outcome<std::optional<runningStatement>> progressOf(session& in, const std::string& marker) {
    progress ignored;
    auto listed = in.run("SELECT read_rows, read_bytes, total_rows_approx, elapsed, memory_usage "
                         "FROM system.processes WHERE Settings['log_comment'] = " +
                             quotedLiteral(marker) + " LIMIT 1",
                         "TabSeparated", {}, ignored);
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    std::string_view line = listed->bytes();
    if (line.empty()) {
        return std::nullopt;
    }
    auto rows = nextField<uint64_t>(line);
    auto bytes = nextField<uint64_t>(line);
    auto total = nextField<uint64_t>(line);
    auto seconds = nextField<double>(line);
    auto memory = nextField<int64_t>(line);
    if (!rows || !bytes || !total || !seconds || !memory) {
        return std::unexpected(refusal(1002, "UNKNOWN_EXCEPTION", "system.processes answered an unreadable line"));
    }
    return runningStatement{*rows, *bytes, *total, static_cast<uint64_t>(*seconds * 1e9),
                            static_cast<uint64_t>(std::max<int64_t>(*memory, 0))};
}

std::string progressJson(const runningStatement& now) {
    std::pair<const char*, uint64_t> members[] = {
        {"read_rows", now.readRows}, {"read_bytes", now.readBytes}, {"written_rows", 0},
        {"written_bytes", 0},        {"total_rows_to_read", now.totalRows}, {"result_rows", 0},
        {"result_bytes", 0},         {"elapsed_ns", now.elapsedNs}, {"memory_usage", now.memory}};
    std::string text;
    for (const auto& [name, value] : members) {
        text += (text.empty() ? "{\"" : ",\"") + std::string(name) + "\":\"" + std::to_string(value) + "\"";
    }
    return text + "}";
}

progressReporter::progressReporter(const engine& core, std::string marker, std::chrono::milliseconds interval,
                                   std::function<bool(const std::string&)> report)
    : core_(core), marker_(std::move(marker)), interval_(interval), report_(std::move(report)) {
    reporter_ = std::thread([this] { loop(); });
}

void progressReporter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (reporter_.joinable()) {
        reporter_.join();
    }
}

void progressReporter::loop() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        lock.unlock();
        bool more = reportOnce();
        lock.lock();
        if (!more) {
            return;
        }
    }
}

bool progressReporter::reportOnce() {
    if (!own_) {
        auto opened = core_.open();
        if (!opened) {
            return false;
        }
        own_.emplace(std::move(*opened));
    }
    auto now = progressOf(*own_, marker_);
    if (!now) {
        return false;
    }
    if (!*now) {
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        rowsToRead_ = (*now)->totalRows;
    }
    return report_(progressJson(**now));
}

uint64_t progressReporter::rowsToRead() const {
    std::lock_guard lock(mutex_);
    return rowsToRead_;
}

}  // namespace tallowmere::local
