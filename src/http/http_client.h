// The process's one HTTP client: libcurl behind a small interface, with connections kept alive and shared by
// every server and thread, a total time-out per exchange and cancellation that does not wait for the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/token.h"
#include "http/byte_source.h"

namespace tallowmere {

// What bounds an exchange in time: the whole of it, or each silence (for transfers that may run long).
enum class timeLimit { whole, stall };

// One request: a POST with its body, or a GET (whose body stays empty).
struct httpRequest {
    enum class verb { post, get };
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    timeLimit limit = timeLimit::whole;
    verb method = verb::post;
    // Sees each header of the answer as it arrives, on the thread that sends; until `post` returns.
    std::function<void(std::string_view name, std::string_view value)> onHeader;
};

// An answer whose status and headers are in and whose body is read as it arrives. Dropping it (or `close`)
// ends the exchange: an answer not read to its end closes its connection, so the server stops sending.
class httpAnswer : public byteSource {
public:
    struct exchange;

    httpAnswer();
    explicit httpAnswer(std::unique_ptr<exchange> running);
    httpAnswer(httpAnswer&&) noexcept;
    httpAnswer& operator=(httpAnswer&&) noexcept;
    ~httpAnswer() override;

    long status() const;

    // The first value of the header `name` (matched without regard to case), when the answer has it.
    std::optional<std::string> header(std::string_view name) const;

    // Appends the next bytes of the body to `into`: how many, 0 at its end.
    expected<size_t> read(std::string& into) override;

    // The rest of the body; one beyond `budget` bytes fails with "the answer is larger than %s" and ends the
    // exchange.
    expected<std::string> readAll(std::uint64_t budget = UINT64_MAX);

    // At most the first `cap` bytes of the rest of the body, then the exchange ends; `cut` when more followed.
    struct prefix {
        std::string bytes;
        bool cut = false;
    };
    expected<prefix> readAtMost(std::uint64_t cap);

    void close();

private:
    std::unique_ptr<exchange> exchange_;
};

// Shared by every thread; each exchange runs on the thread that asks for it.
class httpClient {
public:
    // `timeout` bounds each whole exchange, the reading of the answer's body included; an exchange limited by
    // stalls instead fails only when no byte arrived for that long.
    explicit httpClient(std::chrono::milliseconds timeout = std::chrono::seconds(70));
    ~httpClient();
    httpClient(const httpClient&) = delete;
    httpClient& operator=(const httpClient&) = delete;

    // Whether `request` can be sent: an unusable URL, or a header value holding a line break, is refused.
    static expected<void> check(const httpRequest& request);

    // Sends `request` under `call` and answers once the status and headers are in. Ending the token aborts
    // the exchange at once, also while its body is being read.
    expected<httpAnswer> post(const tokenPtr& call, const httpRequest& request);

    // `post` for a request whose method is GET: no body, no content headers of its own.
    expected<httpAnswer> get(const tokenPtr& call, httpRequest request) {
        request.method = httpRequest::verb::get;
        return post(call, request);
    }

    struct pool;

private:
    std::shared_ptr<pool> pool_;
    std::chrono::milliseconds timeout_;
};

}  // namespace tallowmere
