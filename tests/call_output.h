// What `tallowmere call` writes on standard error, as the tests compare it.
#pragma once

#include <string>

namespace tallowmere {

// The text without the leading notice that log shipping is off ("sniffer: ..."), which every run
// without a shipping endpoint prints before its own output.
inline std::string withoutShippingNotice(std::string text) {
    if (!text.starts_with("sniffer: ")) return text;
    auto end = text.find('\n');
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    return text;
}

}  // namespace tallowmere
