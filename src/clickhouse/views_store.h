// The saved-views store: one append-only table on the views server.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "clickhouse/client.h"
#include "core/error.h"
#include "core/records.h"
#include "core/token.h"

namespace tallowmere {

// The statements that make the store's table where it is missing, as on an engine the program runs itself; a
// server someone else runs has it made by its administrator.
inline constexpr std::array<std::string_view, 2> viewsTableStatements = {
    "CREATE DATABASE IF NOT EXISTS tallowmere",
    "CREATE TABLE IF NOT EXISTS tallowmere.views (id String, server String, database String, table String, "
    "name String, view String, removed Bool, saved_at DateTime64(6) DEFAULT now64(6)) "
    "ENGINE = MergeTree ORDER BY (id, saved_at)",
};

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
