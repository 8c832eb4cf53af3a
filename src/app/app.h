// The application object: the configuration, the registry of live servers and the bound methods.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/asks.h"
#include "config/file_read.h"
#include "core/error.h"
#include "core/records.h"
#include "core/open_dialog.h"
#include "core/rw_lock.h"
#include "core/source.h"
#include "core/token.h"

namespace tallowmere {

class httpClient;
class client;
class embeddedServer;

// The version the program reports.
inline constexpr const char* versionText = "v0.23.5";

class App {
public:
    // An application with an empty registry and no configuration file (tests install servers themselves).
    App();
    ~App();

    // `NewApp`: an application with the configuration at `path` loaded, or its failure kept as `configured`.
    static std::unique_ptr<App> NewApp();
    static std::unique_ptr<App> NewApp(const std::string& path);

    // Keeps the shell's token: calls without an ask run under it, and every ask's token derives from it.
    void startup(tokenPtr shell);

    // The save-file dialog that `Save` opens: the window's, or a fixed answer in the headless call mode.
    void useSaveDialog(saveDialog dialog);

    // The open-files dialog that `PickFiles` opens: the window's; without one `PickFiles` fails.
    void useOpenDialog(openDialog dialog);

    // ---- bound methods ----
    expected<std::string> Version();
    expected<std::vector<Driver>> Drivers();
    expected<std::vector<Table>> Tables(const std::string& server);
    expected<std::vector<Column>> Columns(const std::string& server);
    expected<Page> Rows(const Spec& spec, std::uint64_t ask);
    expected<Total> Count(const Spec& spec, std::uint64_t ask);
    expected<Tally> Facet(const Spec& spec, const std::string& ref, const std::string& search, std::uint64_t ask);
    expected<std::string> Statements(const Spec& spec);
    expected<std::vector<Column>> Paths(const std::string& server, const std::string& database,
                                        const std::string& table, const std::string& column, std::uint64_t ask);
    expected<tallowmere::Dialect> Dialect(const std::string& server);
    expected<Answer> Query(const std::string& server, const std::string& database, const std::string& statement,
                           std::uint64_t ask);
    expected<Plot> Chart(const Spec& spec, const ChartSpec& chart, std::uint64_t ask);
    expected<std::vector<Format>> Formats(const std::string& server);
    expected<std::string> Copy(const std::string& server, const std::vector<Header>& headers,
                               const std::vector<std::string>& names, const std::vector<std::string>& raw,
                               const std::string& format);
    expected<std::string> Save(const Spec& spec, const std::vector<std::string>& names, const std::string& format,
                               std::uint64_t ask);
    // Ends the running call of `purpose` (a save the user stops): the ask supersedes it, and nothing runs
    // under it.
    expected<void> Stop(const std::string& purpose, std::uint64_t ask);
    // The asks that run now, each with its server's latest progress report.
    expected<std::vector<tallowmere::Progress>> Progress();
    expected<LogsResult> LogsQuery(const std::string& server, const LogsFilter& filter, std::uint64_t ask);
    expected<std::vector<LogsRecord>> LogsRecords(const std::string& server, const LogsFilter& filter,
                                                  std::uint64_t ask);
    expected<tallowmere::Config> Config();
    expected<tallowmere::Config> AddServer(const std::string& name, const ServerConfig& server);
    expected<tallowmere::Config> SaveServer(const std::string& name, const ServerConfig& server);
    expected<tallowmere::Config> RemoveServer(const std::string& name);
    expected<tallowmere::Config> SaveViews(const ViewsConfig& views);
    expected<std::vector<View>> Views();
    expected<void> SaveView(const View& view);
    expected<void> RemoveView(const View& view);
    // Data files as tables of a local server: each file becomes a view of its `files` database; the answer
    // names the views.
    expected<std::vector<std::string>> OpenFiles(const std::string& server, const std::vector<std::string>& paths);
    // The same for the files the user picks in the open-files dialog; none when the user cancels.
    expected<std::vector<std::string>> PickFiles(const std::string& server);
    // Drops the view of an opened file, never the file.
    expected<void> CloseFile(const std::string& server, const std::string& table);
    // The table the command line opened, for the page to show first: server, database and table, or none.
    expected<std::vector<std::string>> Opened();

    // Opens the files named on the command line on the first local server, configuring one named "local"
    // when there is none; what the page shows first is the first of them.
    expected<std::vector<std::string>> openGiven(const std::vector<std::string>& paths);

    // ---- used by the bound methods and the server kinds ----

    // The live server named `name`.
    expected<std::shared_ptr<source>> server(const std::string& name);

    // The server and the token of a call registered under `purpose` with the page's ask number.
    expected<std::pair<std::shared_ptr<source>, tokenPtr>> begin(const std::string& name, const std::string& purpose,
                                                                 std::uint64_t ask);

    // The client of the saved-views store.
    expected<std::shared_ptr<client>> viewsLogin();

    // Whether the configuration, read without a failure, names no server to keep the saved views.
    bool keepsNoViews();

    // Keeps a failure of the start-up configuration load: from then on every server call fails with it.
    void refuseConfiguration(error why);

    // Installs a server registry; the registry is replaced whole, calls already running keep what they found.
    void installServers(tallowmere::Config config, std::unordered_map<std::string, std::shared_ptr<source>> servers);

    const std::shared_ptr<httpClient>& http() const { return http_; }

private:
    // A server's capability, with the server kept alive for the call.
    template <class Capability>
    struct held {
        std::shared_ptr<source> server;
        Capability* capable;
    };

    // The capability of the server `name`: `server`, then `able`.
    template <class Capability>
    expected<held<Capability>> serverAble(const std::string& name);

    // The local server `name`, or why it opens no files.
    expected<std::shared_ptr<embeddedServer>> localNamed(const std::string& name);

    // The capability and the call's token: `begin` (which supersedes older asks first), then `able`.
    template <class Capability>
    expected<std::pair<held<Capability>, tokenPtr>> beginAble(const std::string& name, const std::string& purpose,
                                                               std::uint64_t ask);

    // Finds, reads, checks and installs the configuration.
    expected<void> load(const std::string& path);

    // Reads, checks and installs the file at `path_`, and notes which file that was; the caller holds the
    // write lock.
    expected<void> readAndUse();

    // Builds every configured server and the views client and installs them; the caller holds the write lock.
    expected<void> use(const tallowmere::Config& config);

    // Applies `edit` to a copy of the configuration as the file holds it now, checks, writes and installs it,
    // under the write lock and the file's lock.
    expected<tallowmere::Config> change(const std::string& operation,
                                        const std::function<expected<void>(tallowmere::Config&)>& edit);

    // Whether the file is no longer the one last read or written here (another program or a hand changed it).
    bool changedOnDisk() const;

    // Reads, checks and installs the file again when it changed on disk; the caller holds the write lock. A
    // file that fails leaves the running configuration as it is.
    expected<void> follow();

    tokenPtr context();

    std::mutex ctxMutex_;
    tokenPtr ctx_;
    saveDialog saveDialog_;  // guarded by ctxMutex_
    openDialog openDialog_;  // guarded by ctxMutex_
    std::vector<std::string> opened_;  // guarded by ctxMutex_: server, database and table the page shows first
    std::shared_ptr<httpClient> http_;
    std::string path_;
    rwLock mutex_;        // guards onDisk_, config_, servers_, views_ and configured_
    fileIdentity onDisk_;  // the file as last read or written here
    tallowmere::Config config_;
    std::unordered_map<std::string, std::shared_ptr<source>> servers_;
    std::shared_ptr<client> views_;
    std::shared_ptr<embeddedServer> viewsLocal_;  // the local server that keeps the views, once it runs
    std::optional<error> configured_;
    asks asks_;
};

// The capability `Capability` of `server`, or the failure "{name} has no {word}".
template <class Capability>
expected<Capability*> able(source& server, const std::string& name) {
    if (auto* capable = dynamic_cast<Capability*>(&server)) return capable;
    return fail(fmt::format("{} has no {}", name, capabilityWord<Capability>()));
}

template <class Capability>
expected<App::held<Capability>> App::serverAble(const std::string& name) {
    auto found = server(name);
    if (!found) return std::unexpected(found.error());
    auto capable = able<Capability>(**found, name);
    if (!capable) return std::unexpected(capable.error());
    return held<Capability>{*found, *capable};
}

template <class Capability>
expected<std::pair<App::held<Capability>, tokenPtr>> App::beginAble(const std::string& name,
                                                                   const std::string& purpose, std::uint64_t ask) {
    auto call = begin(name, purpose, ask);
    if (!call) return std::unexpected(call.error());
    auto capable = able<Capability>(*call->first, name);
    if (!capable) return std::unexpected(capable.error());
    return std::pair{held<Capability>{call->first, *capable}, call->second};
}

}  // namespace tallowmere
