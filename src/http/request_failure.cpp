#include "http/request_failure.h"

#include <string>

namespace tallowmere {

error failed(const tokenPtr& call, const quorvane::logger& log, std::string_view what, const error& failure,
             std::vector<quorvane::attr> attributes, std::optional<std::string> loggedAs) {
    if (call && call->cancelled()) {
        if (log.enabled(quorvane::level::debug)) {
            attributes.push_back({"during", std::string(what)});
            attributes.push_back(loggedAs ? quorvane::attr{"error", *loggedAs} : quorvane::attr{"error", failure});
            log.debug("request cancelled", std::move(attributes));
        }
        const error& cancelled = cancelledByNewerAsk();
        return error::wrapping(cancelled.text() + ": " + failure.text(), {cancelled, failure});
    }
    if (log.enabled(quorvane::level::error)) {
        attributes.push_back(loggedAs ? quorvane::attr{"error", *loggedAs} : quorvane::attr{"error", failure});
        log.error(what, std::move(attributes));
    }
    return failure;
}

}  // namespace tallowmere
