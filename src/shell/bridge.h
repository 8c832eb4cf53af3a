// The page's way into the backend: one script-message handler and the global object the page calls.
#pragma once

#include <memory>
#include <vector>

#include "app/bound.h"
#include "core/token.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tallowmere {

class App;

// The page's global object and the script-message handler behind it share this name.
inline constexpr const char* bridgeName = "tallowmere";

// The most bytes of JSON arguments one call may carry.
inline constexpr size_t largestCall = size_t{64} << 20;

// Offers every bound method of `app` (and `extra` ones) to the page as `tallowmere.app.NAME(...args)`,
// an async function, and the shell's own functions as `tallowmere.shell.NAME(...)`. Each call runs on a
// worker thread; its answer settles the page's promise on the window's thread.
class bridge {
public:
    bridge(App& app, tokenPtr shell, std::vector<boundMethod> extra);
    ~bridge();
    bridge(const bridge&) = delete;
    bridge& operator=(const bridge&) = delete;

    // Registers the message handler and the script that defines the global object, for pages under
    // the URI prefix `origin`.
    void install(WebKitUserContentManager* content, const char* origin);

    // Stops taking calls, drops the ones not yet started and waits for the running ones (the shell's
    // token is cancelled first, so they end soon). On the window's thread.
    void close();

    struct state;  // the calls in flight; bridge.cpp has it

private:
    std::shared_ptr<state> state_;
};

}  // namespace tallowmere
