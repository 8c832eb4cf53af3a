// The `local` server kind: a ClickHouse server that this program runs itself on a data folder. It is the
// ClickHouse kind whole once its engine runs; what it adds is starting the engine when first needed, and
// data files opened as views of its `files` database.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clickhouse/clickhouse.h"
#include "core/error.h"
#include "core/records.h"
#include "core/source.h"
#include "embedded/local_engine.h"

namespace tallowmere {

class httpClient;

class embeddedServer : public source,
                       public shaping,
                       public charting,
                       public querying,
                       public exporting,
                       public unwrapping,
                       public logging {
public:
    embeddedServer(std::shared_ptr<httpClient> http, std::string name, ServerConfig server,
                   std::shared_ptr<localEngine> engine);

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

    // The files: each path becomes a view of the `files` database; the answer names the views, in order.
    expected<std::vector<std::string>> openFiles(const tokenPtr& ctx, const std::vector<std::string>& paths);
    // Drops the view of an opened file; the file itself is never touched.
    expected<void> closeFile(const tokenPtr& ctx, const std::string& table);

    // The saved-views login of this server, once its engine runs.
    expected<std::shared_ptr<client>> viewsClient();

    const std::shared_ptr<localEngine>& engine() const { return engine_; }

private:
    // The ClickHouse server the running engine is, built once it has started.
    expected<std::shared_ptr<clickhouse>> live();
    // The client that changes the files database, once the engine runs.
    expected<std::shared_ptr<client>> filesClient();

    std::shared_ptr<httpClient> http_;
    std::string name_;
    ServerConfig server_;
    std::shared_ptr<localEngine> engine_;
    std::mutex lock_;  // guards what follows
    std::string builtFor_;  // the URL the clients below were made for
    std::string viewsTableFor_;  // the URL whose engine has the saved-views table made
    std::shared_ptr<clickhouse> live_;
    std::shared_ptr<client> views_;
    std::shared_ptr<client> files_;  // makes and drops the views of files: the others may only read
};

// The `local` driver's builder: the folder is resolved and its engine found; nothing is started.
expected<std::shared_ptr<source>> newEmbedded(std::shared_ptr<httpClient> http, const std::string& name,
                                              const ServerConfig& server);

// The folder a `local` server's configuration names, its default filled in.
std::string folderOf(const std::string& name, const ServerConfig& server);

// The engine of the first local server that loads the demo: the program's own log records go to its
// logs.tallowmere. None when no such server is configured.
std::shared_ptr<localEngine> demoEngineOf(const Config& config);

}  // namespace tallowmere
