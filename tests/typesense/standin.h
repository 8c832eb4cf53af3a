// A Typesense stand-in for tests: serves the collections listing, one collection and the documents search
// on 127.0.0.1 with Typesense's answer shapes, checks the API key, and records every request it gets.
#pragma once

#include <atomic>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "typesense/standin_data.h"
#include "typesense/standin_filter.h"

namespace tallowmere::standin {

// A request as it arrived.
struct seenRequest {
    std::string method;
    std::string path;   // as sent
    std::string query;  // as sent, after the "?"
    bool questionMark = false;
    std::map<std::string, std::string> parameters;  // form-decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header named `name` (without regard to case), or empty.
    std::string header(std::string_view name) const;
};

// An answer: status and JSON body.
struct answer {
    int status = 200;
    std::string body;
};

// The search endpoint's answer for one collection and the request's parameters.
answer search(const collection& in, const std::map<std::string, std::string>& parameters);

// The JSON of one collection as GET /collections/{name} answers it.
std::string collectionJson(const collection& one);

class server {
public:
    server(std::vector<collection> collections, std::string key);
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Listens on `port` (0: any free one).
    std::expected<void, std::string> start(int port = 0);
    void stop();

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    std::vector<seenRequest> requests() const;
    void forget();

    // The answer to one request (also what the tests of the stand-in itself call).
    answer respond(const seenRequest& request) const;

private:
    void acceptAll();
    void serve(int socket);

    std::vector<collection> collections_;
    std::string key_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> open_;
    std::vector<seenRequest> seen_;
};

// Percent decoding; in a form "+" is a space as well.
std::string formDecoded(std::string_view text, bool plusIsSpace = true);

}  // namespace tallowmere::standin
