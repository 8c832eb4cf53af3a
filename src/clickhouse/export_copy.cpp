// Copying rows the page already holds into a format: the rows go back to the server as external data.
#include "clickhouse/export.h"

#include "clickhouse/answer_body.h"
#include "clickhouse/clickhouse.h"
#include "query/sql_builder.h"
#include "query/statements.h"
#include "quorvane/slog.h"

#include <sys/random.h>

#include <cerrno>

namespace tallowmere {

namespace {

bool asciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A fresh random boundary of 32 hexadecimal digits.
expected<std::string> newBoundary() {
    unsigned char drawn[16];
    size_t got = 0;
    while (got < sizeof drawn) {
        ssize_t read = getrandom(drawn + got, sizeof drawn - got, 0);
        if (read < 0 && errno != EINTR) return fail("no random bytes for the boundary");
        if (read > 0) got += static_cast<size_t>(read);
    }
    std::string boundary = "tallowmere-";
    for (unsigned char byte : drawn) boundary += fmt::format("{:02x}", byte);
    return boundary;
}

std::string joinedRows(const std::vector<std::string>& rows) {
    std::string content;
    for (size_t i = 0; i < rows.size(); ++i) content += (i ? "\n" : "") + rows[i];
    return content;
}

}  // namespace

expected<void> checkFormatName(std::string_view format) {
    bool plain = !format.empty();
    for (char c : format) plain = plain && asciiLetterOrDigit(c);
    if (!plain) return fail(fmt::format("no format {}", quoted(format)));
    return {};
}

expected<void> checkCopy(const std::vector<Header>& headers, const std::vector<std::string>& names,
                         const std::vector<std::string>& rows, std::string_view format) {
    if (auto named = checkFormatName(format); !named) return named;
    if (headers.size() != names.size() || rows.empty()) {
        return fail(fmt::format("{} names for {} columns and {} rows is nothing to copy", names.size(), headers.size(),
                                rows.size()));
    }
    return {};
}

std::string rowsStructure(const std::vector<Header>& headers, const std::vector<std::string>& names) {
    std::vector<std::string> distinct = unique(names);
    std::string structure;
    for (size_t i = 0; i < distinct.size() && i < headers.size(); ++i) {
        structure += (i ? ", " : "") + quote(distinct[i]) + " " + headers[i].type;
    }
    return structure;
}

expected<multipartBody> externalRows(const std::vector<std::string>& rows) {
    std::string content = joinedRows(rows);
    // A boundary must not occur in the content; a random one almost never does, and is drawn again if it does.
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto boundary = newBoundary();
        if (!boundary) return std::unexpected(boundary.error());
        if (content.find(*boundary) != std::string::npos) continue;
        std::string body = "--" + *boundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"rows\"; filename=\"rows\"\r\n" +
                           "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + *boundary + "--\r\n";
        return multipartBody{std::move(body), "multipart/form-data; boundary=" + *boundary};
    }
    return fail("no boundary stays out of the rows");
}

expected<std::string> clickhouse::copy(const tokenPtr& ctx, const std::vector<Header>& headers,
                                       const std::vector<std::string>& names, const std::vector<std::string>& raw,
                                       const std::string& format) {
    auto log = quorvane::processLogger().with(
        {{"scope", "copy"}, {"server", name_}, {"format", format}, {"rows", raw.size()}});
    if (auto checked = checkCopy(headers, names, raw, format); !checked) return std::unexpected(checked.error());
    auto body = externalRows(raw);
    if (!body) {
        log.error("could not write the rows out", {{"error", body.error()}});
        return std::unexpected(wrap("writing the rows out", body.error()));
    }
    parameterSet set = browse_->values("copy");
    set["query"] = {"SELECT * FROM rows FORMAT " + format};
    set["rows_format"] = {"JSONCompactEachRow"};
    set["rows_structure"] = {rowsStructure(headers, names)};
    auto answer = browse_->send(ctx, "copy", set, std::move(body->body), body->contentType);
    if (!answer) return std::unexpected(answer.error());
    auto text = answerBody(*answer).readAll(browse_->budget());
    answer->close();
    if (!text) {
        error cause = failed(ctx, log, "could not read the formatted rows", text.error());
        return std::unexpected(wrap("reading the formatted rows", cause));
    }
    log.debug("rows copied", {{"bytes", text->size()}});
    return text;
}

}  // namespace tallowmere
