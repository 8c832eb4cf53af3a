// The demo data: a database `demo` of events and the users they belong to, the log streams behind
// `logs.streams`, and the saved-views table, so every screen of the program has something to show.
#pragma once

#include "engine.h"
#include "failure.h"

#include <string>

namespace tallowmere::local {

// Loads the demo tables once per data folder (a marker file in `folder` records it), then tops the
// log streams up to now, so they always hold a week of records that ends at the present.
outcome<void> loadDemo(const engine& core, const std::string& folder);

}  // namespace tallowmere::local
