/*
 * Answers the HTTP requests of a ClickHouse-style query interface from a local engine.
 * handler::answer turns away unsupported methods and answers health paths itself. Every other
 * request goes through an exchange, whose run signs the user in, reads the statement from the URL,
 * body or multipart form, sorts parameters into settings and query parameters, and opens and
 * prepares a session. It then either streams the answer or sends it whole. A refusal made before
 * the status line goes out as plain text with the status httpStatus picks; after a progress report
 * or a streamed piece has sent the status, the refusal ends the body as an exception block marked
 * with the exchange's random tag.
 */
#include "handler.h"

#include "access.h"
#include "form.h"
#include "progress_report.h"
#include "statement.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

namespace tallowmere::local {

namespace {

constexpr std::string_view displayName = "tallowmere-local";
constexpr std::string_view plainText = "text/plain; charset=UTF-8";

using clock = std::chrono::steady_clock;

// Parameters the interface reads itself; every other one (but param_* and external-data names) is a setting.
bool interfaceParameter(std::string_view name) {
    // These names are read by the exchange or ignored, and are never sent as SET. sortParameters
    // handles database, default_format, wait_end_of_query and param_* names before it asks here.
    for (std::string_view own : {"query", "database", "default_format", "query_id", "user", "password", "quota_key",
                                 "stacktrace", "role", "session_id", "session_timeout", "session_check",
                                 "close_session", "compress", "decompress", "buffer_size", "wait_end_of_query",
                                 "client_protocol_version"}) {
        if (name == own) {
            return true;
        }
    }
    return name.starts_with("param_");
}

std::string randomHex(size_t digits) {
    // Each thread has one generator, seeded once from random_device, so threads draw without
    // locking. Each digit uses the low four bits of a fresh 64-bit draw.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr std::string_view hex = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < digits; ++i) {
        text += hex[generator() & 15];
    }
    return text;
}

// The tag that marks an answer's closing exception block: 16 random lower-case letters.
std::string exceptionTag() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string tag;
    for (size_t i = 0; i < 16; ++i) {
        // Each letter is a fresh draw modulo 26. The same tag goes out in the
        // X-ClickHouse-Exception-Tag header, so the block can be matched to its answer.
        tag += static_cast<char>('a' + generator() % 26);
    }
    return tag;
}

// What ends a body whose statement failed after the status was sent: the failure between two markers that
// carry the answer's tag, with the length of the message and its line feed.
std::string exceptionBlock(const std::string& tag, const std::string& message) {
    // The count covers the message plus its line feed: a 10-byte message is written as 11 bytes,
    // followed by `11 <tag>` before the closing marker.
    std::string text = message + "\n";
    return "\r\n__exception__\r\n" + tag + "\r\n" + text + std::to_string(text.size()) + " " + tag +
           "\r\n__exception__\r\n";
}

std::string randomUuid() {
    std::string hex = randomHex(32);
    // Position 12 opens the third group and becomes the version digit 4. Position 16 opens the
    // fourth group and is mapped by its byte value to one of 8, 9, a or b, so 'c' (99 % 4 = 3)
    // becomes 'b'.
    hex[12] = '4';
    hex[16] = "89ab"[hex[16] % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::optional<std::string> lookup(const fields& given, std::string_view name) {
    // The first match wins. given_ holds the URL parameters before any form fields, so a URL value
    // shadows a form field of the same name.
    for (const auto& [key, value] : given) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// The X-ClickHouse-Summary object; its numbers are written as strings. The rows to read are the engine's
// estimate after its indexes, known only from a progress report (0 otherwise, as a server writes for a reading
// it has no estimate of): a client tells a reading stopped at a read limit from one that read them all by it.
std::string summaryJson(const progress& done, uint64_t rowsToRead, clock::time_point started) {
    // Elapsed time runs from the exchange's construction, so it includes sign-in and session
    // preparation. Each value is written quoted, as in `{"read_rows":"10",...}`.
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - started).count();
    std::pair<const char*, uint64_t> members[] = {
        {"read_rows", done.readRows},         {"read_bytes", done.readBytes},
        {"written_rows", done.writtenRows},   {"written_bytes", done.writtenBytes},
        {"total_rows_to_read", rowsToRead},   {"result_rows", done.resultRows},
        {"result_bytes", done.resultBytes},   {"elapsed_ns", static_cast<uint64_t>(elapsed)}};
    std::string text;
    for (const auto& [name, value] : members) {
        text += (text.empty() ? "{\"" : ",\"") + std::string(name) + "\":\"" + std::to_string(value) + "\"";
    }
    return text + "}";
}

// Stops a read-only statement whose client hangs up while the engine is still busy with it.
class hangupWatch {
public:
    hangupWatch(const connection& client, const engine& core, std::string marker)
        : wake_(::eventfd(0, EFD_CLOEXEC)) {
        // If eventfd fails, nothing is watched and the destructor returns at once; otherwise a
        // thread waits, with no timeout, on both the client socket and the eventfd.
        if (wake_ < 0) {
            return;
        }
        watcher_ = std::thread([this, socket = client.socket(), &core, marker = std::move(marker)] {
            pollfd watched[2] = {{socket, POLLRDHUP, 0}, {wake_, POLLIN, 0}};
            // POLLRDHUP reports that the client shut its side of the connection. An interrupted
            // poll is retried, and any other poll error ends the watch without cancelling
            // anything.
            while (::poll(watched, 2, -1) >= 0 || errno == EINTR) {
                // The eventfd is checked first, so once the destructor has signalled, a hang-up is
                // no longer acted on.
                if (watched[1].revents != 0) {
                    return;
                }
                if ((watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                    cancel(core, marker);
                    return;
                }
            }
        });
    }
    hangupWatch(const hangupWatch&) = delete;
    hangupWatch& operator=(const hangupWatch&) = delete;
    ~hangupWatch() {
        if (wake_ < 0) {
            return;
        }
        // Writing to the eventfd wakes the poll. The thread is joined before the descriptor is
        // closed, so it never polls a closed descriptor.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
        watcher_.join();
        ::close(wake_);
    }

private:
    static void cancel(const engine& core, const std::string& marker) {
        // Cancels through a separate session from core.open() and finds the statement by its
        // log_comment marker; ASYNC returns without waiting for the statement to stop. A failure
        // to open a session is ignored.
        auto killer = core.open();
        if (killer) {
            killer->execute("KILL QUERY WHERE Settings['log_comment'] = " + quotedLiteral(marker) + " ASYNC");
        }
    }

    int wake_;
    std::thread watcher_;
};

// One query request from reading to answering.
class exchange {
public:
    exchange(const engine& core, const userList& users, const request& asked, connection& client)
        : core_(core), users_(users), asked_(asked), client_(client), reply_(client, asked),
          started_(clock::now()) {}

    bool run();

private:
    bool refuse(const failure& why);
    const user* signIn(const fields& given, failure& why) const;
    outcome<void> readStatement();
    bool externalParameter(std::string_view name) const;
    void sortParameters();
    outcome<void> prepare(session& in, const user& who);
    outcome<std::string> externalStructure(const formPart& part) const;
    outcome<void> loadExternal(session& in, const formPart& part);
    outcome<void> applySettings(session& in, const user& who);
    bool answerWhole(session& in);
    bool answerStreamed(answerStream& stream);
    std::vector<header> openingHeaders() const;
    std::vector<header> answerHeaders() const;
    void reportProgress();
    void quiet();
    std::string summary() const;

    const engine& core_;
    const userList& users_;
    const request& asked_;
    connection& client_;
    responder reply_;
    clock::time_point started_;

    fields given_;  // URL parameters, then the form's own fields
    std::vector<formPart> files_;
    std::string statement_;
    statementShape shape_;
    std::string queryId_;
    std::string database_ = "default";
    std::string engineFormat_ = "TabSeparated";  // for statements that name none
    // The format the answer is labelled with. sortParameters sets it from the statement's FORMAT
    // clause, or from engineFormat_ when there is no such clause or the statement is an INSERT.
    std::string answerFormat_;
    fields settings_;
    parameters values_;
    std::string marker_;  // this request's log_comment, to find its statement among the engine's
    // Set from wait_end_of_query or from the http_wait_end_of_query setting. When set, a streamed
    // answer is gathered whole before any of it is sent.
    bool waitEnd_ = false;
    bool sendProgress_ = false;
    std::chrono::milliseconds progressInterval_{100};
    progress done_;
    // One random tag per exchange, sent in the head and written around any closing exception
    // block.
    std::string tag_ = exceptionTag();
    std::optional<progressReporter> reporter_;  // while the statement runs before the answer's first byte
};

// The headers a server sends before the statement ends, ahead of any progress report.
std::vector<header> exchange::openingHeaders() const {
    return {{"Content-Type", contentTypeFor(answerFormat_)},
            {"X-ClickHouse-Server-Display-Name", std::string(displayName)},
            {"X-ClickHouse-Query-Id", queryId_},
            {"X-ClickHouse-Format", answerFormat_},
            {"X-ClickHouse-Timezone", core_.timezone()},
            {"X-ClickHouse-Exception-Tag", tag_}};
}

// The head of a 200 answer, or only its last header when progress reports have sent the rest.
std::vector<header> exchange::answerHeaders() const {
    // Once a progress report has sent the status and opening headers, only the summary is added
    // here. The rows to read are then known from the reporter.
    std::vector<header> headers = reply_.opened() ? std::vector<header>{} : openingHeaders();
    headers.push_back({"X-ClickHouse-Summary", summary()});
    return headers;
}

std::string exchange::summary() const {
    return summaryJson(done_, reporter_ ? reporter_->rowsToRead() : 0, started_);
}

// While the statement runs, reports its progress in headers, as asked; the first report sends the status.
void exchange::reportProgress() {
    // Reports need the marker to find the statement among the engine's, so a client's own
    // log_comment turns them off. An interval of zero or less, including a non-numeric one read as
    // 0, turns them off too.
    if (!sendProgress_ || marker_.empty() || progressInterval_.count() <= 0) {
        return;
    }
    reporter_.emplace(core_, marker_, progressInterval_, [this](const std::string& now) {
        // The first report opens the 200 head, which fixes the status before the statement's
        // outcome is known. A false return reports that writing to the client failed.
        if (!reply_.opened() && !reply_.open(200, openingHeaders())) {
            return false;
        }
        return reply_.add({"X-ClickHouse-Progress", now});
    });
}

// Ends the progress reports: the connection is this thread's again.
void exchange::quiet() {
    if (reporter_) {
        // refuse, answerWhole and answerStreamed all call this before they write, so a report's
        // header never lands in the middle of their output.
        reporter_->stop();
    }
}

bool exchange::refuse(const failure& why) {
    quiet();
    if (reply_.opened()) {
        // The status went out with the first report: the failure's code ends the head and its block the body.
        bool sent = reply_.whole(200,
                                 {{"X-ClickHouse-Exception-Code", std::to_string(why.code)},
                                  {"X-ClickHouse-Summary", summary()}},
                                 exceptionBlock(tag_, why.text));
        return sent && reply_.keepAlive();
    }
    // Before any status has gone out, the exception code picks the HTTP status and the text makes
    // up the whole body.
    std::vector<header> headers = {{"Content-Type", std::string(plainText)},
                                   {"X-ClickHouse-Server-Display-Name", std::string(displayName)},
                                   {"X-ClickHouse-Exception-Code", std::to_string(why.code)},
                                   {"X-ClickHouse-Timezone", core_.timezone()},
                                   {"X-ClickHouse-Summary", summary()},
                                   {"X-ClickHouse-Exception-Tag", tag_}};
    if (!queryId_.empty()) {
        headers.push_back({"X-ClickHouse-Query-Id", queryId_});
    }
    bool sent = reply_.whole(httpStatus(why.code), headers, why.text + "\n");
    return sent && reply_.keepAlive();
}

const user* exchange::signIn(const fields& given, failure& why) const {
    // Credentials come from the first source present: the X-ClickHouse-User header with
    // X-ClickHouse-Key, then Basic authorization, then the user and password parameters with
    // X-ClickHouse-Key as a fallback password. With none of these, the user is default with an
    // empty password. An empty header counts as absent, and run passes URL parameters only,
    // because form fields are read afterwards.
    std::string name = "default";
    std::string password;
    if (std::string_view header = asked_.headerValue("x-clickhouse-user"); !header.empty()) {
        name = std::string(header);
        password = std::string(asked_.headerValue("x-clickhouse-key"));
    } else if (auto basic = basicCredentials(asked_.headerValue("authorization"))) {
        name = basic->first;
        password = basic->second;
    } else {
        name = lookup(given, "user").value_or("default");
        password = lookup(given, "password").value_or(std::string(asked_.headerValue("x-clickhouse-key")));
    }
    const user* who = users_.authenticate(name, password);
    if (who == nullptr) {
        why = refusal(codes::authenticationFailed, "AUTHENTICATION_FAILED",
                      name + ": Authentication failed: password is incorrect, or there is no user with such name.");
    }
    return who;
}

outcome<void> exchange::readStatement() {
    // Only a multipart content type takes this branch. In a form, the statement comes from its
    // query field alone and the body is never appended.
    if (auto boundary = multipartBoundary(asked_.headerValue("content-type"))) {
        // External data: file parts become tables, other parts are parameters; the statement is one of them.
        auto parts = multipartParts(asked_.body, *boundary);
        if (!parts) {
            return std::unexpected(std::move(parts.error()));
        }
        for (formPart& part : *parts) {
            if (part.filename) {
                // File parts keep views into asked_.body, which lives for the whole call that owns
                // this exchange.
                files_.push_back(std::move(part));
            } else {
                given_.emplace_back(part.name, std::string(part.data));
            }
        }
        statement_ = lookup(given_, "query").value_or("");
    } else {
        statement_ = lookup(given_, "query").value_or("");
        if (!asked_.body.empty()) {
            // A URL query and a body are joined by a line feed: `?query=INSERT INTO t FORMAT CSV`
            // with body `1,2` gives `INSERT INTO t FORMAT CSV` with `1,2` on the next line.
            statement_ += statement_.empty() ? asked_.body : "\n" + asked_.body;
        }
    }
    shape_ = shapeOf(statement_);
    if (shape_.blank) {
        return std::unexpected(refusal(codes::syntaxError, "SYNTAX_ERROR", "Empty query."));
    }
    // A server writes answers to its clients, never to files on its own machine.
    if (shape_.intoFile) {
        return std::unexpected(
            refusal(codes::intoOutfileNotAllowed, "INTO_OUTFILE_NOT_ALLOWED", "INTO OUTFILE is not allowed"));
    }
    return {};
}

bool exchange::externalParameter(std::string_view name) const {
    for (const formPart& file : files_) {
        // For a file part named t, the fields t_format, t_types and t_structure describe that
        // table and are kept out of the settings.
        for (std::string_view suffix : {"_format", "_types", "_structure"}) {
            if (name == file.name + std::string(suffix)) {
                return true;
            }
        }
    }
    return false;
}

void exchange::sortParameters() {
    // The URL's parameters win over these headers.
    if (std::string_view header = asked_.headerValue("x-clickhouse-database"); !header.empty()) {
        database_ = std::string(header);
    }
    if (std::string_view header = asked_.headerValue("x-clickhouse-format"); !header.empty()) {
        engineFormat_ = std::string(header);
    }
    for (const auto& [name, value] : given_) {
        if (name.starts_with("param_")) {
            // A parameter named param_x becomes the query parameter x.
            values_.emplace_back(name.substr(6), value);
        } else if (name == "database" && !value.empty()) {
            database_ = value;
        } else if (name == "default_format" && !value.empty()) {
            engineFormat_ = value;
        } else if (name == "wait_end_of_query") {
            waitEnd_ = value == "1" || value == "true";
        } else if (name == "send_progress_in_http_headers") {
            sendProgress_ = value == "1" || value == "true";
            settings_.emplace_back(name, value);
        } else if (name == "http_headers_progress_interval_ms") {
            // atoll turns a non-number into 0, which reportProgress treats as reports turned off.
            progressInterval_ = std::chrono::milliseconds(std::atoll(value.c_str()));
            settings_.emplace_back(name, value);
        } else if (!interfaceParameter(name) && !externalParameter(name)) {
            settings_.emplace_back(name, value);
        }
    }
    // The setting can only turn waiting on; it never turns off what wait_end_of_query turned on.
    if (auto wait = lookup(settings_, "http_wait_end_of_query")) {
        waitEnd_ = waitEnd_ || *wait == "1" || *wait == "true";
    }
    // An INSERT's FORMAT names its input data, so its answer uses engineFormat_, while a statement
    // ending in FORMAT JSON answers in JSON.
    answerFormat_ = shape_.insert || shape_.format.empty() ? engineFormat_ : shape_.format;
}

outcome<std::string> exchange::externalStructure(const formPart& part) const {
    // A structure field wins over a types field. Each item topLevelItems returns becomes a
    // numbered column, so the items UInt32 and String give `_1 UInt32, _2 String`.
    std::string structure = lookup(given_, part.name + "_structure").value_or("");
    if (structure.empty()) {
        std::string types = lookup(given_, part.name + "_types").value_or("");
        if (types.empty()) {
            return std::unexpected(refusal(codes::badArguments, "BAD_ARGUMENTS",
                                           "Neither structure nor types have not been provided for external table " +
                                               part.name + ". Use fields " + part.name + "_structure or " +
                                               part.name + "_types to do so."));
        }
        int column = 0;
        for (const std::string& type : topLevelItems(types)) {
            ++column;
            structure += (column == 1 ? "_" : ", _") + std::to_string(column) + " " + type;
        }
    }
    // The structure is pasted inside the parentheses of CREATE TEMPORARY TABLE, so it is refused
    // unless staysInParentheses accepts it.
    if (!staysInParentheses(structure)) {
        return std::unexpected(refusal(codes::badArguments, "BAD_ARGUMENTS",
                                       "The structure of external table " + part.name +
                                           " is not a list of columns: " + structure + "."));
    }
    return structure;
}

// External tables take names and types only: an expression would run with the server's rights.
outcome<void> refuseDefaults(session& in, const std::string& table, const std::string& name) {
    progress ignored;
    auto columns = in.run("DESCRIBE TABLE " + table, "TabSeparatedRaw", {}, ignored);
    if (!columns) {
        return std::unexpected(std::move(columns.error()));
    }
    std::string_view described = columns->bytes();
    while (!described.empty()) {
        std::string_view line = described.substr(0, described.find('\n'));
        described.remove_prefix(std::min(described.size(), line.size() + 1));
        // name, type, default kind, ...: a default kind says the column has an expression
        size_t first = line.find('\t');
        size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        // The third field is the default kind. A line like `x<TAB>UInt8<TAB><TAB>...` passes,
        // while one whose third field is non-empty is refused. A line that ends right after its
        // second tab passes too.
        if (second != std::string_view::npos && second + 1 < line.size() && line[second + 1] != '\t') {
            return std::unexpected(refusal(codes::badArguments, "BAD_ARGUMENTS",
                                           "Column " + std::string(line.substr(0, first)) + " of external table " +
                                               name + " has a default expression; give names and types only."));
        }
    }
    return {};
}

outcome<void> exchange::loadExternal(session& in, const formPart& part) {
    auto structure = externalStructure(part);
    if (!structure) {
        return std::unexpected(std::move(structure.error()));
    }
    std::string table = quotedIdentifier(part.name);
    if (auto created = in.execute("CREATE TEMPORARY TABLE " + table + " (" + *structure + ") ENGINE = Memory");
        !created) {
        return created;
    }
    // The check runs after creation, so the engine's own parse of the structure decides which
    // columns have an expression.
    if (auto plain = refuseDefaults(in, table, part.name); !plain) {
        return plain;
    }
    // The request's settings (input format options among them) apply to reading its data.
    std::string insert = "INSERT INTO " + table;
    for (bool first = true; const auto& [name, value] : settings_) {
        // readonly is left out because applySettings sets it only after all external data is
        // loaded; applied here, it could forbid this very insert.
        if (name != "readonly") {
            insert += (first ? " SETTINGS " : ", ") + quotedIdentifier(name) + " = " + quotedLiteral(value);
            first = false;
        }
    }
    // The data format defaults to TabSeparated. The counts go to a throwaway progress, so loading
    // never shows in the summary.
    std::string format = lookup(given_, part.name + "_format").value_or("TabSeparated");
    progress ignored;
    return in.load(insert, format, part.data, ignored);
}

outcome<void> exchange::applySettings(session& in, const user& who) {
    std::string changes;
    std::optional<std::string> readonly;
    for (const auto& [name, value] : settings_) {
        if (name == "readonly") {
            readonly = value;  // applied last, after the settings it would forbid
            continue;
        }
        changes += (changes.empty() ? "SET " : ", ") + quotedIdentifier(name) + " = " + quotedLiteral(value);
    }
    if (!changes.empty()) {
        if (auto applied = in.execute(changes); !applied) {
            return applied;
        }
    }
    // GET requests, and users who may not write here, are read-only; the engine then refuses a lower value.
    bool forced = asked_.method != "POST" || who.readsOnly() || (!who.administrator && !shape_.insert);
    // For example, GET with readonly=1 sends only SET readonly = '1'. GET with readonly=0 sends
    // SET readonly = 2 and then readonly = '0'. An administrator's POST INSERT with no readonly
    // sends neither.
    bool stricter = readonly && *readonly != "0" && *readonly != "false";
    if (forced && !stricter) {
        if (auto applied = in.execute("SET readonly = 2"); !applied) {
            return applied;
        }
    }
    if (readonly) {
        return in.execute("SET readonly = " + quotedLiteral(*readonly));
    }
    return {};
}

outcome<void> exchange::prepare(session& in, const user& who) {
    // A client's own log_comment is kept and no marker is made, which leaves progress reports and
    // the hang-up watch off.
    if (!lookup(settings_, "log_comment")) {
        marker_ = "tallowmere-local-" + randomHex(24);
        if (auto marked = in.execute("SET log_comment = " + quotedLiteral(marker_)); !marked) {
            return marked;
        }
    }
    if (database_ != "default") {
        if (auto used = in.execute("USE " + quotedIdentifier(database_)); !used) {
            return used;
        }
    }
    // External tables are created and filled before the access check and before readonly is set,
    // so the readonly setting cannot block their loading.
    for (const formPart& file : files_) {
        if (auto loaded = loadExternal(in, file); !loaded) {
            return loaded;
        }
    }
    if (auto allowed = checkAccess(who, in, statement_, values_, database_); !allowed) {
        return allowed;
    }
    return applySettings(in, who);
}

bool exchange::answerWhole(session& in) {
    // This path serves statements the engine cannot stream: the whole answer is buffered, then
    // sent with the summary.
    auto answer = in.run(statement_, engineFormat_, values_, done_);
    quiet();
    if (!answer) {
        return refuse(answer.error());
    }
    bool sent = reply_.whole(200, answerHeaders(), answer->bytes());
    return sent && reply_.keepAlive();
}

namespace {

// The header lines a format writes before its rows: the engine writes them again at the head of every
// streamed piece, where a ClickHouse server writes them once.
std::string headerOf(std::string_view format, std::string_view firstPiece) {
    // CSVWithNamesAndTypes gives 2 lines, TabSeparatedWithNames gives 1 and JSON gives 0. A first
    // piece with fewer line feeds than needed gives an empty header, and then nothing is stripped
    // from later pieces.
    size_t lines = format.ends_with("WithNamesAndTypes") ? 2 : format.ends_with("WithNames") ? 1 : 0;
    size_t end = 0;
    for (size_t line = 0; line < lines; ++line) {
        size_t newline = firstPiece.find('\n', end);
        if (newline == std::string_view::npos) return {};
        end = newline + 1;
    }
    return std::string(firstPiece.substr(0, end));
}

// A later piece without the repeated header lines.
std::string_view withoutHeader(std::string_view piece, const std::string& header) {
    // Only an exact repeat at the very start of a piece is removed.
    if (!header.empty() && piece.starts_with(header)) piece.remove_prefix(header.size());
    return piece;
}

}  // namespace

bool exchange::answerStreamed(answerStream& stream) {
    // An empty piece marks the end of the answer. The first piece is read before any status goes
    // out, so an immediate failure still gets a plain refusal.
    auto first = stream.next(done_);
    if (!first) {
        return refuse(first.error());
    }
    const std::string header = headerOf(answerFormat_, first->bytes());
    // Gathering the whole answer first means a failure anywhere is answered through refuse rather
    // than by cutting off a body already under way. The first piece keeps its header lines, and
    // later pieces lose theirs.
    if (waitEnd_) {
        std::string whole(first->bytes());
        for (;;) {
            auto piece = stream.next(done_);
            if (!piece) {
                return refuse(piece.error());
            }
            if (piece->bytes().empty()) {
                break;
            }
            whole += withoutHeader(piece->bytes(), header);
        }
        quiet();
        bool sent = reply_.whole(200, answerHeaders(), whole);
        return sent && reply_.keepAlive();
    }
    // Reports end before the streamed head starts, since both would otherwise write on the
    // connection.
    quiet();
    // A failed write means the client is gone, so the stream is cancelled and the connection is
    // not kept.
    if (!reply_.start(200, answerHeaders()) || !reply_.piece(first->bytes())) {
        stream.cancel();
        return false;
    }
    // An empty first piece is an empty answer, so the body is finished at once.
    if (first->bytes().empty()) {
        return reply_.finish() && reply_.keepAlive();
    }
    for (;;) {
        auto piece = stream.next(done_);
        if (!piece) {
            // The status is sent already: the failure's block ends the body, and closing the connection
            // without the chunked body's last chunk tells the client the answer is incomplete.
            reply_.piece(exceptionBlock(tag_, piece.error().text));
            return false;
        }
        if (piece->bytes().empty()) {
            return reply_.finish() && reply_.keepAlive();
        }
        std::string_view rows = withoutHeader(piece->bytes(), header);
        if (!rows.empty() && !reply_.piece(rows)) {
            stream.cancel();  // the client is gone
            return false;
        }
    }
}

bool exchange::run() {
    // The query id is fixed before anything else, so every refusal, sign-in's included, carries
    // it; without a query_id parameter, a random UUID is used.
    given_ = queryFields(asked_.query);
    queryId_ = lookup(given_, "query_id").value_or("");
    if (queryId_.empty()) {
        queryId_ = randomUuid();
    }
    failure why;
    const user* who = signIn(given_, why);
    if (who == nullptr) {
        return refuse(why);
    }
    if (auto read = readStatement(); !read) {
        return refuse(read.error());
    }
    sortParameters();
    auto opened = core_.open();
    if (!opened) {
        return refuse(opened.error());
    }
    session& in = *opened;
    if (auto prepared = prepare(in, *who); !prepared) {
        return refuse(prepared.error());
    }
    std::optional<hangupWatch> watch;
    // The watch is set up only for statements the session classifies as reads, with the setting on
    // and a marker to find them by. It lives until run returns, so it covers the whole answer.
    auto cancelOnClose = lookup(settings_, "cancel_http_readonly_queries_on_client_close");
    if (!marker_.empty() && cancelOnClose && (*cancelOnClose == "1" || *cancelOnClose == "true") &&
        in.classify(statement_) == statementKind::reads) {
        watch.emplace(client_, core_, marker_);
    }
    reportProgress();
    bool cannotStream = false;
    // cannotStream separates a statement the engine will not stream, which is answered whole, from
    // a real failure, which is refused.
    auto stream = in.stream(statement_, engineFormat_, values_, cannotStream);
    if (!stream) {
        return cannotStream ? answerWhole(in) : refuse(stream.error());
    }
    return answerStreamed(*stream);
}

}  // namespace

bool handler::answer(const request& asked, connection& client) {
    // Any method other than GET, POST and HEAD gets a 405 with an Allow header, before any
    // sign-in.
    if (asked.method != "GET" && asked.method != "POST" && asked.method != "HEAD") {
        responder reply(client, asked);
        bool sent = reply.whole(405, {{"Allow", "GET, POST, HEAD"}, {"Content-Type", std::string(plainText)}},
                                "Method " + asked.method + " is not served; send queries with GET or POST.\n");
        return sent && reply.keepAlive();
    }
    // /ping and /replicas_status always answer "Ok.". The root path does too when it carries no
    // statement: no body, no query parameter, and not POST. Every other path runs a query.
    bool health = asked.path == "/ping" || asked.path == "/replicas_status" ||
                  (asked.path == "/" && asked.method != "POST" && asked.body.empty() &&
                   !lookup(queryFields(asked.query), "query"));
    if (health) {
        responder reply(client, asked);
        bool sent = reply.whole(200, {{"Content-Type", "text/html; charset=UTF-8"}}, "Ok.\n");
        return sent && reply.keepAlive();
    }
    return exchange(core_, users_, asked, client).run();
}

void handler::refuseUnread(readResult why, connection& client) {
    // A malformed request keeps the default 400 with BAD_ARGUMENTS. The size cases share
    // QUERY_IS_TOO_LARGE but differ in status.
    int status = 400;
    failure refused = refusal(codes::badArguments, "BAD_ARGUMENTS", "Cannot read the HTTP request.");
    switch (why) {
    case readResult::uriTooLong:
        status = 414;
        refused = refusal(codes::queryIsTooLarge, "QUERY_IS_TOO_LARGE",
                          "The request line is over the limit of 1048576 bytes.");
        break;
    case readResult::headTooLarge:
        status = 431;
        refused = refusal(codes::queryIsTooLarge, "QUERY_IS_TOO_LARGE", "The request headers are too large.");
        break;
    case readResult::bodyTooLarge:
        status = 413;
        refused = refusal(codes::queryIsTooLarge, "QUERY_IS_TOO_LARGE",
                          "The request body is over the limit of " + std::to_string(requestLimits{}.body) +
                              " bytes.");
        break;
    case readResult::lengthRequired:
        status = 411;
        refused = refusal(codes::httpLengthRequired, "HTTP_LENGTH_REQUIRED",
                          "The Transfer-Encoding is not chunked and there is no Content-Length header for POST "
                          "request.");
        break;
    case readResult::malformed:
        break;
    default:
        return;  // the client is gone: nobody to answer
    }
    // The request that could not be read gives nothing to go by, so the responder gets one built
    // as HTTP/1.1 with connection: close.
    request none;
    none.minorVersion = 1;
    none.headers.push_back({"connection", "close"});
    responder reply(client, none);
    reply.whole(status,
                {{"Content-Type", std::string(plainText)},
                 {"X-ClickHouse-Server-Display-Name", std::string(displayName)},
                 {"X-ClickHouse-Exception-Code", std::to_string(refused.code)},
                 {"X-ClickHouse-Exception-Tag", exceptionTag()}},
                refused.text + "\n");
}

}  // namespace tallowmere::local
