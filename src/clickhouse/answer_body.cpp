#include "clickhouse/answer_body.h"


#include <charconv>
#include <optional>
#include <string_view>

namespace tallowmere {

namespace {

constexpr std::string_view marker = "__exception__";

std::string_view trimmedEnds(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The server's message when `body` ends in the exception block, read from its end: the closing, the length,
// then that many bytes (the message and a line feed) right after the opening.
std::optional<std::string_view> blockMessage(std::string_view body, std::string_view opening,
                                             std::string_view closing) {
    if (!body.ends_with(closing)) return std::nullopt;
    body.remove_suffix(closing.size());
    size_t digits = 0;
    while (digits < body.size() && body[body.size() - 1 - digits] >= '0' && body[body.size() - 1 - digits] <= '9') {
        ++digits;
    }
    size_t length = 0;
    const char* first = body.data() + body.size() - digits;
    auto [end, code] = std::from_chars(first, body.data() + body.size(), length);
    if (digits == 0 || code != std::errc()) return std::nullopt;
    body.remove_suffix(digits);
    if (body.size() < opening.size() || body.size() - opening.size() < length) return std::nullopt;
    std::string_view text = body.substr(body.size() - length);
    if (!text.ends_with('\n') || body.substr(body.size() - length - opening.size(), opening.size()) != opening) {
        return std::nullopt;
    }
    text.remove_suffix(1);
    return text;
}

}  // namespace

answerBody::answerBody(httpAnswer& answer)
    : answerBody(answer, answer.header("X-ClickHouse-Exception-Tag").value_or("")) {}

answerBody::answerBody(byteSource& source, std::string tag) : source_(source) {
    if (tag.empty()) return;
    opening_ = "\r\n" + std::string(marker) + "\r\n" + tag + "\r\n";
    closing_ = " " + tag + "\r\n" + std::string(marker) + "\r\n";
}

expected<size_t> answerBody::read(std::string& into) {
    if (opening_.empty()) return source_.read(into);
    if (failure_) return std::unexpected(*failure_);
    if (ended_) return size_t{0};
    while (true) {
        auto got = source_.read(held_);
        if (!got) return broken(got.error());
        if (*got == 0) return finish(into);
        size_t give = held_.size() - heldBack();
        if (give == 0) continue;
        into.append(held_, 0, give);
        held_.erase(0, give);
        return give;
    }
}

expected<std::string> answerBody::readAll(std::uint64_t budget) {
    return readRest(*this, budget);
}

size_t answerBody::heldBack() {
    if (opened_) return held_.size();
    // A whole opening: everything from there on waits for the end, where it is the block or the answer's.
    if (size_t at = held_.find(opening_); at != std::string::npos) {
        opened_ = true;
        return held_.size() - at;
    }
    std::string_view held = held_;
    for (size_t length = std::min(opening_.size() - 1, held.size()); length > 0; --length) {
        if (held.ends_with(std::string_view(opening_).substr(0, length))) return length;
    }
    return 0;
}

std::optional<error> answerBody::blockFailure() const {
    auto message = blockMessage(held_, opening_, closing_);
    if (!message) return std::nullopt;
    return error("clickhouse failed while answering: " + std::string(trimmedEnds(*message)));
}

// A body that ended cleanly: the held bytes are the answer's unless they are the block.
expected<size_t> answerBody::finish(std::string& into) {
    ended_ = true;
    if (auto failure = blockFailure()) return stop(*failure);
    size_t length = held_.size();
    into.append(held_);
    held_.clear();
    return length;
}

// A transfer that broke off: after the block, it is the server's failure that counts.
expected<size_t> answerBody::broken(const error& why) { return stop(blockFailure().value_or(why)); }

expected<size_t> answerBody::stop(const error& why) {
    ended_ = true;
    failure_ = why;
    held_.clear();
    return std::unexpected(why);
}

}  // namespace tallowmere
