/*
 * Sends log records to an HTTP log endpoint. httpPoster makes the post function the log sink
 * calls, keeping one client for the usual timeout. logShippingSink reads the endpoint and password
 * through a lookup, from the environment by default. deferredShippingSink builds the sink with a
 * fixed base address and, on every post, puts the endpoint it resolves at that moment in its
 * place.
 */
#include "app/log_shipping.h"

#include <cstdlib>

#include "http/budget.h"
#include "http/http_client.h"

namespace tallowmere {

quorvane::sniffer::poster httpPoster(std::chrono::milliseconds timeout) {
    auto client = std::make_shared<httpClient>(timeout);
    auto never = token::background();
    return [client, timeout, never](const quorvane::sniffer::postRequest& asked)
               -> std::expected<quorvane::sniffer::postAnswer, quorvane::failure> {
        // A shorter limit (near a deadline) takes a client of its own, without the kept connection.
        std::shared_ptr<httpClient> through = client;
        // A request with a shorter timeout gets a new client with that limit, so the shared client
        // keeps its own timeout.
        if (asked.timeout < timeout) through = std::make_shared<httpClient>(asked.timeout);
        // The background token never cancels, so only the client's timeout bounds a post.
        auto answer = through->post(never, httpRequest{asked.url, asked.headers, std::string(asked.body)});
        if (!answer) return std::unexpected(quorvane::failure{answer.error().text()});
        // An insert's answer is short; a refusal's text is kept only as far as a log record needs it.
        long status = answer->status();
        // At most refusalCap bytes of the answer are read; a read failure fails the post with its
        // text.
        auto body = answer->readAtMost(refusalCap);
        if (!body) return std::unexpected(quorvane::failure{body.error().text()});
        return quorvane::sniffer::postAnswer{status, std::move(body->bytes)};
    };
}

std::shared_ptr<quorvane::sniffer::Sink> logShippingSink(
    const std::function<std::string(std::string_view)>& lookup) {
    quorvane::sniffer::config settings;
    settings.endpoint = lookup(logsURLVariable);
    while (settings.endpoint.ends_with('/')) settings.endpoint.pop_back();
    settings.stream = std::string(logsStream);
    settings.password = lookup(logsPasswordVariable);
    auto send = httpPoster(settings.requestTimeout);
    return quorvane::sniffer::New(std::move(settings), std::move(send));
}

std::shared_ptr<quorvane::sniffer::Sink> deferredShippingSink(
    std::string password, std::function<std::expected<std::string, std::string>()> endpoint) {
    // The transport is made with a stand-in address; each post puts the real one in its place.
    static constexpr std::string_view standIn = "http://log-server.invalid";
    quorvane::sniffer::config settings;
    settings.endpoint = std::string(standIn);
    settings.stream = std::string(logsStream);
    settings.password = std::move(password);
    auto send = httpPoster(settings.requestTimeout);
    auto resolved = [send, endpoint = std::move(endpoint)](const quorvane::sniffer::postRequest& asked)
        -> std::expected<quorvane::sniffer::postAnswer, quorvane::failure> {
        // The endpoint is resolved on each post, and a failure to resolve fails that post with its
        // text.
        auto base = endpoint();
        if (!base) return std::unexpected(quorvane::failure{base.error()});
        quorvane::sniffer::postRequest real = asked;
        // Only a URL starting with the fixed base is changed: the base is replaced by the resolved
        // one and the path after it is kept.
        if (real.url.starts_with(standIn)) real.url = *base + real.url.substr(standIn.size());
        return send(real);
    };
    return quorvane::sniffer::New(std::move(settings), std::move(resolved));
}

std::shared_ptr<quorvane::sniffer::Sink> logShippingSink() {
    return logShippingSink([](std::string_view name) {
        // An unset variable reads as an empty string.
        const char* value = std::getenv(std::string(name).c_str());
        return std::string(value ? value : "");
    });
}

}  // namespace tallowmere
