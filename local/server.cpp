#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tallowmere::local {

namespace {

// Connections beyond this many are closed at once rather than given a thread each.
constexpr size_t maximumConnections = 512;
// A kept-alive connection with no new request for this long is closed.
constexpr int idleSeconds = 10;

}  // namespace

server::~server() {
    stop();
    if (listener_ >= 0) {
        ::close(listener_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

std::expected<int, std::string> server::listen(int port) {
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || wake_ < 0) {
        return std::unexpected(std::string("cannot make a socket: ") + std::strerror(errno));
    }
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only: never reachable from elsewhere
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    if (::listen(listener_, 128) != 0) {
        return std::unexpected(std::string("cannot listen: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void server::serve() {
    while (!stopping_) {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(waiting, 2, 1000) < 0 && errno != EINTR) {
            break;
        }
        reapFinished();
        if (stopping_ || (waiting[0].revents & POLLIN) == 0) {
            continue;
        }
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard hold(workersLock_);
        if (workers_.size() >= maximumConnections) {
            ::close(socket);
            continue;
        }
        worker& added = workers_.emplace_back();
        added.socket = socket;
        added.thread = std::thread([this, &added, socket] { converse(added, socket); });
    }
    // Wake every connection still reading or writing; those inside the engine end with their statement.
    std::list<worker> remaining;
    {
        std::lock_guard hold(workersLock_);
        for (worker& each : workers_) {
            if (each.socket >= 0) {
                ::shutdown(each.socket, SHUT_RDWR);
            }
        }
        remaining.splice(remaining.end(), workers_);
    }
    if (!remaining.empty()) {
        if (auto killer = core_.open()) {
            killer->execute("KILL QUERY WHERE query NOT LIKE 'KILL QUERY%' ASYNC");
        }
    }
    for (worker& each : remaining) {
        each.thread.join();
    }
}

void server::stop() {
    stopping_ = true;
    if (wake_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    }
}

void server::converse(worker& self, int socket) {
    {
        connection client(socket);
        requestLimits limits;
        request asked;
        while (!stopping_) {
            readResult result = client.read(asked, limits, idleSeconds);
            if (result != readResult::ok) {
                handler_.refuseUnread(result, client);
                break;
            }
            if (!handler_.answer(asked, client)) {
                break;
            }
        }
        std::lock_guard hold(workersLock_);
        self.socket = -1;  // from here the socket may close and its number be reused
    }
    std::lock_guard hold(workersLock_);
    self.finished = true;
}

void server::reapFinished() {
    std::list<worker> finished;
    {
        std::lock_guard hold(workersLock_);
        for (auto each = workers_.begin(); each != workers_.end();) {
            auto next = std::next(each);
            if (each->finished) {
                finished.splice(finished.end(), workers_, each);
            }
            each = next;
        }
    }
    for (worker& each : finished) {
        each.thread.join();
    }
}

}  // namespace tallowmere::local
