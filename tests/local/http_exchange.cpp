#include "http_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tallowmere {

namespace {

struct receiving {
    std::string* body;
    size_t hangUpAfter;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* into = static_cast<receiving*>(context);
    into->body->append(data, size * count);
    if (into->hangUpAfter != 0 && into->body->size() >= into->hangUpAfter) {
        return 0;  // makes curl abort the transfer and close the connection
    }
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* answer = static_cast<httpAnswer*>(context);
    std::string line(data, size * count);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n ") + 1);
        answer->headers[name] = value;
        if (name == "x-clickhouse-progress") answer->progress.push_back(value);
    }
    return size * count;
}

}  // namespace

std::string httpAnswer::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

httpClient::httpClient() : curl_(curl_easy_init()) {}

httpClient::~httpClient() {
    curl_easy_cleanup(curl_);
}

httpAnswer httpClient::send(const httpAsk& ask) {
    httpAnswer answer;
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, ask.url.c_str());
    curl_slist* headers = nullptr;
    for (const std::string& header : ask.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    if (ask.chunked) {
        headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    }
    curl_mime* mime = nullptr;
    if (!ask.form.empty()) {
        mime = curl_mime_init(curl_);
        for (const formField& field : ask.form) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, field.name.c_str());
            curl_mime_data(part, field.data.data(), field.data.size());
            if (!field.filename.empty()) {
                curl_mime_filename(part, field.filename.c_str());
            }
        }
        curl_easy_setopt(curl_, CURLOPT_MIMEPOST, mime);
    } else if (ask.method == "POST") {
        curl_easy_setopt(curl_, CURLOPT_POST, 1L);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, ask.body.data());
        if (!ask.chunked) {
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ask.body.size()));
        }
    } else if (ask.method == "HEAD") {
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    } else if (ask.method != "GET") {
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, ask.method.c_str());
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    receiving into{&answer.body, ask.hangUpAfter};
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &into);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, ask.timeoutMilliseconds);
    answer.result = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &answer.newConnections);
    curl_slist_free_all(headers);
    if (mime != nullptr) {
        curl_mime_free(mime);
    }
    return answer;
}

std::string urlEncoded(std::string_view text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

std::string rawExchange(int port, std::string_view bytes, int waitMilliseconds, bool hangUp) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return "(no connection)";
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t now = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now <= 0) {
            break;
        }
        sent += static_cast<size_t>(now);
    }
    std::string received;
    if (!hangUp) {
        for (;;) {
            pollfd waiting{socket, POLLIN, 0};
            if (::poll(&waiting, 1, waitMilliseconds) <= 0) {
                break;
            }
            char chunk[65536];
            ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0) {
                break;
            }
            received.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(socket);
    return received;
}

}  // namespace tallowmere
