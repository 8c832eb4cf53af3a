// The ClickHouse engine library behind one small interface: an engine booted on a folder, independent
// sessions on it, statements answered whole or piece by piece, and data loaded into tables.
#pragma once

#include "failure.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct chdbResultHandle;
struct chdbConnectionHandle;

namespace tallowmere::local {

// Values of a statement's {name:Type} placeholders, in the escaped text form.
using parameters = std::vector<std::pair<std::string, std::string>>;

// What a statement read, wrote and answered, summed over the pieces of its answer.
struct progress {
    uint64_t readRows = 0;
    uint64_t readBytes = 0;
    uint64_t writtenRows = 0;
    uint64_t writtenBytes = 0;
    uint64_t resultRows = 0;
    uint64_t resultBytes = 0;
};

// What a statement does, as the engine's parser sees it; `unparsed` when it does not parse at all.
enum class statementKind { reads, writes, unknown, unparsed };

// One piece of an answer, or a whole answer, owned by the engine until destroyed.
class answerPiece {
public:
    explicit answerPiece(chdbResultHandle* handle) : handle_(handle) {}
    answerPiece(answerPiece&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    answerPiece& operator=(answerPiece&& other) noexcept;
    ~answerPiece();

    std::string_view bytes() const;

private:
    chdbResultHandle* handle_;
};

// A statement whose answer arrives piece by piece; dropping it unfinished cancels the statement.
class answerStream {
public:
    answerStream(chdbConnectionHandle** connection, chdbResultHandle* handle)
        : connection_(connection), handle_(handle) {}
    answerStream(answerStream&& other) noexcept
        : connection_(other.connection_), handle_(std::exchange(other.handle_, nullptr)),
          finished_(other.finished_) {}
    answerStream& operator=(answerStream&&) = delete;
    ~answerStream();

    // The next piece, adding its counters to `sofar`; an empty piece ends the answer.
    outcome<answerPiece> next(progress& sofar);
    // Stops the statement; the engine frees what it held.
    void cancel();

private:
    chdbConnectionHandle** connection_;
    chdbResultHandle* handle_;
    bool finished_ = false;
};

// One engine connection: its settings, current database and temporary tables are its own.
class session {
public:
    explicit session(chdbConnectionHandle** connection) : connection_(connection) {}
    session(session&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    session& operator=(session&&) = delete;
    ~session();

    // Runs a statement and keeps its whole answer.
    outcome<answerPiece> run(std::string_view sql, std::string_view format, const parameters& values,
                             progress& sofar);
    // Runs a statement whose answer is not needed (SET, USE, CREATE).
    outcome<void> execute(std::string_view sql);
    // Starts a statement whose answer streams. Statements the engine cannot stream fail with
    // `cannotStream` true; they must be run whole.
    outcome<answerStream> stream(std::string_view sql, std::string_view format, const parameters& values,
                                 bool& cannotStream);
    // Loads `data`, written in `format`, with an INSERT statement that carries no data of its own.
    outcome<void> load(std::string_view insert, std::string_view format, std::string_view data, progress& sofar);
    // What the statement does, by the engine's own parser, without running it.
    statementKind classify(std::string_view sql);

private:
    chdbConnectionHandle** connection_;
};

// The process's one engine, booted on a data folder. Sessions must end before it does.
class engine {
public:
    static outcome<std::unique_ptr<engine>> boot(const std::string& folder);
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;
    ~engine();

    outcome<session> open() const;
    // The engine's version and time zone, as `version()` and `timezone()` give them.
    const std::string& version() const { return version_; }
    const std::string& timezone() const { return timezone_; }

private:
    engine(std::string pathArgument, chdbConnectionHandle** keeper)
        : pathArgument_(std::move(pathArgument)), keeper_(keeper) {}

    std::string pathArgument_;
    chdbConnectionHandle** keeper_;  // holds the engine up between requests
    std::string version_;
    std::string timezone_;
};

}  // namespace tallowmere::local
