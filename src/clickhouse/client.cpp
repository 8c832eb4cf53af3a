#include "clickhouse/client.h"

#include "clickhouse/answer_body.h"
#include "core/error.h"
#include "core/progress_board.h"
#include "core/random_text.h"
#include "http/budget.h"
#include "json/binding.h"

#include <algorithm>
#include <charconv>

namespace tallowmere {

namespace {

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Where a redirection (a 3xx status with a Location) points; the program follows none.
std::optional<std::string> redirection(const httpAnswer& answer) {
    if (answer.status() < 300 || answer.status() >= 400) return std::nullopt;
    auto location = answer.header("Location");
    if (!location || location->empty()) return std::nullopt;
    return location;
}

std::string firstValue(const parameterSet& set, const std::string& name) {
    auto found = set.find(name);
    if (found == set.end() || found->second.empty()) return {};
    return found->second.front();
}

// The summary's or a progress report's member `name`: an unsigned decimal number written inside a JSON
// string; 0 when the member is missing.
expected<std::uint64_t> counter(const simdjson::dom::object& object, std::string_view name) {
    std::optional<json::element> member;
    for (auto [key, value] : object) {
        if (key == name) {
            member = value;
            break;
        }
        if (!member && json::sameName(key, name)) member = value;
    }
    if (!member) return std::uint64_t{0};
    std::string_view digits;
    if (member->get_string().get(digits)) {
        return std::unexpected(json::mismatch(std::string(name), "a number in a text", *member));
    }
    std::uint64_t number = 0;
    auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (code != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return fail(fmt::format("{}: {} is not a whole number from 0", name, tallowmere::quoted(digits)));
    }
    return number;
}

// The header's JSON object.
expected<simdjson::dom::object> headerObject(std::string_view header) {
    thread_local simdjson::dom::parser parser;
    auto parsed = json::parse(parser, header);
    if (!parsed) return std::unexpected(parsed.error());
    simdjson::dom::object object;
    if (parsed->get_object().get(object)) return std::unexpected(json::mismatch("", "an object", *parsed));
    return object;
}

expected<serverSummary> summaryOf(std::string_view header) {
    auto object = headerObject(header);
    if (!object) return std::unexpected(object.error());
    serverSummary summary;
    for (auto [name, into] : {std::pair{"read_rows", &summary.readRows}, std::pair{"read_bytes", &summary.readBytes},
                              std::pair{"total_rows_to_read", &summary.rowsToRead},
                              std::pair{"written_rows", &summary.writtenRows}}) {
        auto number = counter(*object, name);
        if (!number) return std::unexpected(number.error());
        *into = *number;
    }
    return summary;
}

bool sameHeader(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::shared_ptr<const settingsMap> browseSettings() {
    static const auto settings = std::make_shared<const settingsMap>(settingsMap{
        {"readonly", "2"},
        {"output_format_json_quote_64bit_integers", "0"},
        {"max_execution_time", "60"},
        {"cancel_http_readonly_queries_on_client_close", "1"},
        // Long asks show the server's progress while they run. A report is about 250 bytes: even at the
        // time limit the head stays far below what libcurl takes of one answer's headers.
        {"send_progress_in_http_headers", "1"},
        {"http_headers_progress_interval_ms", "250"},
    });
    return settings;
}

std::shared_ptr<const settingsMap> consoleSettings() {
    static const auto settings = std::make_shared<const settingsMap>(settingsMap{
        {"output_format_json_quote_64bit_integers", "0"},
        {"max_execution_time", "60"},
        {"cancel_http_readonly_queries_on_client_close", "1"},
    });
    return settings;
}

std::shared_ptr<const settingsMap> logsSettings() {
    static const auto settings = std::make_shared<const settingsMap>(settingsMap{
        {"readonly", "2"},
        {"output_format_json_quote_64bit_integers", "0"},
        {"max_execution_time", "60"},
        {"cancel_http_readonly_queries_on_client_close", "1"},
        {"date_time_output_format", "iso"},
    });
    return settings;
}

std::shared_ptr<const settingsMap> viewsSettings() {
    static const auto settings = std::make_shared<const settingsMap>(settingsMap{{"max_execution_time", "60"}});
    return settings;
}

std::string escapeParameter(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            case '\0': escaped += "\\0"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string newSession() { return "tallowmere-" + randomText(8); }

client::client(std::shared_ptr<httpClient> http, std::string server, std::string url, std::string user,
               std::string password, std::shared_ptr<const settingsMap> settings, std::string session,
               std::uint64_t budget, statements sends)
    : http_(std::move(http)),
      server_(std::move(server)),
      url_(std::move(url)),
      user_(std::move(user)),
      password_(std::move(password)),
      settings_(std::move(settings)),
      session_(std::move(session)),
      budget_(budget),
      sends_(sends) {}

std::optional<std::string> client::loggedAs(const error& failure) const {
    if (sends_ == statements::program) return std::nullopt;
    return withheldText(failure.text());
}

std::string withheldText(std::string_view text) {
    std::string shown;
    if (size_t code = text.find("Code: "); code != std::string_view::npos) {
        size_t digits = code + 6;
        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits) shown = "Code: " + std::string(text.substr(digits, end - digits));
    }
    // The error's name closes the text in brackets, before the server's version: "(SYNTAX_ERROR)".
    for (size_t close = text.rfind(')'); close != std::string_view::npos && close > 0;
         close = text.rfind(')', close - 1)) {
        size_t open = text.rfind('(', close);
        if (open == std::string_view::npos) break;
        std::string_view name = text.substr(open + 1, close - open - 1);
        bool isName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (isName) {
            shown += (shown.empty() ? "" : " ") + fmt::format("({})", name);
            break;
        }
    }
    return (shown.empty() ? "the server's text" : shown + ", the text") + std::string(" withheld");
}

parameterSet client::values(const std::string& purpose, const parameters& statement) {
    parameterSet set;
    for (const auto& [name, value] : *settings_) set[name] = {value};
    std::uint64_t issued = issued_.fetch_add(1, std::memory_order_relaxed) + 1;
    set["query_id"] = {fmt::format("{}-{}-{}", session_, issued, purpose)};
    for (const auto& [name, value] : statement) set["param_" + name] = {escapeParameter(value)};
    return set;
}

expected<httpAnswer> client::send(const tokenPtr& call, const std::string& purpose, const parameterSet& set,
                                  std::string body, const std::string& contentType, timeLimit limit) {
    auto log = quorvane::processLogger().with({{"scope", "send"},
                                               {"purpose", purpose},
                                               {"server", server_},
                                               {"user", user_},
                                               {"query_id", firstValue(set, "query_id")}});
    if (password_.empty()) {
        error refused(fmt::format("{} signs in to {} with an empty password", user_, server_));
        log.error("cannot sign in", {{"error", refused}});
        return std::unexpected(refused);
    }
    httpRequest request{
        .url = url_ + "/?" + encodeQuery(set),
        .headers = {{"Content-Type", contentType}, {"X-ClickHouse-User", user_}, {"X-ClickHouse-Key", password_}},
        .body = std::move(body),
        .limit = limit,
    };
    // The server's progress reports go to the board while the head arrives; the entry ends with the send.
    std::optional<progressBoard::entry> watched;
    if (firstValue(set, "send_progress_in_http_headers") == "1") {
        watched.emplace(askProgress().enter(server_, purpose));
        request.onHeader = [&watched](std::string_view name, std::string_view value) {
            if (!sameHeader(name, "X-ClickHouse-Progress")) return;
            if (auto now = readProgress(value)) watched->report(now->rows, now->bytes, now->total);
        };
    }
    if (auto usable = httpClient::check(request); !usable) {
        error refused = wrap("building the request", usable.error());
        log.error("could not build the request", {{"error", refused}});
        return std::unexpected(refused);
    }
    auto answer = http_->post(call, request);
    if (!answer) {
        return std::unexpected(
            wrap("clickhouse request failed", failed(call, log, "clickhouse request failed", answer.error())));
    }
    long status = answer->status();
    if (status == 200 && !answer->header("X-ClickHouse-Exception-Code")) return answer;
    if (status == 200) return std::unexpected(failureAfterStatus(call, log, *answer));
    if (auto moved = redirection(*answer)) {
        log.error("clickhouse redirects", {{"status", status}, {"location", *moved}});
        return fail(fmt::format("clickhouse returned {}: the server redirects to {}; put that URL in the configuration",
                                status, *moved));
    }
    // Only the start of a refusal is kept: its text is for people, and a body of any size may come.
    auto why = answer->readAtMost(refusalCap);
    answer->close();
    if (!why) {
        error cause = failed(call, log, "could not read clickhouse's refusal", why.error(), {{"status", status}});
        return std::unexpected(error::wrapping(
            fmt::format("clickhouse returned {}, and reading why failed: {}", status, cause.text()), {cause}));
    }
    std::string text(trimmed(why->bytes));
    if (why->cut) text += fmt::format(" (cut at {})", sizeText(refusalCap));
    log.error("clickhouse refused the statement",
              {{"status", status}, {"answer", sends_ == statements::user ? withheldText(text) : text}});
    return fail(fmt::format("clickhouse returned {}: {}", status, text));
}

error client::failureAfterStatus(const tokenPtr& call, const quorvane::logger& log, httpAnswer& answer) const {
    auto text = answerBody(answer).readAll(refusalCap);
    answer.close();
    if (!text) return failed(call, log, "clickhouse failed while answering", text.error());
    error why(fmt::format("clickhouse failed while answering: {}", trimmed(*text)));
    log.error("clickhouse failed after its status", {{"error", loggedAs(why).value_or(why.text())}});
    return why;
}

expected<httpAnswer> client::run(const tokenPtr& call, const std::string& purpose, const std::string& statement,
                                 parameterSet set, const std::string& format) {
    set["default_format"] = {format};
    return send(call, purpose, set, statement, "text/plain");
}

expected<std::string> client::post(const tokenPtr& call, const std::string& purpose, const std::string& statement,
                                   const parameters& statementParameters, const std::string& format) {
    auto log = quorvane::processLogger().with({{"scope", "post"}, {"purpose", purpose}, {"statement", statement}});
    auto answer = run(call, purpose, statement, values(purpose, statementParameters), format);
    if (!answer) return std::unexpected(answer.error());
    return readWhole(call, log, *answer);
}

expected<std::string> client::readWhole(const tokenPtr& call, const quorvane::logger& log, httpAnswer& answer) const {
    auto body = answerBody(answer).readAll(budget_);
    answer.close();
    if (!body) {
        return std::unexpected(
            wrap("reading clickhouse's answer", failed(call, log, "could not read clickhouse's answer", body.error())));
    }
    return body;
}

expected<client::fetched> client::fetch(const tokenPtr& call, const std::string& purpose, const std::string& statement,
                                        const parameters& statementParameters, const std::string& format) {
    auto log = quorvane::processLogger().with({{"scope", "fetch"}, {"purpose", purpose}, {"statement", statement}});
    auto answer = run(call, purpose, statement, values(purpose, statementParameters), format);
    if (!answer) return std::unexpected(answer.error());
    auto summary = readSummary(*answer);
    if (!summary) {
        answer->close();
        log.error("could not read the summary", {{"error", summary.error()}});
        return std::unexpected(summary.error());
    }
    auto body = readWhole(call, log, *answer);
    if (!body) return std::unexpected(body.error());
    return fetched{.body = std::move(*body), .summary = *summary};
}

expected<serverProgress> readProgress(std::string_view header) {
    auto report = headerObject(header);
    if (!report) return std::unexpected(report.error());
    serverProgress read;
    for (auto [name, into] : {std::pair{"read_rows", &read.rows}, std::pair{"read_bytes", &read.bytes},
                              std::pair{"total_rows_to_read", &read.total}}) {
        auto number = counter(*report, name);
        if (!number) return std::unexpected(number.error());
        *into = *number;
    }
    return read;
}

expected<serverSummary> readSummary(const httpAnswer& answer) {
    std::string header = answer.header("X-ClickHouse-Summary").value_or("");
    auto summary = summaryOf(header);
    if (!summary) {
        return std::unexpected(
            wrap(fmt::format("reading X-ClickHouse-Summary {}", tallowmere::quoted(header)), summary.error()));
    }
    return summary;
}

}  // namespace tallowmere
