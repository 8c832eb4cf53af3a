// Supersession of stale asks: a newer ask of a purpose cancels the older call, an older one is refused.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/error.h"
#include "core/token.h"

namespace tallowmere {

class asks {
public:
    // Registers `ask` under `purpose` and answers the token its call runs under, derived from `parent`.
    // An ask not newer than the purpose's latest is refused; an older running call is cancelled.
    expected<tokenPtr> begin(const tokenPtr& parent, const std::string& purpose, std::uint64_t ask);

private:
    struct flight {
        std::uint64_t ask = 0;
        tokenPtr call;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, flight> flights_;
};

}  // namespace tallowmere
