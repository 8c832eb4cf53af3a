// The saved-views store: one append-only table on the views server.
#pragma once

#include <vector>

#include "clickhouse/client.h"
#include "core/error.h"
#include "core/records.h"
#include "core/token.h"

namespace tallowmere {

// The latest version of every view that is not removed, ordered by server, database, table, name and id.
expected<std::vector<View>> listViews(const tokenPtr& ctx, client& views);

// The check of a view before anything is sent: an id, a server, a database and a table, else
// "view %q names no id, no server or no table", logged as "view refused".
expected<void> checkView(const View& view, bool removed);

// Appends a version of `view`, marked removed or not.
expected<void> storeView(const tokenPtr& ctx, client& views, const View& view, bool removed);

// The JSON line of one stored version.
std::string viewRowJson(const View& view, bool removed);

}  // namespace tallowmere
