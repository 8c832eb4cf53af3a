// HTTP/1.1 over one accepted socket: reading requests (Content-Length and chunked bodies, 100-continue)
// and writing answers (chunked, or whole with Content-Length).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowmere::local {

// A header as received or sent; received names are lower-cased.
using header = std::pair<std::string, std::string>;

struct request {
    std::string method;
    std::string target;  // as sent: path and query string
    std::string path;
    std::string query;  // after '?', still percent-encoded
    int minorVersion = 1;
    std::vector<header> headers;
    std::string body;

    // The value of the first header named `name` (lower case), or empty.
    std::string_view headerValue(std::string_view name) const;
    // Whether the client keeps the connection open after this exchange.
    bool keepAlive() const;
};

// How far a request may grow before it is refused.
struct requestLimits {
    size_t requestLine = 1 << 20;
    size_t head = 2 << 20;
    size_t body = size_t{256} << 20;
};

// Why reading a request stopped.
enum class readResult {
    ok,
    closed,           // the client went away, or sent nothing before the idle time-out
    malformed,        // not an HTTP/1.x request; answered 400 and closed
    uriTooLong,       // request line over the limit
    headTooLarge,     // headers over the limit
    bodyTooLarge,     // declared or sent body over the limit
    lengthRequired,   // a POST body with neither Content-Length nor chunked encoding
};

class connection {
public:
    explicit connection(int socket);
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    ~connection();

    // Waits up to `idleSeconds` for a request, then reads it whole within the limits.
    readResult read(request& into, const requestLimits& limits, int idleSeconds);
    // Sends all of `bytes`; false when the client is gone.
    bool send(std::string_view bytes);
    // Sends the pieces in order with one system call where possible.
    bool send(std::initializer_list<std::string_view> pieces);
    // Whether the client has closed its side or the connection broke (without reading any data).
    bool hungUp() const;
    int socket() const { return socket_; }

private:
    bool fill(size_t wanted);  // reads more into the buffer; false on close, error or time-out
    readResult readHead(request& into, const requestLimits& limits);
    readResult readBody(request& into, const requestLimits& limits);
    readResult readChunked(request& into, const requestLimits& limits);

    int socket_;
    std::string buffer_;  // received and not yet consumed
};

// The reason phrase of a status code.
std::string_view reasonPhrase(int status);

// Writes one answer: the status line and headers, then the body whole or in chunks.
class responder {
public:
    responder(connection& to, const request& answering);

    // Whether the connection stays open after this answer.
    bool keepAlive() const { return keepAlive_; }
    void closeAfter() { keepAlive_ = false; }

    // Sends the status line and the first headers of an answer whose head is not complete yet (a statement
    // reports its progress in further headers while it runs); `whole` and `start` then send only the headers
    // they are given, after these, and their status is the one sent here.
    bool open(int status, const std::vector<header>& headers);
    // One more header of an open head.
    bool add(const header& line);
    bool opened() const { return opened_; }

    // A whole answer with Content-Length.
    bool whole(int status, const std::vector<header>& headers, std::string_view body);
    // The head of a chunked answer (plain body until close for HTTP/1.0).
    bool start(int status, const std::vector<header>& headers);
    bool piece(std::string_view bytes);
    // Ends a chunked answer properly.
    bool finish();

private:
    std::string head(int status, const std::vector<header>& headers) const;
    // The head's text still to send: all of it, or after `open` only these headers.
    std::string rest(int status, const std::vector<header>& headers) const;

    connection& to_;
    bool headOnly_;
    bool chunked_;
    bool keepAlive_;
    bool opened_ = false;
};

}  // namespace tallowmere::local
