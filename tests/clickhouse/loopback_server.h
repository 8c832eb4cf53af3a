// A tiny HTTP server on 127.0.0.1 whose answers a test scripts byte for byte: statuses, broken bodies and
// silences that a real server never gives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallowmere::testing {

class loopbackServer {
public:
    struct request {
        std::string head;  // request line and headers
        std::string body;
    };
    // Writes the answer to one request on `socket`; answering false closes the connection afterwards.
    using script = std::function<bool(loopbackServer& server, int socket, const request& asked)>;

    explicit loopbackServer(script answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptAll(); });
    }

    ~loopbackServer() { stop(); }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            for (int socket : open_) ::shutdown(socket, SHUT_RDWR);
        }
        stopping_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& worker : workers_) worker.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Blocks a script until the server stops: an answer that never comes.
    void hang() {
        std::unique_lock lock(mutex_);
        stopping_.wait(lock, [this] { return stopped_; });
    }

    // Waits until the client closes `socket` (or the server stops): the answer is left unfinished.
    void awaitClientClose(int socket) {
        char chunk[4096];
        while (::recv(socket, chunk, sizeof chunk, 0) > 0) {
        }
        std::lock_guard lock(mutex_);
        if (!stopped_) ++closedByClient_;
        changed_.notify_all();
    }

    // Waits up to `seconds` for `condition`, which may read only the counters (the lock is held).
    bool waitFor(const std::function<bool()>& condition, int seconds = 10) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), condition);
    }

    // Counters that waitFor conditions may read.
    size_t accepted() const { return accepted_.load(); }
    size_t requestCount() const { return requestCount_.load(); }
    // Connections the client closed, between requests or in the middle of an answer.
    size_t closedByClient() const { return closedByClient_.load(); }
    std::vector<request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    static void send(int socket, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    // A complete answer with a length, a summary header and `body`.
    static std::string answer(int status, std::string_view body, std::string_view extraHeaders = "") {
        return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nX-ClickHouse-Summary: {\"written_rows\":\"0\"}\r\n" + std::string(extraHeaders) + "\r\n" +
               std::string(body);
    }

private:
    void acceptAll() {
        while (true) {
            int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) return;
            std::lock_guard lock(mutex_);
            if (stopped_) {
                ::close(socket);
                return;
            }
            ++accepted_;
            open_.push_back(socket);
            workers_.emplace_back([this, socket] { serve(socket); });
            changed_.notify_all();
        }
    }

    // Reads one request; false when the client closed or the server stops.
    bool readRequest(int socket, std::string& pending, request& into) {
        size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(socket, pending)) return false;
        }
        into.head = pending.substr(0, headEnd);
        size_t length = 0;
        for (std::string_view name : {"Content-Length: ", "content-length: "}) {
            if (size_t at = into.head.find(name); at != std::string::npos) {
                length = std::stoul(into.head.substr(at + name.size()));
            }
        }
        pending.erase(0, headEnd + 4);
        while (pending.size() < length) {
            if (!receive(socket, pending)) return false;
        }
        into.body = pending.substr(0, length);
        pending.erase(0, length);
        return true;
    }

    bool receive(int socket, std::string& into) {
        char chunk[65536];
        ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        into.append(chunk, static_cast<size_t>(got));
        return true;
    }

    void serve(int socket) {
        std::string pending;
        request asked;
        bool keep = true;
        while (keep && readRequest(socket, pending, asked)) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(asked);
                ++requestCount_;
                changed_.notify_all();
            }
            keep = answer_(*this, socket, asked);
        }
        if (keep) {
            std::lock_guard lock(mutex_);
            if (!stopped_) ++closedByClient_;
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        std::erase(open_, socket);
        ::close(socket);
    }

    script answer_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::vector<int> open_;
    std::vector<request> requests_;
    std::atomic<size_t> accepted_{0};
    std::atomic<size_t> requestCount_{0};
    std::atomic<size_t> closedByClient_{0};
};

}  // namespace tallowmere::testing
