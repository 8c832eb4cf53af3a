// The stand-in with the demo collections and a 600-document collection, started for a test suite.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "typesense/standin.h"

namespace tallowmere::testing {

inline constexpr const char* standinKey = "k3y with spaces & symbols";

// The demo data set and "numbers": documents n = 0..599 with a label each.
inline std::string standinDataSet() {
    std::ifstream file(TYPESENSE_DEMO_DATA);
    std::string demo(std::istreambuf_iterator<char>(file), {});
    std::string numbers = R"({"schema":{"name":"numbers","fields":[{"name":"n","type":"int32","facet":true},
        {"name":"label","type":"string","facet":true}]},"documents":[)";
    for (int n = 0; n < 600; ++n) {
        numbers += (n ? "," : "") + fmt::format(R"({{"id":"n{}","n":{},"label":"{}"}})", n, n, n % 2 ? "odd" : "even");
    }
    numbers += "]}";
    size_t close = demo.rfind(']');
    return demo.substr(0, close) + "," + numbers + "]";
}

inline std::unique_ptr<standin::server> startStandin(std::string key = standinKey) {
    auto collections = standin::readDataSet(standinDataSet());
    EXPECT_TRUE(collections) << collections.error();
    auto made = std::make_unique<standin::server>(collections ? std::move(*collections) : std::vector<standin::collection>{},
                                                  std::move(key));
    auto started = made->start();
    EXPECT_TRUE(started) << started.error();
    return made;
}

}  // namespace tallowmere::testing
