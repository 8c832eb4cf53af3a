// What the process holds open, for checks that nothing is left behind: its threads and its sockets.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tallowmere::testing {

inline size_t threadsRunning() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

inline size_t socketsOpen() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[256];
        ssize_t length = ::readlink(entry.path().c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)).starts_with("socket:")) ++count;
    }
    return count;
}

}  // namespace tallowmere::testing
