#include "typesense/standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "json/writer.h"

namespace tallowmere::standin {

namespace {

constexpr std::string_view forbidden = "Forbidden - a valid `x-typesense-api-key` header must be sent.";

std::string message(std::string_view text) {
    json::writer out;
    out.open('{');
    out.key("message");
    out.text(text);
    out.close('}');
    return out.take();
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 422: return "Unprocessable Entity";
        default: return "Error";
    }
}

// Reads one request from `socket` into `into`; false when the connection ended first.
bool readRequest(int socket, std::string& pending, seenRequest& into) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        char chunk[8192];
        ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        pending.append(chunk, static_cast<size_t>(got));
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t firstSpace = line.find(' ');
    size_t secondSpace = line.find(' ', firstSpace + 1);
    into.method = line.substr(0, firstSpace);
    std::string target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    size_t mark = target.find('?');
    into.questionMark = mark != std::string::npos;
    into.path = target.substr(0, mark);
    if (into.questionMark) into.query = target.substr(mark + 1);
    size_t length = 0;
    for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
        size_t next = head.find("\r\n", at + 2);
        std::string header = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        at = next;
        size_t colon = header.find(':');
        if (colon == std::string::npos) continue;
        std::string name = header.substr(0, colon);
        std::string value = header.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (sameName(name, "content-length")) length = std::stoul(value);
        into.headers.emplace_back(name, value);
    }
    while (pending.size() < length) {
        char chunk[8192];
        ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        pending.append(chunk, static_cast<size_t>(got));
    }
    into.body = pending.substr(0, length);
    pending.erase(0, length);
    for (size_t at = 0; at < into.query.size();) {
        size_t amp = into.query.find('&', at);
        std::string pair = into.query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        size_t equals = pair.find('=');
        into.parameters[formDecoded(pair.substr(0, equals))] =
            equals == std::string::npos ? std::string() : formDecoded(pair.substr(equals + 1));
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return true;
}

bool sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

}  // namespace

std::string formDecoded(std::string_view text, bool plusIsSpace) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plusIsSpace) {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string seenRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return {};
}

std::string collectionJson(const collection& one) {
    json::writer out;
    out.open('{');
    out.key("created_at");
    out.number(one.createdAt);
    out.separate();
    out.key("default_sorting_field");
    out.text("");
    out.separate();
    out.key("enable_nested_fields");
    out.boolean(one.nested);
    out.separate();
    out.key("fields");
    out.open('[');
    for (size_t i = 0; i < one.fields.size(); ++i) {
        const schemaField& field = one.fields[i];
        if (i > 0) out.separate();
        out.raw(fmt::format(R"({{"facet":{},"index":true,"infix":false,"locale":"","name":)", field.facet));
        out.text(field.name);
        out.raw(fmt::format(R"(,"optional":{},"sort":{},"stem":false,"store":true,"type":)", field.optional,
                            field.sort || numeric(field.type)));
        out.text(field.type);
        out.close('}');
    }
    out.close(']');
    out.separate();
    out.key("name");
    out.text(one.name);
    out.separate();
    out.key("num_documents");
    out.number(static_cast<std::uint64_t>(one.documents.size()));
    out.raw(R"(,"symbols_to_index":[],"token_separators":[])");
    out.close('}');
    return out.take();
}

server::server(std::vector<collection> collections, std::string key)
    : collections_(std::move(collections)), key_(std::move(key)) {}

server::~server() { stop(); }

std::expected<void, std::string> server::start(int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
        return std::unexpected(std::string("cannot listen: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
    return {};
}

void server::stop() {
    if (listener_ < 0 || stopping_.exchange(true)) return;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int socket : open_) ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& worker : workers_) worker.join();
    ::close(listener_);
}

void server::acceptAll() {
    while (!stopping_) {
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        open_.push_back(socket);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void server::serve(int socket) {
    std::string pending;
    seenRequest request;
    while (!stopping_ && readRequest(socket, pending, request)) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(request);
        }
        answer made = respond(request);
        std::string bytes = fmt::format(
            "HTTP/1.1 {} {}\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\n"
            "Connection: keep-alive\r\n\r\n{}",
            made.status, reason(made.status), made.body.size(), made.body);
        if (!sendAll(socket, bytes)) break;
        request = {};
    }
    std::lock_guard lock(mutex_);
    std::erase(open_, socket);
    ::close(socket);
}

std::vector<seenRequest> server::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void server::forget() {
    std::lock_guard lock(mutex_);
    seen_.clear();
}

answer server::respond(const seenRequest& request) const {
    if (request.header("x-typesense-api-key") != key_ || key_.empty()) return {401, message(forbidden)};
    if (request.method != "GET") return {404, message("Not Found")};
    std::string_view path = request.path;
    if (path == "/collections") {
        std::string body = "[";
        for (size_t i = 0; i < collections_.size(); ++i) body += (i ? "," : "") + collectionJson(collections_[i]);
        return {200, body + "]"};
    }
    if (!path.starts_with("/collections/")) return {404, message("Not Found")};
    path.remove_prefix(std::strlen("/collections/"));
    // Routed on the path as sent: an encoded "/" inside a name is part of the name.
    constexpr std::string_view searchTail = "/documents/search";
    bool searching = path.ends_with(searchTail);
    if (searching) path.remove_suffix(searchTail.size());
    if (path.find('/') != std::string_view::npos) return {404, message("Not Found")};
    std::string name = formDecoded(path, false);
    for (const collection& one : collections_) {
        if (one.name != name) continue;
        return searching ? search(one, request.parameters) : answer{200, collectionJson(one)};
    }
    return {404, message("Not Found")};
}

}  // namespace tallowmere::standin
