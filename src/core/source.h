// What every server kind implements, and the capabilities a kind may add.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/save_dialog.h"
#include "core/token.h"

namespace tallowmere {

// A live, immutable server, shared by every call that found it in the registry.
class source {
public:
    virtual ~source() = default;
    // Every column of every table of the server.
    virtual expected<std::vector<Column>> columns(const tokenPtr& ctx) = 0;
    virtual expected<Total> count(const tokenPtr& ctx, const Spec& spec) = 0;
    virtual expected<Tally> facet(const tokenPtr& ctx, const Spec& spec, const std::string& ref,
                                  const std::string& search) = 0;
    // The text that names the login, shown by the page.
    virtual std::string login() const = 0;
    // The condition operator names the kind accepts.
    virtual std::vector<std::string> ops() const = 0;
    virtual expected<Page> rows(const tokenPtr& ctx, const Spec& spec) = 0;
    virtual expected<std::vector<Table>> tables(const tokenPtr& ctx) = 0;
};

// The statements a view sends, for display.
class shaping {
public:
    virtual ~shaping() = default;
    virtual expected<std::string> statements(const tokenPtr& ctx, const Spec& spec) = 0;
};

class charting {
public:
    virtual ~charting() = default;
    virtual expected<Plot> chart(const tokenPtr& ctx, const Spec& spec, const ChartSpec& chart) = 0;
};

class querying {
public:
    virtual ~querying() = default;
    virtual expected<Dialect> dialect(const tokenPtr& ctx) = 0;
    virtual expected<Answer> query(const tokenPtr& ctx, const std::string& database, const std::string& statement) = 0;
};

class exporting {
public:
    virtual ~exporting() = default;
    virtual expected<std::string> copy(const tokenPtr& ctx, const std::vector<Header>& headers,
                                       const std::vector<std::string>& names, const std::vector<std::string>& raw,
                                       const std::string& format) = 0;
    virtual expected<std::vector<Format>> formats(const tokenPtr& ctx) = 0;
    // Saves the whole view into the file that `ask` names; "" when the user cancels.
    virtual expected<std::string> save(const tokenPtr& ctx, const Spec& spec, const std::vector<std::string>& names,
                                       const std::string& format, const saveDialog& ask) = 0;
};

class unwrapping {
public:
    virtual ~unwrapping() = default;
    virtual expected<std::vector<Column>> paths(const tokenPtr& ctx, const std::string& database,
                                                const std::string& table, const std::string& column) = 0;
};

class logging {
public:
    virtual ~logging() = default;
    virtual expected<LogsResult> logsQuery(const tokenPtr& ctx, const LogsFilter& filter) = 0;
    virtual expected<std::vector<LogsRecord>> logsRecords(const tokenPtr& ctx, const LogsFilter& filter) = 0;
};

// The word each capability is named by in refusals.
template <class Capability>
constexpr const char* capabilityWord();
template <> constexpr const char* capabilityWord<shaping>() { return "statements"; }
template <> constexpr const char* capabilityWord<charting>() { return "charts"; }
template <> constexpr const char* capabilityWord<querying>() { return "query console"; }
template <> constexpr const char* capabilityWord<exporting>() { return "export"; }
template <> constexpr const char* capabilityWord<unwrapping>() { return "json paths"; }
template <> constexpr const char* capabilityWord<logging>() { return "logs"; }

}  // namespace tallowmere
