// Unguessable texts from the system's random source: names no other program can take ahead of us, session ids,
// passwords made for one run.
#pragma once

#include <cstddef>
#include <string>

namespace tallowmere {

// `count` characters of the base32 alphabet of RFC 4648 (A-Z, 2-7), five random bits each, from getrandom.
std::string randomText(std::size_t count);

}  // namespace tallowmere
