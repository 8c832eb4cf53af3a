/*
 * Keeps, for each purpose, the newest ask number and the token its call runs under, all under one
 * mutex, so a newer ask cancels the running older call and a stale ask is refused.
 */
#include "app/asks.h"

#include "quorvane/slog.h"

namespace tallowmere {

expected<tokenPtr> asks::begin(const tokenPtr& parent, const std::string& purpose, std::uint64_t ask) {
    auto log = quorvane::processLogger().with({{"scope", "begin"}, {"purpose", purpose}, {"ask", ask}});
    std::lock_guard lock(mutex_);
    auto found = flights_.find(purpose);
    if (found != flights_.end()) {
        flight& older = found->second;
        // An equal number is refused too: with newest 5, ask 5 fails wrapping cancelledByNewerAsk,
        // so callers can test it with is(), while ask 6 cancels 5's token.
        if (ask <= older.ask) {
            log.debug("ask superseded before sending", {{"newest", older.ask}});
            const error& cancelled = cancelledByNewerAsk();
            return std::unexpected(error::wrapping(
                fmt::format("{}: ask {} came after ask {}", cancelled.text(), ask, older.ask), {cancelled}));
        }
        log.debug("ask cancels the older one", {{"older", older.ask}});
        older.call->cancel();
    }
    tokenPtr call = parent->derive();
    flights_.insert_or_assign(purpose, flight{ask, call});
    return call;
}

}  // namespace tallowmere
