// Decoding ClickHouse answers: rows of JSON values read one after another from a byte stream and printed as cells.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/server_summary.h"
#include "core/error.h"
#include "core/records.h"
#include "http/byte_source.h"

namespace tallowmere {

// A tabular answer as printed cells, with the names and types the server answered.
struct cells {
    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<std::vector<cell>> rows;
    std::vector<std::string> raw;  // each row's JSON text exactly as the server wrote it
    bool capped = false;           // more rows followed the last one kept
    serverSummary summary;         // what the statement read and wrote, from the answer's head
};

// One row: its printed cells and its JSON text as the server wrote it.
struct decodedRow {
    std::vector<cell> cells;
    std::string raw;
};

// Reads JSON values one after another from a byte stream, pulling bytes only as far as a value needs them,
// so an answer can be decoded while it arrives and left unread after any value.
class answerReader {
public:
    // A value larger than `budget` bytes fails with "a row of the answer is larger than %s" before it is held.
    explicit answerReader(byteSource& source, std::uint64_t budget = UINT64_MAX) : source_(source), budget_(budget) {}

    std::uint64_t budget() const { return budget_; }

    // Whether another value follows, after white space.
    expected<bool> another();

    // The next value as a list of texts.
    expected<std::vector<std::string>> texts();

    // The next value as a row: "reading: %w" when it is not a whole JSON value, "decoding: %w" when it is not
    // a list, "printing column %d: %w" when a value cannot be printed.
    expected<void> row(decodedRow& into);

private:
    enum class stage { reading, decoding, printing };
    struct refusal {
        stage where;
        error cause;
    };

    // Runs `attempt` over the unread bytes, pulling more while it needs more; on success the bytes it used are
    // consumed.
    template <class Attempt>
    std::expected<void, refusal> pull(Attempt&& attempt);
    expected<void> fill(size_t wanted);

    byteSource& source_;
    std::uint64_t budget_;
    std::string buffer_;
    size_t at_ = 0;  // first unread byte of buffer_
    bool ended_ = false;
};

// The names array and the types array that open a `JSONCompactEachRowWithNamesAndTypes` answer.
expected<void> decodeHeads(answerReader& reader, cells& into);

// The next row; failures as `answerReader::row` gives them.
expected<decodedRow> decodeCells(answerReader& reader);

// Why decodeRows stopped: the row (counting from 1) and the cause.
struct rowFailure {
    std::uint64_t row = 0;
    error cause;
};

// Rows until the answer ends or `cap` rows are kept; a further row makes the cells capped and stops reading.
// Rows kept beyond the reader's budget together fail with "the rows of the answer are larger than %s".
std::expected<void, rowFailure> decodeRows(answerReader& reader, std::int64_t cap, cells& into);

// One JSON value printed as a cell: null as none, numbers as their literal text, texts as themselves (bytes
// that are not UTF-8 as U+FFFD), lists and objects as compact JSON with members in order of their names.
expected<cell> text(std::string_view json);

// Calls `each` with the text of every JSON value of `body` in order and its position (from 1); a value that
// cannot be read fails with its position and the cause.
std::expected<void, rowFailure> eachValue(std::string_view body,
                                          const std::function<expected<void>(std::string_view, std::uint64_t)>& each);

}  // namespace tallowmere
