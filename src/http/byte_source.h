// A stream of bytes read piece by piece, such as the body of an HTTP answer.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"

namespace tallowmere {

class byteSource {
public:
    virtual ~byteSource() = default;
    // Appends the next bytes to `into`: how many, 0 once the stream has ended.
    virtual expected<size_t> read(std::string& into) = 0;
};

}  // namespace tallowmere
