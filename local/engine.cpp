/*
 * Wraps the engine library in owning types. engine::boot turns off the library's signal handlers,
 * opens a keeper connection that lasts for the engine's life, and reads the version and time zone
 * through a probe session. engine::open then hands out further sessions, each on its own
 * connection. A session runs statements whole, as streams or as INSERT loads. Every library result
 * passes through takeFailure, which turns an error into a failure and otherwise leaves the handle
 * to an answerPiece or answerStream that destroys it.
 */
#include "engine.h"

#include "chdb_api.h"

#include <optional>

namespace tallowmere::local {

namespace {

// The placeholders' names and values as the library takes them: parallel arrays of pointers and lengths.
struct parameterArrays {
    std::vector<const char*> names;
    std::vector<size_t> nameLengths;
    std::vector<const char*> values;
    std::vector<size_t> valueLengths;

    // The pointers point into the given strings, so the arrays are valid only while those strings
    // live; each call builds them just before the library call.
    explicit parameterArrays(const parameters& given) {
        for (const auto& [name, value] : given) {
            names.push_back(name.data());
            nameLengths.push_back(name.size());
            values.push_back(value.data());
            valueLengths.push_back(value.size());
        }
    }
};

// Storage counters feed the read totals, while the library's plain rows and bytes read feed the
// result totals.
void addCounters(chdbResultHandle* result, progress& sofar) {
    sofar.readRows += chdb_result_storage_rows_read(result);
    sofar.readBytes += chdb_result_storage_bytes_read(result);
    sofar.writtenRows += chdb_result_rows_written(result);
    sofar.writtenBytes += chdb_result_bytes_written(result);
    sofar.resultRows += chdb_result_rows_read(result);
    sofar.resultBytes += chdb_result_bytes_read(result);
}

// The result's failure, if it holds one; the result is destroyed then.
std::optional<failure> takeFailure(chdbResultHandle* result) {
    // A missing result becomes an engine-style failure with code 1002; there is nothing to
    // destroy.
    if (result == nullptr) {
        return failure{1002, "Code: 1002. DB::Exception: The engine gave no answer. (UNKNOWN_EXCEPTION)"};
    }
    // The error text belongs to the result, so it is converted before the result is destroyed. A
    // result without an error is left to the caller.
    const char* text = chdb_result_error(result);
    if (text == nullptr) {
        return std::nullopt;
    }
    failure found = engineFailure(text);
    chdb_destroy_query_result(result);
    return found;
}

chdbConnection* connectTo(const std::string& pathArgument) {
    std::string program = "tallowmere-local";
    std::string path = pathArgument;
    // chdb_connect takes mutable char*, hence the copies: argv[0] is a program name and argv[1]
    // the --path option.
    char* arguments[] = {program.data(), path.data()};
    return chdb_connect(2, arguments);
}

}  // namespace

answerPiece& answerPiece::operator=(answerPiece&& other) noexcept {
    // Without this check, self-assignment would destroy the handle it keeps.
    if (this != &other) {
        if (handle_ != nullptr) {
            chdb_destroy_query_result(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

answerPiece::~answerPiece() {
    if (handle_ != nullptr) {
        chdb_destroy_query_result(handle_);
    }
}

std::string_view answerPiece::bytes() const {
    if (handle_ == nullptr || chdb_result_buffer(handle_) == nullptr) {
        return {};
    }
    // The view points into the result's buffer, so it is valid only while this piece lives.
    return {chdb_result_buffer(handle_), chdb_result_length(handle_)};
}

answerStream::~answerStream() {
    if (handle_ == nullptr) {
        return;
    }
    // Only a statement still running is cancelled; a finished or failed one is just destroyed.
    if (!finished_) {
        chdb_stream_cancel_query(*connection_, handle_);
    }
    chdb_destroy_query_result(handle_);
}

outcome<answerPiece> answerStream::next(progress& sofar) {
    if (finished_) {
        // Once finished, each call returns a piece with no handle, whose bytes are empty.
        return answerPiece(nullptr);
    }
    chdbResultHandle* piece = chdb_stream_fetch_result(*connection_, handle_);
    if (auto failed = takeFailure(piece)) {
        finished_ = true;  // the engine has ended the statement itself
        return std::unexpected(std::move(*failed));
    }
    addCounters(piece, sofar);
    // The empty piece ends the stream but is still returned, with its counters already added.
    if (chdb_result_length(piece) == 0) {
        finished_ = true;
    }
    return answerPiece(piece);
}

void answerStream::cancel() {
    if (handle_ == nullptr || finished_) {
        return;
    }
    chdb_stream_cancel_query(*connection_, handle_);
    // Marked finished so the destructor does not cancel again; the handle is still freed there.
    finished_ = true;
}

session::~session() {
    if (connection_ != nullptr) {
        chdb_close_conn(connection_);
    }
}

outcome<answerPiece> session::run(std::string_view sql, std::string_view format, const parameters& values,
                                  progress& sofar) {
    parameterArrays arrays(values);
    chdbResultHandle* result = chdb_query_with_params_n(
        *connection_, sql.data(), sql.size(), format.data(), format.size(), arrays.names.data(),
        arrays.nameLengths.data(), arrays.values.data(), arrays.valueLengths.data(), values.size());
    if (auto failed = takeFailure(result)) {
        return std::unexpected(std::move(*failed));
    }
    // Counters are added only for a successful result.
    addCounters(result, sofar);
    return answerPiece(result);
}

outcome<void> session::execute(std::string_view sql) {
    progress ignored;
    auto answer = run(sql, "TabSeparated", {}, ignored);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return {};
}

outcome<answerStream> session::stream(std::string_view sql, std::string_view format, const parameters& values,
                                      bool& cannotStream) {
    parameterArrays arrays(values);
    chdbResultHandle* handle = chdb_stream_query_with_params_n(
        *connection_, sql.data(), sql.size(), format.data(), format.size(), arrays.names.data(),
        arrays.nameLengths.data(), arrays.values.data(), arrays.valueLengths.data(), values.size());
    if (auto failed = takeFailure(handle)) {
        // Only SELECT-like statements stream; the library says so with this refusal before running anything.
        cannotStream = failed->code == codes::badArguments &&
                       failed->text.find("Streaming query is not supported") != std::string::npos;
        return std::unexpected(std::move(*failed));
    }
    // Set on both paths, so the caller's flag never keeps a stale value.
    cannotStream = false;
    return answerStream(connection_, handle);
}

outcome<void> session::load(std::string_view insert, std::string_view format, std::string_view data,
                            progress& sofar) {
    // No placeholder values are passed; the INSERT text carries everything except the data.
    chdbInsertStream stream = chdb_stream_insert_with_params_n(*connection_, insert.data(), insert.size(),
                                                               format.data(), format.size(), nullptr, nullptr,
                                                               nullptr, nullptr, 0);
    if (const char* text = chdb_stream_insert_error(stream)) {
        failure failed = engineFailure(text);
        chdb_destroy_insert_stream(stream);
        return std::unexpected(std::move(failed));
    }
    // A refused piece leaves the failure for the end of the stream to report.
    chdb_stream_append(stream, data.data(), data.size());
    chdbResultHandle* result = chdb_stream_done(stream);
    // On success the result is destroyed here, because takeFailure destroys it only on failure. A
    // code 1002 failure, such as a missing result, is replaced by the stream's own error text when
    // it has one.
    std::optional<failure> failed = takeFailure(result);
    if (!failed) {
        addCounters(result, sofar);
        chdb_destroy_query_result(result);
    } else if (const char* text = chdb_stream_insert_error(stream); text != nullptr && failed->code == 1002) {
        failed = engineFailure(text);
    }
    // Destroyed on every path after the start, once its error text has been read.
    chdb_destroy_insert_stream(stream);
    if (failed) {
        return std::unexpected(std::move(*failed));
    }
    return {};
}

statementKind session::classify(std::string_view sql) {
    chdbQueryAnalysis analysis{};
    // structSize tells the library the size of the struct it fills.
    analysis.structSize = sizeof(analysis);
    if (chdb_classify_query_n(*connection_, sql.data(), sql.size(), nullptr, 0, &analysis) != 0) {
        return statementKind::unknown;
    }
    if (analysis.statementCount == 0) {
        return statementKind::unparsed;
    }
    switch (analysis.queryClass) {
    case chdbReadOnly:
        return statementKind::reads;
    case chdbUnknown:
        return statementKind::unknown;
    // Mutating, globally mutating and control statements all count as writes.
    default:
        return statementKind::writes;
    }
}

outcome<std::unique_ptr<engine>> engine::boot(const std::string& folder) {
    // The server handles its own signals; the engine must not take them over.
    chdb_set_signal_handlers_enabled(0);
    std::string pathArgument = "--path=" + folder;
    chdbConnection* keeper = connectTo(pathArgument);
    if (keeper == nullptr) {
        return std::unexpected(failure{1002, "the engine could not open its data folder " + folder});
    }
    std::unique_ptr<engine> booted(new engine(pathArgument, keeper));
    // Declared after booted, so on the error return the probe closes before booted's destructor
    // shuts the engine down.
    session probe(connectTo(pathArgument));
    progress ignored;
    auto facts = probe.run("SELECT version(), timezone()", "TabSeparated", {}, ignored);
    if (!facts) {
        return std::unexpected(std::move(facts.error()));
    }
    std::string_view line = facts->bytes();
    size_t tab = line.find('\t');
    size_t end = line.find('\n');
    // The answer is expected as version, tab, time zone, newline; otherwise both stay empty and
    // boot still succeeds.
    if (tab != std::string_view::npos && end != std::string_view::npos && tab < end) {
        booted->version_ = std::string(line.substr(0, tab));
        booted->timezone_ = std::string(line.substr(tab + 1, end - tab - 1));
    }
    return booted;
}

engine::~engine() {
    // The keeper closes first, then the library shuts down.
    chdb_close_conn(keeper_);
    chdb_shutdown();
}

outcome<session> engine::open() const {
    // Each session is a new connection with boot's path option, so its settings and current
    // database are its own.
    chdbConnection* connection = connectTo(pathArgument_);
    if (connection == nullptr) {
        return std::unexpected(
            refusal(1002, "UNKNOWN_EXCEPTION", "The engine could not open a session."));
    }
    return session(connection);
}

}  // namespace tallowmere::local
