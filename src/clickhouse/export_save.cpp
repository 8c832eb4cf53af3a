// Saving a whole view into a file the user picks: the server writes the format, the program carries the bytes.
#include "clickhouse/export.h"

#include "clickhouse/answer_body.h"
#include "clickhouse/clickhouse.h"
#include "clickhouse/pending_file.h"
#include "quorvane/slog.h"

#include <array>
#include <chrono>

namespace tallowmere {

namespace {

struct extensionRule {
    std::string_view prefix;
    std::string_view extension;
};

// The first rule whose prefix begins a format's name decides; the JSON-lines names come before "JSON".
constexpr std::array<extensionRule, 19> saveExtensions{{
    {"CSV", "csv"},         {"TSV", "tsv"},        {"TabSeparated", "tsv"}, {"JSONEachRow", "jsonl"},
    {"JSONL", "jsonl"},     {"JSONLines", "jsonl"}, {"NDJSON", "jsonl"},     {"JSON", "json"},
    {"Parquet", "parquet"}, {"Arrow", "arrow"},     {"ORC", "orc"},          {"Avro", "avro"},
    {"XML", "xml"},         {"Markdown", "md"},     {"MD", "md"},            {"SQLInsert", "sql"},
    {"Values", "sql"},      {"Npy", "npy"},         {"PNG", "png"},
}};

// Copies the rest of `body` into `file` piece by piece, counting the bytes written.
expected<void> copyInto(const tokenPtr& ctx, const quorvane::logger& log, answerBody& body, pendingFile& file,
                        std::uint64_t& written) {
    std::string piece;
    while (true) {
        piece.clear();
        auto got = body.read(piece);
        if (!got) return std::unexpected(failed(ctx, log, "could not read clickhouse's answer", got.error()));
        if (*got == 0) return {};
        if (auto put = file.write(piece); !put) return put;
        written += piece.size();
    }
}

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

std::string saveExtension(std::string_view format) {
    for (const extensionRule& rule : saveExtensions) {
        if (format.starts_with(rule.prefix)) return std::string(rule.extension);
    }
    return "txt";
}

expected<std::uint64_t> download(const tokenPtr& ctx, client& browse, const std::string& statement,
                                 const parameters& statementParameters, const std::string& format,
                                 const std::string& path) {
    auto log = quorvane::processLogger().with({{"scope", "download"}, {"server", browse.server()}, {"path", path}});
    parameterSet set = browse.values("save", statementParameters);
    set["max_execution_time"] = {"0"};  // no limit on the server's side; stalls bound the transfer here
    // Without a time limit, reports until a sorted answer's first byte could outgrow what a head may hold.
    set["send_progress_in_http_headers"] = {"0"};
    auto answer = browse.send(ctx, "save", set, statement + " FORMAT " + format, "text/plain", timeLimit::stall);
    if (!answer) return std::unexpected(answer.error());
    auto file = pendingFile::create(path);
    if (!file) return std::unexpected(file.error());
    answerBody body(*answer);
    std::uint64_t written = 0;
    auto copied = copyInto(ctx, log, body, *file, written);
    answer->close();
    if (!copied) return std::unexpected(wrap("writing " + path, copied.error()));
    if (auto placed = file->place(); !placed) return std::unexpected(placed.error());
    return written;
}

expected<std::string> saveFile(const tokenPtr& ctx, client& browse, const saveDialog& ask, const std::string& statement,
                               const parameters& statementParameters, const std::string& format, const Spec& spec) {
    auto log = quorvane::processLogger().with({{"scope", "saveFile"},
                                               {"server", browse.server()},
                                               {"table", spec.database + "." + spec.table},
                                               {"format", format}});
    saveDialogOptions options{.name = spec.table + "." + saveExtension(format),
                              .title = "save " + spec.database + "." + spec.table};
    auto path = ask(ctx, options);
    if (!path) {
        log.error("the save dialog failed", {{"error", path.error()}});
        return std::unexpected(wrap("the save dialog failed", path.error()));
    }
    if (path->empty()) return std::string();
    auto started = std::chrono::steady_clock::now();
    auto bytes = download(ctx, browse, statement, statementParameters, format, *path);
    if (!bytes) {
        // A save the user stopped, or a newer one superseded, is no fault.
        bool stopped = bytes.error().is(cancelledByNewerAsk());
        log.log(stopped ? quorvane::level::debug : quorvane::level::error, "saving failed",
                {{"path", *path}, {"error", bytes.error()}});
        return std::unexpected(bytes.error());
    }
    log.info("view saved", {{"path", *path}, {"bytes", *bytes}, {"duration_ms", millisecondsSince(started)}});
    return *path;
}

expected<std::string> clickhouse::save(const tokenPtr& ctx, const Spec& spec, const std::vector<std::string>& names,
                                       const std::string& format, const saveDialog& ask) {
    if (auto named = checkFormatName(format); !named) return std::unexpected(named.error());
    auto made = builder(ctx, spec);
    if (!made) return std::unexpected(made.error());
    auto built = made->viewStatement(names);
    if (!built) return std::unexpected(built.error());
    parameters statementParameters(made->params().begin(), made->params().end());
    return saveFile(ctx, *browse_, ask, built->text, statementParameters, format, spec);
}

}  // namespace tallowmere
