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
        if (asked.timeout < timeout) through = std::make_shared<httpClient>(asked.timeout);
        auto answer = through->post(never, httpRequest{asked.url, asked.headers, std::string(asked.body)});
        if (!answer) return std::unexpected(quorvane::failure{answer.error().text()});
        // An insert's answer is short; a refusal's text is kept only as far as a log record needs it.
        long status = answer->status();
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

std::shared_ptr<quorvane::sniffer::Sink> logShippingSink() {
    return logShippingSink([](std::string_view name) {
        const char* value = std::getenv(std::string(name).c_str());
        return std::string(value ? value : "");
    });
}

}  // namespace tallowmere
