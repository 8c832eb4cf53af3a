// The query interface: reads what a request asks (statement, sign-in, settings, parameters, external
// data), runs it in a session of its own and answers the way a ClickHouse server answers.
#pragma once

#include "engine.h"
#include "http.h"
#include "users.h"

namespace tallowmere::local {

class handler {
public:
    handler(const engine& core, const userList& users) : core_(core), users_(users) {}

    // Answers one request; false when the connection must close afterwards.
    bool answer(const request& asked, connection& client);
    // Answers a request that could not be read whole (nothing when the client is gone).
    void refuseUnread(readResult why, connection& client);

private:
    const engine& core_;
    const userList& users_;
};

}  // namespace tallowmere::local
