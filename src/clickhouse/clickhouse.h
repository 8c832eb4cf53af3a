// The ClickHouse server kind: a configured server with its three clients, and every capability.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clickhouse/client.h"
#include "clickhouse/spread.h"
#include "core/error.h"
#include "core/records.h"
#include "core/source.h"
#include "clickhouse/limits.h"
#include "query/sql_builder.h"

namespace tallowmere {

class clickhouse : public source,
                   public shaping,
                   public charting,
                   public querying,
                   public exporting,
                   public unwrapping,
                   public logging {
public:
    clickhouse(std::string name, std::string host, std::string user, std::shared_ptr<client> browse, std::shared_ptr<client> console,
               std::shared_ptr<client> logs, std::uint64_t bigRows = defaultBigRows);

    // source
    expected<std::vector<Column>> columns(const tokenPtr& ctx) override;
    expected<Total> count(const tokenPtr& ctx, const Spec& spec) override;
    expected<Tally> facet(const tokenPtr& ctx, const Spec& spec, const std::string& ref,
                          const std::string& search) override;
    std::string login() const override;
    std::vector<std::string> ops() const override;
    expected<Page> rows(const tokenPtr& ctx, const Spec& spec) override;
    expected<std::vector<Table>> tables(const tokenPtr& ctx) override;

    // shaping
    expected<std::string> statements(const tokenPtr& ctx, const Spec& spec) override;
    // charting
    expected<Plot> chart(const tokenPtr& ctx, const Spec& spec, const ChartSpec& chart) override;
    // querying
    expected<tallowmere::Dialect> dialect(const tokenPtr& ctx) override;
    expected<Answer> query(const tokenPtr& ctx, const std::string& database, const std::string& statement) override;
    // exporting
    expected<std::string> copy(const tokenPtr& ctx, const std::vector<Header>& headers,
                               const std::vector<std::string>& names, const std::vector<std::string>& raw,
                               const std::string& format) override;
    expected<std::vector<Format>> formats(const tokenPtr& ctx) override;
    expected<std::string> save(const tokenPtr& ctx, const Spec& spec, const std::vector<std::string>& names,
                               const std::string& format, const saveDialog& ask) override;
    // unwrapping
    expected<std::vector<Column>> paths(const tokenPtr& ctx, const std::string& database, const std::string& table,
                                        const std::string& column) override;
    // logging
    expected<LogsResult> logsQuery(const tokenPtr& ctx, const LogsFilter& filter) override;
    expected<std::vector<LogsRecord>> logsRecords(const tokenPtr& ctx, const LogsFilter& filter) override;

    // The builder of a view's statements; with joins it first reads the server's join_use_nulls.
    expected<sqlBuilder> builder(const tokenPtr& ctx, const Spec& spec) const;

    // Which rows the asks of `spec` read first (spread.h).
    expected<spread> spreadOf(const tokenPtr& ctx, const Spec& spec) const;
    // The spread of a count: all rows for a view without conditions, which the server counts without reading.
    expected<spread> countSpread(const tokenPtr& ctx, const Spec& spec) const;

    const std::string& name() const { return name_; }
    client& browse() const { return *browse_; }
    client& console() const { return *console_; }
    client& logs() const { return *logs_; }

private:
    std::string name_;
    std::string host_;
    std::string user_;  // expanded
    std::shared_ptr<client> browse_;
    std::shared_ptr<client> console_;
    std::shared_ptr<client> logs_;
    std::uint64_t bigRows_;
    std::shared_ptr<rowCounts> counts_ = std::make_shared<rowCounts>();
};

// The ClickHouse driver's builder: the host and user are checked, the three clients made; nothing is sent.
expected<std::shared_ptr<source>> newClickHouse(std::shared_ptr<httpClient> http, const std::string& name,
                                                const ServerConfig& server);

}  // namespace tallowmere
