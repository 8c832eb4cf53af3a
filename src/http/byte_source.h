// A stream of bytes read piece by piece, such as the body of an HTTP answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace tallowmere {

class byteSource {
public:
    virtual ~byteSource() = default;
    // Appends the next bytes to `into`: how many, 0 once the stream has ended.
    virtual expected<size_t> read(std::string& into) = 0;
};

// The rest of `source`; one beyond `budget` bytes fails with "the answer is larger than %s".
expected<std::string> readRest(byteSource& source, std::uint64_t budget);

}  // namespace tallowmere
