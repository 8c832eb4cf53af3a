#include "http.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tallowmere::local {

namespace {

// A client that stops sending or reading for this long in the middle of an exchange is dropped.
constexpr int transferTimeoutSeconds = 30;

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool containsToken(std::string_view list, std::string_view token) {
    std::string lower = lowered(list);
    size_t start = 0;
    while (start <= lower.size()) {
        size_t comma = lower.find(',', start);
        std::string_view item = trimmed(std::string_view(lower).substr(start, comma - start));
        if (item == token) {
            return true;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return false;
}

// The end of the head ("\r\n\r\n", or bare line feeds), or npos.
size_t headEnd(std::string_view buffer, size_t& separator) {
    size_t crlf = buffer.find("\r\n\r\n");
    size_t lf = buffer.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
        separator = 4;
        return crlf;
    }
    separator = 2;
    return lf;
}

std::string httpDate() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    size_t length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return std::string(text, length);
}

void setTimeout(int socket, int option, int seconds) {
    timeval value{};
    value.tv_sec = seconds;
    setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

std::string_view request::headerValue(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool request::keepAlive() const {
    std::string_view value = headerValue("connection");
    if (minorVersion == 0) {
        return false;  // HTTP/1.0 answers are read until the connection closes
    }
    return !containsToken(value, "close");
}

namespace {

// Whether `start` can be the beginning of a request line: a method of capital letters, then a space (after
// the empty lines a client may leave between requests).
bool beginsRequestLine(std::string_view start) {
    constexpr size_t longestMethod = 16;
    while (!start.empty() && (start.front() == '\r' || start.front() == '\n')) start.remove_prefix(1);
    for (size_t i = 0; i < start.size(); ++i) {
        if (start[i] == ' ') return i > 0;
        if (start[i] < 'A' || start[i] > 'Z' || i >= longestMethod) return false;
    }
    return true;
}

}  // namespace

connection::connection(int socket) : socket_(socket) {
    setTimeout(socket_, SO_RCVTIMEO, transferTimeoutSeconds);
    setTimeout(socket_, SO_SNDTIMEO, transferTimeoutSeconds);
}

connection::~connection() {
    ::close(socket_);
}

bool connection::fill(size_t wanted) {
    char chunk[65536];
    size_t want = std::min(wanted, sizeof chunk);
    for (;;) {
        ssize_t got = ::recv(socket_, chunk, std::max<size_t>(want, 1), 0);
        if (got > 0) {
            buffer_.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;  // closed, broken, or silent past the time-out
    }
}

readResult connection::read(request& into, const requestLimits& limits, int idleSeconds) {
    into = request{};
    if (buffer_.empty()) {
        pollfd waiting{socket_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, idleSeconds * 1000);
        if (ready <= 0 || (waiting.revents & POLLIN) == 0) {
            return readResult::closed;
        }
    }
    readResult head = readHead(into, limits);
    if (head != readResult::ok) {
        return head;
    }
    return readBody(into, limits);
}

readResult connection::readHead(request& into, const requestLimits& limits) {
    size_t separator = 0;
    size_t end = headEnd(buffer_, separator);
    while (end == std::string::npos) {
        // Bytes that cannot begin a request line (a TLS handshake sent to this plain port, say) are refused at
        // once, as a ClickHouse server does, instead of waiting for a head that never comes.
        if (!beginsRequestLine(buffer_)) {
            return readResult::malformed;
        }
        if (buffer_.find('\n') == std::string::npos && buffer_.size() > limits.requestLine) {
            return readResult::uriTooLong;
        }
        if (buffer_.size() > limits.head) {
            return readResult::headTooLarge;
        }
        if (!fill(65536)) {
            return readResult::closed;
        }
        end = headEnd(buffer_, separator);
    }
    std::string_view head = std::string_view(buffer_).substr(0, end);
    size_t lineEnd = head.find('\n');
    std::string_view line = trimmed(head.substr(0, lineEnd));
    if (line.size() > limits.requestLine) {
        return readResult::uriTooLong;
    }
    size_t firstSpace = line.find(' ');
    size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
        return readResult::malformed;
    }
    std::string_view version = line.substr(lastSpace + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return readResult::malformed;
    }
    into.minorVersion = version.back() - '0';
    into.method = std::string(line.substr(0, firstSpace));
    into.target = std::string(trimmed(line.substr(firstSpace + 1, lastSpace - firstSpace - 1)));
    if (into.method.empty() || into.target.empty() || into.target.front() != '/') {
        return readResult::malformed;
    }
    size_t question = into.target.find('?');
    into.path = into.target.substr(0, question);
    into.query = question == std::string::npos ? std::string() : into.target.substr(question + 1);

    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
    while (!rest.empty()) {
        size_t next = rest.find('\n');
        std::string_view field = trimmed(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        if (field.empty()) {
            continue;
        }
        size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return readResult::malformed;
        }
        into.headers.emplace_back(lowered(trimmed(field.substr(0, colon))),
                                  std::string(trimmed(field.substr(colon + 1))));
    }
    buffer_.erase(0, end + separator);
    return readResult::ok;
}

readResult connection::readBody(request& into, const requestLimits& limits) {
    std::string_view encoding = into.headerValue("transfer-encoding");
    if (!encoding.empty()) {
        if (!containsToken(encoding, "chunked")) {
            return readResult::malformed;
        }
        return readChunked(into, limits);
    }
    std::string_view length = into.headerValue("content-length");
    if (length.empty()) {
        return into.method == "POST" ? readResult::lengthRequired : readResult::ok;
    }
    size_t size = 0;
    auto [end, result] = std::from_chars(length.data(), length.data() + length.size(), size);
    if (result != std::errc() || end != length.data() + length.size()) {
        return result == std::errc::result_out_of_range ? readResult::bodyTooLarge : readResult::malformed;
    }
    if (size > limits.body) {
        return readResult::bodyTooLarge;
    }
    if (size > buffer_.size() && containsToken(into.headerValue("expect"), "100-continue")) {
        if (!send("HTTP/1.1 100 Continue\r\n\r\n")) {
            return readResult::closed;
        }
    }
    while (buffer_.size() < size) {
        if (!fill(size - buffer_.size())) {
            return readResult::closed;
        }
    }
    into.body = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return readResult::ok;
}

readResult connection::readChunked(request& into, const requestLimits& limits) {
    if (containsToken(into.headerValue("expect"), "100-continue") && buffer_.empty()) {
        if (!send("HTTP/1.1 100 Continue\r\n\r\n")) {
            return readResult::closed;
        }
    }
    for (;;) {
        size_t lineEnd;
        while ((lineEnd = buffer_.find('\n')) == std::string::npos) {
            if (buffer_.size() > 1024) {
                return readResult::malformed;
            }
            if (!fill(65536)) {
                return readResult::closed;
            }
        }
        std::string_view line = trimmed(std::string_view(buffer_).substr(0, lineEnd));
        line = line.substr(0, line.find(';'));
        size_t size = 0;
        auto [end, result] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        if (result != std::errc() || end != line.data() + line.size() || line.empty()) {
            return readResult::malformed;
        }
        buffer_.erase(0, lineEnd + 1);
        if (size == 0) {
            break;
        }
        if (size > limits.body || into.body.size() + size > limits.body) {
            return readResult::bodyTooLarge;
        }
        while (buffer_.size() < size + 2) {
            if (!fill(size + 2 - buffer_.size())) {
                return readResult::closed;
            }
        }
        into.body.append(buffer_, 0, size);
        size_t after = buffer_.compare(size, 2, "\r\n") == 0 ? 2 : (buffer_[size] == '\n' ? 1 : 0);
        if (after == 0) {
            return readResult::malformed;
        }
        buffer_.erase(0, size + after);
    }
    // Trailer fields, if any, end with an empty line.
    for (;;) {
        size_t lineEnd;
        while ((lineEnd = buffer_.find('\n')) == std::string::npos) {
            if (buffer_.size() > limits.head) {
                return readResult::headTooLarge;
            }
            if (!fill(65536)) {
                return readResult::closed;
            }
        }
        bool empty = trimmed(std::string_view(buffer_).substr(0, lineEnd)).empty();
        buffer_.erase(0, lineEnd + 1);
        if (empty) {
            return readResult::ok;
        }
    }
}

bool connection::send(std::string_view bytes) {
    return send(std::initializer_list<std::string_view>{bytes});
}

bool connection::send(std::initializer_list<std::string_view> pieces) {
    std::vector<iovec> vectors;
    for (std::string_view piece : pieces) {
        if (!piece.empty()) {
            vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
        }
    }
    size_t first = 0;
    while (first < vectors.size()) {
        msghdr message{};
        message.msg_iov = vectors.data() + first;
        message.msg_iovlen = vectors.size() - first;
        ssize_t sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto left = static_cast<size_t>(sent);
        while (first < vectors.size() && left >= vectors[first].iov_len) {
            left -= vectors[first].iov_len;
            ++first;
        }
        if (first < vectors.size()) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return true;
}

bool connection::hungUp() const {
    pollfd watching{socket_, POLLRDHUP, 0};
    if (::poll(&watching, 1, 0) <= 0) {
        return false;
    }
    return (watching.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string_view reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

responder::responder(connection& to, const request& answering)
    : to_(to),
      headOnly_(answering.method == "HEAD"),
      chunked_(answering.minorVersion >= 1),
      keepAlive_(answering.keepAlive()) {}

std::string responder::head(int status, const std::vector<header>& headers) const {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
    text += "Date: " + httpDate() + "\r\n";
    text += keepAlive_ ? "Connection: Keep-Alive\r\nKeep-Alive: timeout=10\r\n" : "Connection: Close\r\n";
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    return text;
}

std::string responder::rest(int status, const std::vector<header>& headers) const {
    if (!opened_) {
        return head(status, headers);
    }
    std::string text;
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    return text;
}

bool responder::open(int status, const std::vector<header>& headers) {
    std::string text = head(status, headers);
    opened_ = true;
    return to_.send(text);
}

bool responder::add(const header& line) {
    return to_.send({line.first, ": ", line.second, "\r\n"});
}

bool responder::whole(int status, const std::vector<header>& headers, std::string_view body) {
    std::string text = rest(status, headers);
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (headOnly_) {
        return to_.send(text);
    }
    return to_.send({text, body});
}

bool responder::start(int status, const std::vector<header>& headers) {
    if (!chunked_) {
        keepAlive_ = false;  // the body ends when the connection does
    }
    std::string text = rest(status, headers);
    if (chunked_ && !headOnly_) {
        text += "Transfer-Encoding: chunked\r\n";
    }
    text += "\r\n";
    return to_.send(text);
}

bool responder::piece(std::string_view bytes) {
    if (headOnly_ || bytes.empty()) {
        return true;  // an empty chunk would end the body
    }
    if (!chunked_) {
        return to_.send(bytes);
    }
    char size[32];
    auto [end, result] = std::to_chars(size, size + sizeof size - 2, bytes.size(), 16);
    *end++ = '\r';
    *end++ = '\n';
    return to_.send({std::string_view(size, static_cast<size_t>(end - size)), bytes, "\r\n"});
}

bool responder::finish() {
    if (headOnly_ || !chunked_) {
        return true;
    }
    return to_.send("0\r\n\r\n");
}

}  // namespace tallowmere::local
