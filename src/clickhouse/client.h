// One signed-in channel to a ClickHouse server: its settings, its query ids and its statement parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/server_summary.h"
#include "http/budget.h"
#include "http/http_client.h"
#include "http/request_failure.h"
#include "http/url_query.h"
#include "core/error.h"
#include "core/token.h"
#include "quorvane/slog.h"

namespace tallowmere {

// ClickHouse settings sent with every request of a client.
using settingsMap = std::map<std::string, std::string>;

// A statement's named parameters: name to value.
using parameters = std::map<std::string, std::string>;


// The settings of the four kinds of client, made once and never changed.
std::shared_ptr<const settingsMap> browseSettings();
std::shared_ptr<const settingsMap> consoleSettings();
std::shared_ptr<const settingsMap> logsSettings();
std::shared_ptr<const settingsMap> viewsSettings();

// A parameter value as ClickHouse reads it from a `param_` entry: backslash, line feed, tab, carriage return
// and NUL written as backslash escapes.
std::string escapeParameter(std::string_view value);

// A fresh `session` text: "tallowmere-" and 8 random characters of the RFC 4648 base32 alphabet.
std::string newSession();

class client {
public:
    // Whose statements a client sends: the program's own, or the user's, whose refusals may quote them.
    enum class statements { program, user };

    // `budget` bounds what one answer may hold in memory (a row of a streamed answer, or a body read whole).
    // A client of the user's statements keeps the server's failure texts out of its log records: a server
    // quotes the statement back, and a statement may set a password.
    client(std::shared_ptr<httpClient> http, std::string server, std::string url, std::string user,
           std::string password, std::shared_ptr<const settingsMap> settings, std::string session,
           std::uint64_t budget = defaultAnswerBudget, statements sends = statements::program);

    const std::string& server() const { return server_; }
    const std::string& session() const { return session_; }
    std::uint64_t budget() const { return budget_; }

    // What a log record of this client shows of a server's failure text: the text itself, or for a client of
    // the user's statements only the error's code and name.
    std::optional<std::string> loggedAs(const error& failure) const;

    // The client's settings, the next query id (which ends with `purpose`) and the statement's parameters.
    parameterSet values(const std::string& purpose, const parameters& statement = {});

    // POSTs `body` with the parameter set; a 200 answer comes back with its body unread, any other status is a
    // refusal carrying the server's text. `limit` says what the HTTP client's time-out bounds.
    expected<httpAnswer> send(const tokenPtr& call, const std::string& purpose, const parameterSet& set,
                              std::string body, const std::string& contentType,
                              timeLimit limit = timeLimit::whole);

    // Sends `statement` as the body, answering in `format`.
    expected<httpAnswer> run(const tokenPtr& call, const std::string& purpose, const std::string& statement,
                             parameterSet set, const std::string& format);

    // Runs `statement` with fresh `values` and answers the whole body.
    expected<std::string> post(const tokenPtr& call, const std::string& purpose, const std::string& statement,
                               const parameters& statementParameters, const std::string& format);

    // A whole body with the answer's summary.
    struct fetched {
        std::string body;
        serverSummary summary;
    };
    // As post(), keeping what the summary says the statement read; an answer without a readable summary fails.
    expected<fetched> fetch(const tokenPtr& call, const std::string& purpose, const std::string& statement,
                            const parameters& statementParameters, const std::string& format);

    // The settings every request of the client carries.
    const settingsMap& settings() const { return *settings_; }

private:
    // A 200 answer whose head names an exception code: the server failed after it had sent the status with a
    // progress report, and the body holds its text, plainly or in the tagged exception block.
    error failureAfterStatus(const tokenPtr& call, const quorvane::logger& log, httpAnswer& answer) const;
    // The answer's whole body within the budget; the answer is closed after.
    expected<std::string> readWhole(const tokenPtr& call, const quorvane::logger& log, httpAnswer& answer) const;

    std::shared_ptr<httpClient> http_;
    std::string server_;
    std::string url_;
    std::string user_;
    std::string password_;
    std::shared_ptr<const settingsMap> settings_;
    std::string session_;
    std::atomic<std::uint64_t> issued_{0};
    std::uint64_t budget_;
    statements sends_;
};

// A server's failure text with its message withheld: "Code: 62 (SYNTAX_ERROR), the text withheld".
std::string withheldText(std::string_view text);

// What one X-ClickHouse-Progress header says: rows and bytes read so far, rows to read (0 while unknown).
struct serverProgress {
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
};
expected<serverProgress> readProgress(std::string_view header);

// The answer's X-ClickHouse-Summary header; members it lacks read as 0.
expected<serverSummary> readSummary(const httpAnswer& answer);

}  // namespace tallowmere
