#include "http/byte_source.h"

#include "http/budget.h"

namespace tallowmere {

expected<std::string> readRest(byteSource& source, std::uint64_t budget) {
    std::string body;
    while (true) {
        auto got = source.read(body);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return body;
        if (body.size() > budget) return std::unexpected(overBudget("the answer is", budget));
    }
}

}  // namespace tallowmere
