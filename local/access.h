// What a signed-in user may run. The administrator runs anything; a user who may read everything runs
// in read-only mode, which the engine enforces; any other user runs only SELECTs of the tables granted
// to them and INSERTs into such tables, as the engine's own parser reads the statement.
#pragma once

#include "engine.h"
#include "failure.h"
#include "users.h"

#include <string_view>

namespace tallowmere::local {

// Checks the statement in the session that will run it (its current database and temporary tables
// set, the client's settings not yet applied). `database` is the session's current database.
outcome<void> checkAccess(const user& who, session& in, std::string_view statement, const parameters& values,
                          std::string_view database);

}  // namespace tallowmere::local
