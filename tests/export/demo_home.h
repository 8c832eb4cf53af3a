// A local server with the demo data and a home folder whose configuration names it as "local", shared by a
// suite; the program runs headless in that home as a user runs it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_output.h"
#include "core/records.h"
#include "json/binding.h"
#include "local/local_server.h"

namespace tallowmere::testing {

using outcome = callOutcome;

class demoHome : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Runs `tallowmere call WORDS...` (options, method and JSON arguments) in the suite's home folder.
    static outcome call(const std::vector<std::string>& words);

    // The JSON answer of a call that succeeded, read as T.
    template <class T>
    static T answered(const outcome& result) {
        EXPECT_EQ(result.status, 0) << result.err;
        auto read = json::fromJson<T>(result.out);
        EXPECT_TRUE(read) << result.out;
        return read ? *read : T{};
    }

    // The failure text of a call that failed.
    static std::string refused(const outcome& result);

    // The body of an independent statement run as `default`.
    static std::string independently(const std::string& statement);

    static localServer* server_;
    static std::filesystem::path home_;
};

}  // namespace tallowmere::testing
