#include "clickhouse/decode.h"

#include "http/budget.h"
#include "json/scanner.h"
#include "json/writer.h"

#include <algorithm>

namespace tallowmere {

namespace {

using json::deepest;
using json::isDigit;
using json::isSpace;
using json::nextSpecial;
using json::printValue;
using json::readNumber;
using json::readText;
using json::readWord;
using json::scanner;
using json::scratch;
using json::skipSpace;
using json::skipValue;
using json::step;
using json::valueKind;

// Reads the text at s.p as a cell.
step readTextCell(scanner& s, cell& into) {
    // Most texts hold nothing to decode: take them as they are, in one allocation.
    const char* first = s.p + 1;
    const char* special = nextSpecial(first, s.end);
    if (special < s.end && *special == '"') {
        into.emplace(first, special);
        s.p = special + 1;
        return step::done;
    }
    thread_local std::string kept;
    std::string& decoded = scratch(kept);
    if (step read = readText(s, &decoded); read != step::done) return read;
    into.emplace(decoded);
    return step::done;
}

// Prints the list or object at s.p as a cell of compact JSON.
step printCell(scanner& s, cell& into) {
    thread_local json::writer out;
    scratch(out.buffer());
    if (step printed = printValue(s, out, 1); printed != step::done) return printed;
    into.emplace(out.buffer());
    return step::done;
}

// Reads the value at s.p (after white space) as a printed cell.
step readCell(scanner& s, cell& into) {
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    switch (*s.p) {
        case 'n': into.reset(); return readWord(s, "null");
        case 't': into = "true"; return readWord(s, "true");
        case 'f': into = "false"; return readWord(s, "false");
        case '"': return readTextCell(s, into);
        case '[':
        case '{': return printCell(s, into);
        default: {
            if (*s.p != '-' && !isDigit(*s.p)) return s.unexpected();
            std::string_view literal;
            if (step read = readNumber(s, literal); read != step::done) return read;
            into.emplace(literal);
            return step::done;
        }
    }
}

// Reads the list at s.p as a row of cells; a refused value leaves its cell last in `into`.
step readRow(scanner& s, std::vector<cell>& into) {
    ++s.p;
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p == ']') {
        ++s.p;
        return step::done;
    }
    while (true) {
        into.emplace_back();
        if (step value = readCell(s, into.back()); value != step::done) return value;
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p == ']') break;
        if (*s.p != ',') return s.unexpected();
        ++s.p;
    }
    ++s.p;
    return step::done;
}

// Reads the list of texts at s.p.
step readTexts(scanner& s, std::vector<std::string>& into) {
    if (*s.p != '[') return step::mismatch;
    ++s.p;
    skipSpace(s);
    if (s.p >= s.end) return step::more;
    if (*s.p == ']') {
        ++s.p;
        return step::done;
    }
    while (true) {
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p != '"') return step::mismatch;
        into.emplace_back();
        if (step read = readText(s, &into.back()); read != step::done) return read;
        skipSpace(s);
        if (s.p >= s.end) return step::more;
        if (*s.p == ']') break;
        if (*s.p != ',') return s.unexpected();
        ++s.p;
    }
    ++s.p;
    return step::done;
}

}  // namespace

// ---- answerReader ----

expected<void> answerReader::fill(size_t wanted) {
    if (at_ > 0) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    while (!ended_ && buffer_.size() < wanted) {
        auto got = source_.read(buffer_);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) ended_ = true;
    }
    return {};
}

expected<bool> answerReader::another() {
    while (true) {
        while (at_ < buffer_.size() && isSpace(buffer_[at_])) ++at_;
        if (at_ < buffer_.size()) return true;
        if (ended_) return false;
        auto filled = fill(1);
        if (!filled) return std::unexpected(filled.error());
    }
}

template <class Attempt>
std::expected<void, answerReader::refusal> answerReader::pull(Attempt&& attempt) {
    size_t wanted = 0;
    while (true) {
        size_t unread = buffer_.size() - at_;
        if (unread < wanted || unread == 0) {
            auto filled = fill(std::max<size_t>(wanted, 1));
            if (!filled) return std::unexpected(refusal{stage::reading, filled.error()});
            unread = buffer_.size() - at_;
            if (unread == 0) return std::unexpected(refusal{stage::reading, error("unexpected end of the answer")});
        }
        const char* begin = buffer_.data() + at_;
        scanner s{begin, begin, buffer_.data() + buffer_.size(), ended_, {}};
        auto outcome = attempt(s);
        if (!outcome) return std::unexpected(outcome.error());
        if (*outcome == step::done) {
            // A value that arrived whole in one piece is still held to the budget.
            size_t used = static_cast<size_t>(s.p - begin);
            if (used > budget_) return std::unexpected(refusal{stage::reading, overBudget("a row of the answer is", budget_)});
            at_ += used;
            return {};
        }
        if (ended_) return std::unexpected(refusal{stage::reading, error("unexpected end of the answer")});
        if (unread >= budget_) return std::unexpected(refusal{stage::reading, overBudget("a row of the answer is", budget_)});
        // Ask for twice what is there, so a value larger than any one piece costs linear time in all; never
        // past the budget, so the last doubling does not overshoot it.
        wanted = std::min<std::uint64_t>(std::max(unread * 2, unread + 1), budget_);
    }
}

expected<std::vector<std::string>> answerReader::texts() {
    std::vector<std::string> texts;
    auto pulled = pull([&](scanner& s) -> std::expected<step, refusal> {
        texts.clear();
        const char* begin = s.p;
        step read = readTexts(s, texts);
        if (read == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        if (read != step::mismatch) return read;
        // Not a list of texts: say what it is, once it is known to be whole JSON.
        s.p = begin;
        step whole = skipValue(s);
        if (whole == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        if (whole == step::more) return whole;
        std::string found = *begin == '[' ? "a list holding other values" : std::string(valueKind(*begin));
        return std::unexpected(refusal{stage::decoding, error("expected a list of texts, found " + found)});
    });
    if (!pulled) return std::unexpected(pulled.error().cause);
    return texts;
}

expected<void> answerReader::row(decodedRow& into) {
    int column = 0;
    auto pulled = pull([&](scanner& s) -> std::expected<step, refusal> {
        into.cells.clear();
        const char* begin = s.p;
        step read = *begin == '[' ? readRow(s, into.cells) : step::mismatch;
        if (read == step::more || read == step::done) {
            if (read == step::done) into.raw.assign(begin, s.p);
            return read;
        }
        if (read == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        // A row that is not a list, or too deep to print: a fault in reading it whole comes first.
        column = static_cast<int>(into.cells.size());
        s.p = begin;
        s.problem.clear();
        step whole = skipValue(s);
        if (whole == step::bad) return std::unexpected(refusal{stage::reading, error(s.problem)});
        if (whole == step::more) return whole;
        if (*begin != '[') {
            return std::unexpected(
                refusal{stage::decoding, error(fmt::format("expected a list, found {}", valueKind(*begin)))});
        }
        return std::unexpected(refusal{stage::printing, error(fmt::format("nesting deeper than {} levels", deepest))});
    });
    if (pulled) return {};
    const refusal& why = pulled.error();
    switch (why.where) {
        case stage::reading: return std::unexpected(wrap("reading", why.cause));
        case stage::decoding: return std::unexpected(wrap("decoding", why.cause));
        case stage::printing: break;
    }
    return std::unexpected(wrap(fmt::format("printing column {}", column), why.cause));
}

// ---- decoding answers ----

expected<void> decodeHeads(answerReader& reader, cells& into) {
    auto names = reader.texts();
    if (!names) return std::unexpected(wrap("decoding the names", names.error()));
    auto follows = reader.another();
    if (!follows) return std::unexpected(wrap("decoding the types", follows.error()));
    if (!*follows) return std::unexpected(wrap("decoding the types", error("unexpected end of the answer")));
    auto types = reader.texts();
    if (!types) return std::unexpected(wrap("decoding the types", types.error()));
    if (names->size() != types->size()) {
        return fail(fmt::format("clickhouse answered {} names and {} types", names->size(), types->size()));
    }
    into.names = std::move(*names);
    into.types = std::move(*types);
    return {};
}

expected<decodedRow> decodeCells(answerReader& reader) {
    decodedRow row;
    auto read = reader.row(row);
    if (!read) return std::unexpected(read.error());
    return row;
}

std::expected<void, rowFailure> decodeRows(answerReader& reader, std::int64_t cap, cells& into) {
    decodedRow row;
    row.cells.reserve(into.names.size());
    std::uint64_t held = 0;
    while (true) {
        std::uint64_t number = into.rows.size() + 1;
        auto follows = reader.another();
        if (!follows) return std::unexpected(rowFailure{number, wrap("reading", follows.error())});
        if (!*follows) return {};
        if (static_cast<std::int64_t>(into.rows.size()) >= cap) {
            into.capped = true;
            return {};
        }
        auto read = reader.row(row);
        if (!read) return std::unexpected(rowFailure{number, read.error()});
        held += row.raw.size();
        if (held > reader.budget()) {
            return std::unexpected(rowFailure{number, overBudget("the rows of the answer are", reader.budget())});
        }
        into.rows.push_back(std::move(row.cells));
        into.raw.push_back(std::move(row.raw));
        row.cells = {};
        row.cells.reserve(into.names.size());
    }
}

expected<cell> text(std::string_view json) {
    scanner s{json.data(), json.data(), json.data() + json.size(), true, {}};
    skipSpace(s);
    cell printed;
    step read = readCell(s, printed);
    if (read == step::done) {
        skipSpace(s);
        if (s.p < s.end) read = s.unexpected();
    }
    switch (read) {
        case step::done: return printed;
        case step::more: return fail("unexpected end of the value");
        case step::bad: return fail(s.problem);
        case step::deep:
        case step::mismatch: break;
    }
    return fail(fmt::format("nesting deeper than {} levels", deepest));
}

std::expected<void, rowFailure> eachValue(std::string_view body,
                                          const std::function<expected<void>(std::string_view, std::uint64_t)>& each) {
    scanner s{body.data(), body.data(), body.data() + body.size(), true, {}};
    for (std::uint64_t number = 1;; ++number) {
        skipSpace(s);
        if (s.p >= s.end) return {};
        const char* begin = s.start = s.p;
        step read = skipValue(s);
        if (read == step::more) return std::unexpected(rowFailure{number, error("unexpected end of the answer")});
        if (read != step::done) return std::unexpected(rowFailure{number, error(s.problem)});
        auto handled = each(std::string_view(begin, static_cast<size_t>(s.p - begin)), number);
        if (!handled) return std::unexpected(rowFailure{number, handled.error()});
    }
}

}  // namespace tallowmere
