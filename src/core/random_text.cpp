#include "core/random_text.h"

#include <sys/random.h>

#include <cerrno>

namespace tallowmere {

std::string randomText(std::size_t count) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    text.reserve(count);
    unsigned char drawn[32];
    while (text.size() < count) {
        ssize_t got = ::getrandom(drawn, sizeof drawn, 0);
        if (got < 0) continue;  // only EINTR: the call blocks until the source is ready
        for (ssize_t i = 0; i < got && text.size() < count; ++i) text += alphabet[drawn[i] & 31];
    }
    return text;
}

}  // namespace tallowmere
