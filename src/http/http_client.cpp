#include "http/http_client.h"

#include "http/budget.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace tallowmere {

namespace {

// Idle handles kept for reuse; each holds at most one open connection.
constexpr size_t idleLimit = 16;

// How long connecting may take, the TLS handshake included: a peer that accepts but never answers the
// handshake (a plain-HTTP port behind an https URL) fails within it instead of within the whole time-out.
constexpr long connectMilliseconds = 10'000;

// libcurl reads the socket in pieces of this size; larger pieces mean fewer calls per answer.
constexpr long receiveBuffer = 256 * 1024;

std::once_flag curlReady;

// libcurl's words for a failure, in the lower-case form of the program's failure texts.
std::string describe(CURLcode code, const char* details) {
    std::string text = details != nullptr && details[0] != '\0' ? details : curl_easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && std::isupper(text[1]))) {
        text[0] = static_cast<char>(text[0] + 32);
    }
    return text;
}

// A header line holding a line break (or a NUL) would split the request and smuggle in lines of its own.
bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n", 0) != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

// A URL as failure texts may show it: no user-info part, no query and no fragment, which may hold secrets.
std::string shownUrl(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    size_t authority = url.find("//");
    authority = authority == std::string_view::npos ? 0 : authority + 2;
    size_t at = url.find('@', authority);
    size_t slash = url.find('/', authority);
    if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at)) return std::string(url);
    return std::string(url.substr(0, authority)) + "***" + std::string(url.substr(at));
}

// The scheme, host and port of a URL: exchanges with the same origin can share a connection.
expected<std::string> originOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return fail("out of memory");
    CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (code == CURLUE_OK) code = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    if (code == CURLUE_OK) code = curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    if (code == CURLUE_OK) code = curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    if (code == CURLUE_OK) origin = fmt::format("{}://{}:{}", scheme, host, port);
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    if (code != CURLUE_OK) {
        std::string why = curl_url_strerror(code);
        if (!why.empty()) why[0] = static_cast<char>(std::tolower(why[0]));
        return fail(fmt::format("url {}: {}", tallowmere::quoted(shownUrl(url)), why));
    }
    if (!origin.starts_with("http://") && !origin.starts_with("https://")) {
        return fail(fmt::format("url {}: only http and https are spoken", tallowmere::quoted(shownUrl(url))));
    }
    return origin;
}

}  // namespace

// Multi handles not in use, each with the connection its last exchange left open.
struct httpClient::pool {
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, CURLM*>> idle;  // origin and handle, most recently used last

    ~pool() {
        for (auto& [origin, multi] : idle) curl_multi_cleanup(multi);
    }

    // A handle for an exchange with `origin`, preferring one whose connection goes there.
    CURLM* take(const std::string& origin) {
        {
            std::lock_guard lock(mutex);
            for (size_t i = idle.size(); i-- > 0;) {
                if (idle[i].first != origin) continue;
                CURLM* multi = idle[i].second;
                idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(i));
                return multi;
            }
        }
        CURLM* multi = curl_multi_init();
        if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
        return multi;
    }

    void give(const std::string& origin, CURLM* multi) {
        CURLM* dropped = nullptr;
        {
            std::lock_guard lock(mutex);
            idle.emplace_back(origin, multi);
            if (idle.size() > idleLimit) {
                dropped = idle.front().second;
                idle.erase(idle.begin());
            }
        }
        if (dropped != nullptr) curl_multi_cleanup(dropped);
    }
};

// One exchange in flight: its handles, what has arrived, and how it ended.
struct httpAnswer::exchange {
    std::shared_ptr<httpClient::pool> owner;
    std::string origin;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string body;
    char details[CURL_ERROR_SIZE] = {};

    long status = 0;
    bool headersIn = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::function<void(std::string_view, std::string_view)> watchHeader;  // while the head arrives
    std::string early;            // body bytes that arrived while no reader was waiting
    std::string* into = nullptr;  // the reader's buffer while it waits
    size_t delivered = 0;

    // Set for an exchange bounded by stalls: the longest silence allowed, and when a byte last arrived.
    std::optional<std::chrono::milliseconds> stall;
    std::chrono::steady_clock::time_point lastArrival = std::chrono::steady_clock::now();
    bool stalled = false;

    std::optional<error> inside;  // why a callback stopped the transfer
    bool finished = false;
    CURLcode outcome = CURLE_OK;
    std::atomic<bool> cancelled{false};
    token::subscription wake;

    ~exchange() { end(); }

    // Releases every handle: a finished exchange returns its handle (and connection) to the pool, an
    // unfinished one closes its connection.
    void end() {
        wake = {};  // no wake-up runs after this, so the handle can go
        if (easy != nullptr) {
            if (multi != nullptr) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        curl_slist_free_all(headerList);
        headerList = nullptr;
        if (multi == nullptr) return;
        if (finished && outcome == CURLE_OK && owner) {
            owner->give(origin, multi);
        } else {
            curl_multi_cleanup(multi);
        }
        multi = nullptr;
    }

    // libcurl is C: an exception must not unwind through it. A callback that throws ends the transfer (a
    // length other than the one given stops it) and keeps why, for `failure`.
    template <class Callback>
    static size_t guarded(void* self, size_t length, Callback&& callback) {
        auto* running = static_cast<exchange*>(self);
        try {
            callback(*running);
            return length;
        } catch (const std::bad_alloc&) {
            running->inside = error("out of memory while the answer arrived");
        } catch (const std::exception& thrown) {
            running->inside = error(fmt::format("the answer could not be taken: {}", thrown.what()));
        } catch (...) {
            running->inside = error("the answer could not be taken");
        }
        return length == 0 ? 1 : 0;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        size_t length = size * count;
        return guarded(self, length, [&](exchange& running) { running.takeBody(data, length); });
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        size_t length = size * count;
        return guarded(self, length, [&](exchange& running) { running.takeHeader(data, length); });
    }

    void takeBody(const char* data, size_t length) {
        if (into != nullptr) {
            into->append(data, length);
        } else {
            early.append(data, length);
        }
        delivered += length;
        lastArrival = std::chrono::steady_clock::now();
    }

    void takeHeader(const char* data, size_t length) {
        lastArrival = std::chrono::steady_clock::now();
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            headers.clear();  // a new answer (after an interim one) starts
        } else if (line.empty()) {
            long answered = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answered);
            if (answered >= 200) {
                status = answered;
                headersIn = true;
            }
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            headers.emplace_back(line.substr(0, colon), value);
            if (watchHeader) watchHeader(line.substr(0, colon), value);
        }
    }

    error failure() const {
        if (inside) return *inside;
        if (cancelled.load()) return error("the exchange was cancelled");
        if (stalled) return error(fmt::format("no byte arrived for {} ms", stall->count()));
        return error(describe(outcome, details));
    }

    // How long one wait for the network may last: short enough to notice a stall on time.
    int pollMilliseconds() const {
        if (!stall) return 1000;
        return static_cast<int>(std::clamp<std::int64_t>(stall->count() / 4, 10, 1000));
    }

    // Whether the exchange has been silent for longer than its stall bound allows; once, for good.
    bool silentTooLong() {
        if (stall && !finished && std::chrono::steady_clock::now() - lastArrival > *stall) stalled = true;
        return stalled;
    }

    // Moves the transfer on until `enough` holds or it ends; fails when it failed, stalled or was cancelled.
    template <class Enough>
    expected<void> drive(Enough&& enough) {
        while (true) {
            if (cancelled.load(std::memory_order_acquire) || stalled) return std::unexpected(failure());
            if (enough() || finished) return {};
            int running = 0;
            CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK) return fail(curl_multi_strerror(code));
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                finished = true;
                outcome = message->data.result;
            }
            // Checked only after libcurl has taken what waited on the socket, so a slow reader is no stall.
            if (enough() || finished || silentTooLong()) continue;
            code = curl_multi_poll(multi, nullptr, 0, pollMilliseconds(), nullptr);
            if (code != CURLM_OK) return fail(curl_multi_strerror(code));
        }
    }
};

// ---- httpAnswer ----

httpAnswer::httpAnswer() = default;
httpAnswer::httpAnswer(std::unique_ptr<exchange> running) : exchange_(std::move(running)) {}
httpAnswer::httpAnswer(httpAnswer&&) noexcept = default;
httpAnswer& httpAnswer::operator=(httpAnswer&&) noexcept = default;
httpAnswer::~httpAnswer() = default;

long httpAnswer::status() const {
    return exchange_ ? exchange_->status : 0;
}

std::optional<std::string> httpAnswer::header(std::string_view name) const {
    if (!exchange_) return std::nullopt;
    for (const auto& [key, value] : exchange_->headers) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < key.size() && same; ++i) {
            same =
                std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return value;
    }
    return std::nullopt;
}

expected<size_t> httpAnswer::read(std::string& into) {
    if (!exchange_) return size_t{0};
    exchange& running = *exchange_;
    if (!running.early.empty()) {
        size_t length = running.early.size();
        into.append(running.early);
        running.early.clear();
        return length;
    }
    size_t before = running.delivered;
    running.into = &into;
    auto driven = running.drive([&] { return running.delivered != before; });
    running.into = nullptr;
    size_t length = running.delivered - before;
    if (length > 0) return length;  // a failure that came with the last bytes shows on the next read
    if (!driven) return std::unexpected(driven.error());
    if (running.finished && running.outcome != CURLE_OK) return std::unexpected(running.failure());
    return size_t{0};
}

expected<std::string> httpAnswer::readAll(std::uint64_t budget) {
    auto body = readRest(*this, budget);
    if (!body) close();
    return body;
}

expected<httpAnswer::prefix> httpAnswer::readAtMost(std::uint64_t cap) {
    prefix kept;
    while (kept.bytes.size() <= cap) {
        auto got = read(kept.bytes);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return kept;
    }
    kept.bytes.resize(cap);
    kept.cut = true;
    close();
    return kept;
}

void httpAnswer::close() {
    exchange_.reset();
}

// ---- httpClient ----

httpClient::httpClient(std::chrono::milliseconds timeout) : pool_(std::make_shared<pool>()), timeout_(timeout) {
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

httpClient::~httpClient() = default;

expected<void> httpClient::check(const httpRequest& request) {
    auto origin = originOf(request.url);
    if (!origin) return std::unexpected(origin.error());
    for (const auto& [name, value] : request.headers) {
        if (holdsLineBreak(name) || holdsLineBreak(value)) {
            return fail(fmt::format("header {} holds a line break", name));
        }
    }
    return {};
}

expected<httpAnswer> httpClient::post(const tokenPtr& call, const httpRequest& request) {
    auto checked = check(request);
    if (!checked) return std::unexpected(checked.error());
    auto running = std::make_unique<httpAnswer::exchange>();
    running->owner = pool_;
    running->origin = *originOf(request.url);
    running->multi = pool_->take(running->origin);
    running->easy = curl_easy_init();
    if (running->multi == nullptr || running->easy == nullptr) return fail("out of memory");
    running->body = request.body;
    running->watchHeader = request.onHeader;
    for (const auto& [name, value] : request.headers) {
        running->headerList = curl_slist_append(running->headerList, (name + ": " + value).c_str());
    }
    bool posting = request.method == httpRequest::verb::post;
    // No waiting for a "100 Continue" before a large body.
    if (posting) running->headerList = curl_slist_append(running->headerList, "Expect:");

    CURL* easy = running->easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    if (posting) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, running->body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(running->body.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, running->headerList);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &httpAnswer::exchange::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, running.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &httpAnswer::exchange::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, running.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, running->details);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (request.limit == timeLimit::stall) {
        running->stall = timeout_;  // no whole bound: libcurl's own time-out stays off
    } else {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(connectMilliseconds, timeout_.count()));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBuffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (curl_multi_add_handle(running->multi, easy) != CURLM_OK) return fail("could not start the exchange");

    httpAnswer::exchange* raw = running.get();
    running->wake = call->onCancel([raw] {
        raw->cancelled.store(true, std::memory_order_release);
        curl_multi_wakeup(raw->multi);
    });
    auto driven = running->drive([raw] { return raw->headersIn; });
    running->watchHeader = nullptr;  // what it refers to belongs to the caller, who may be gone when trailers come
    if (!driven) return std::unexpected(driven.error());
    if (!running->headersIn) {
        if (running->outcome != CURLE_OK) return std::unexpected(running->failure());
        return fail("the server closed the connection without an answer");
    }
    return httpAnswer(std::move(running));
}

}  // namespace tallowmere
