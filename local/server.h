// The listening socket on loopback and one thread per connection, with a clean stop.
#pragma once

#include "engine.h"
#include "handler.h"
#include "http.h"
#include "users.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace tallowmere::local {

class server {
public:
    server(const engine& core, const userList& users) : core_(core), handler_(core, users) {}
    server(const server&) = delete;
    server& operator=(const server&) = delete;
    ~server();

    // Listens on 127.0.0.1 at `port` (0 for a free one); gives the port taken, or why it could not.
    std::expected<int, std::string> listen(int port);
    // Accepts and serves connections until `stop`; returns once every connection has ended.
    void serve();
    // Asks `serve` to end; safe from any thread, before or during `serve`.
    void stop();

private:
    struct worker {
        std::thread thread;
        int socket = -1;  // -1 once the connection is closing
        bool finished = false;
    };

    void converse(worker& self, int socket);
    void reapFinished();

    const engine& core_;
    handler handler_;
    int listener_ = -1;
    int wake_ = -1;
    std::atomic<bool> stopping_ = false;
    std::mutex workersLock_;
    std::list<worker> workers_;
};

}  // namespace tallowmere::local
