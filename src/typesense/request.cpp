// The one way every call reaches a Typesense server: a GET with the API key.
#include "typesense/typesense.h"

#include "typesense/request.h"
#include "http/budget.h"
#include "http/http_client.h"
#include "http/request_failure.h"
#include "http/url_query.h"
#include "quorvane/slog.h"

namespace tallowmere {

namespace {

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

quorvane::logger requestLogger(const std::string& server, const std::string& purpose, const std::string& path) {
    return quorvane::processLogger().with(
        {{"scope", "request"}, {"server", server}, {"purpose", purpose}, {"path", path}});
}

// The failure of a status other than 200, with the server's message when its body carries one.
error refusal(const quorvane::logger& log, long status, const std::string& body) {
    auto refused = json::fromJson<typesenseError>(body);
    if (refused && !refused->message.empty()) {
        log.error("typesense refused the request", {{"status", status}, {"message", refused->message}});
        return error(fmt::format("typesense returned {}: {}", status, refused->message));
    }
    log.error("typesense refused the request unreadably", {{"status", status}, {"answer", body}});
    return error(fmt::format("typesense returned {}: {}", status, trimmed(body)));
}

// The start of a refusal's body: its message is for people, and a body of any size may come.
expected<std::string> readRefusal(httpAnswer& answer) {
    auto start = answer.readAtMost(refusalCap);
    if (!start) return std::unexpected(start.error());
    if (start->cut) start->bytes += fmt::format(" (cut at {})", sizeText(refusalCap));
    return std::move(start->bytes);
}

}  // namespace

expected<std::string> typesense::fetch(const tokenPtr& ctx, const std::string& purpose, const std::string& path,
                                       const searchParameters& parameters) const {
    auto log = requestLogger(name_, purpose, path);
    if (key_.empty()) {
        error refused(fmt::format("server {} has no key", name_));
        log.error("cannot sign in", {{"error", refused}});
        return std::unexpected(refused);
    }
    parameterSet set;
    for (const auto& [parameter, value] : parameters) set[parameter] = {value};
    httpRequest request{.url = address_ + path + "?" + encodeQuery(set), .headers = {{"X-TYPESENSE-API-KEY", key_}}};
    if (auto usable = httpClient::check(request); !usable) {
        error refused = wrap("building the request", usable.error());
        log.error("could not build the request", {{"error", refused}});
        return std::unexpected(refused);
    }
    auto answer = http_->get(ctx, request);
    if (!answer) {
        return std::unexpected(
            wrap("typesense request failed", failed(ctx, log, "typesense request failed", answer.error())));
    }
    long status = answer->status();
    auto body = status == 200 ? answer->readAll(budget_) : readRefusal(*answer);
    answer->close();
    if (!body) {
        error cause = failed(ctx, log, "could not read typesense's answer", body.error(), {{"status", status}});
        return std::unexpected(wrap("reading typesense's answer", cause));
    }
    if (status != 200) return std::unexpected(refusal(log, status, *body));
    return body;
}

error typesense::undecodable(const std::string& purpose, const std::string& path, const error& cause) const {
    requestLogger(name_, purpose, path).error("could not decode typesense's answer", {{"error", cause}});
    return wrap("decoding typesense's answer", cause);
}

}  // namespace tallowmere
