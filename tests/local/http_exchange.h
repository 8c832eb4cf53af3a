// A small HTTP client for the local server's tests: libcurl for ordinary exchanges, raw sockets for
// requests no ordinary client sends.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

struct formField {
    std::string name;
    std::string data;
    std::string filename;  // set for a file part
};

struct httpAsk {
    std::string method = "POST";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::vector<formField> form;  // sent as multipart/form-data when given
    bool chunked = false;         // sends the body with chunked transfer encoding
    size_t hangUpAfter = 0;       // closes the connection once this many answer bytes arrived (0: read all)
    long timeoutMilliseconds = 120000;  // gives up (and closes the connection) after this long
};

struct httpAnswer {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::vector<std::string> progress;           // every X-ClickHouse-Progress value, in arrival order
    std::string body;
    long newConnections = 0;

    std::string header(const std::string& name) const;
};

// One curl handle: consecutive exchanges reuse its connection.
class httpClient {
public:
    httpClient();
    httpClient(const httpClient&) = delete;
    httpClient& operator=(const httpClient&) = delete;
    ~httpClient();

    httpAnswer send(const httpAsk& ask);

private:
    CURL* curl_;
};

std::string urlEncoded(std::string_view text);

// Sends `bytes` on a new connection to 127.0.0.1:port and gives everything received until the server
// closes it or `waitMilliseconds` pass without a byte. With `hangUp`, closes right after sending.
std::string rawExchange(int port, std::string_view bytes, int waitMilliseconds, bool hangUp = false);

}  // namespace tallowmere
