// The logs explorer: a first page of records with the facets beside it, and further pages older or newer.
#include "clickhouse/logs.h"

#include "clickhouse/clickhouse.h"
#include "clickhouse/select.h"
#include "json/binding.h"
#include "quorvane/slog.h"

#include <chrono>
#include <optional>
#include <thread>

namespace tallowmere {

namespace {

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

// Builds a statement and reads its rows on the logs client.
template <class T, class Build>
expected<std::vector<T>> selectLogs(const tokenPtr& ctx, client& logs, const std::string& purpose, Build&& build) {
    expected<logsStatement> built = build();
    if (!built) return std::unexpected(built.error());
    return selectRows<T>(ctx, logs, purpose, built->text, built->params);
}

// One failure made of every slot's failure, in slot order, their texts on lines of their own.
std::optional<error> joinedFailures(const std::vector<std::optional<error>>& slots) {
    std::vector<error> causes;
    std::string text;
    for (const auto& slot : slots) {
        if (!slot) continue;
        text += (causes.empty() ? "" : "\n") + slot->text();
        causes.push_back(*slot);
    }
    if (causes.empty()) return std::nullopt;
    return error::wrapping(std::move(text), std::move(causes));
}

}  // namespace

expected<LogsResult> clickhouse::logsQuery(const tokenPtr& ctx, const LogsFilter& filter) {
    auto started = std::chrono::steady_clock::now();
    auto log = quorvane::processLogger().with(
        {{"scope", "logsQuery"}, {"server", name_}, {"period", filter.period}, {"search", filter.search},
         {"in", json::toJson(filter.in)}, {"out", json::toJson(filter.out)},
         {"dimensions", json::toJson(filter.dimensions)}, {"after", filter.after}});
    const std::vector<std::string>& dimensions = items(filter.dimensions);
    std::vector<std::optional<error>> failures(1 + dimensions.size());
    std::vector<LogsRecord> records;
    std::vector<std::vector<LogsCount>> counts(dimensions.size());
    {
        std::vector<std::jthread> tasks;
        tasks.emplace_back([&] {
            auto rows = selectLogs<LogsRecord>(ctx, *logs_, "logs-records", [&] { return recordsStatement(filter); });
            if (rows) records = std::move(*rows);
            else failures[0] = rows.error();
        });
        for (size_t i = 0; i < dimensions.size(); ++i) {
            tasks.emplace_back([&, i] {
                const std::string& dimension = dimensions[i];
                auto rows = selectLogs<LogsCount>(ctx, *logs_, "logs-facet-" + dimension,
                                                  [&] { return facetStatement(dimension, filter); });
                if (rows) counts[i] = std::move(*rows);
                else failures[i + 1] = rows.error();
            });
        }
    }  // every task has finished here
    if (auto failure = joinedFailures(failures)) {
        log.debug("query failed", {{"error", *failure}, {"duration_ms", millisecondsSince(started)}});
        return std::unexpected(*failure);
    }
    LogsResult result{.records = std::move(records), .facets = std::map<std::string, std::vector<LogsCount>>{}};
    for (size_t i = 0; i < dimensions.size(); ++i) (*result.facets)[dimensions[i]] = std::move(counts[i]);
    log.debug("query answered", {{"records", items(result.records).size()}, {"duration_ms", millisecondsSince(started)}});
    return result;
}

expected<std::vector<LogsRecord>> clickhouse::logsRecords(const tokenPtr& ctx, const LogsFilter& filter) {
    auto started = std::chrono::steady_clock::now();
    auto log = quorvane::processLogger().with(
        {{"scope", "logsRecords"}, {"server", name_}, {"period", filter.period}, {"search", filter.search},
         {"in", json::toJson(filter.in)}, {"out", json::toJson(filter.out)}, {"before", filter.before}});
    auto built = recordsStatement(filter);
    if (!built) {
        log.error("filter refused", {{"error", built.error()}});
        return std::unexpected(built.error());
    }
    auto records = selectRows<LogsRecord>(ctx, *logs_, "logs-older", built->text, built->params);
    if (!records) return std::unexpected(records.error());
    log.debug("page answered", {{"records", records->size()}, {"duration_ms", millisecondsSince(started)}});
    return records;
}

}  // namespace tallowmere
