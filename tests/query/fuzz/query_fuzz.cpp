// Randomized runs of the period reader and the whole builder, built with AddressSanitizer and
// UndefinedBehaviorSanitizer: every input gives a statement or a failure text, never a crash. The seed is fixed so
// a failure reproduces; the runs stop after a bounded number of inputs or a few seconds, whichever comes first.
#include "query/conditions.h"
#include "query/period.h"
#include "query/sql_builder.h"
#include "query/statements.h"

#include "quorvane/slog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tallowmere {
namespace {

// A fixed seed, so any failing run repeats. The second test uses seed + 1 so that its stream
// differs.
constexpr std::uint64_t seed = 0x7a11'0e5e'2026'0007;
// The budget for each test's loop. Each loop also caps its number of runs.
constexpr auto timeBudget = std::chrono::seconds(10);

// Every user value in the builder's runs carries this marker; identifiers never do.
constexpr std::string_view marker = "VALUE";

// Holds one 64-bit Mersenne Twister. Every random choice in both tests draws from it, so a seed
// replays the same inputs.
class fuzzer {
public:
    explicit fuzzer(std::uint64_t start) : random_(start) {}

    // Gives a number from 0 to n - 1. For n of 0 it gives 0 rather than building a distribution
    // over 0..SIZE_MAX from the wrapped n - 1.
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    // True when the draw from 0 to 99 is below percent; for example, chance(30) is true for 30 of
    // the 100 values.
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
    template <class T>
    const T& oneOf(const std::vector<T>& pool) {
        return pool[below(pool.size())];
    }

    std::string bytes(size_t most) {
        // The length runs from 0 to most inclusive, and each byte may be any of the 256 values,
        // NUL included.
        std::string text(below(most + 1), '\0');
        for (char& c : text) c = static_cast<char>(below(256));
        return text;
    }

    // A text changed by a few random edits: inserts from `alphabet` or any byte, deletions, replacements, splices.
    std::string mutate(std::string text, const std::string& alphabet) {
        // Makes one to four edits per text.
        size_t edits = 1 + below(4);
        for (size_t e = 0; e < edits; ++e) {
            // The character comes from the alphabet 80 in 100 times, otherwise it is any byte.
            char c = chance(80) ? alphabet[below(alphabet.size())] : static_cast<char>(below(256));
            // at may equal the size, which is valid for an insert, so the erase and replace
            // branches check it first.
            size_t at = below(text.size() + 1);
            switch (below(4)) {
                case 0: text.insert(at, 1, c); break;
                case 1:
                    // Removes one to three characters; std::string::erase stops at the end of the
                    // text.
                    if (at < text.size()) text.erase(at, 1 + below(3));
                    break;
                case 2:
                    if (at < text.size()) text[at] = c;
                    break;
                // Splices a copy of up to five characters taken from a random position back into
                // the text.
                default: text.insert(at, text.substr(below(text.size() + 1), below(6))); break;
            }
        }
        return text;
    }

private:
    std::mt19937_64 random_;
};

bool outOfTime(std::chrono::steady_clock::time_point started) {
    // Uses the steady clock, so changes to the wall clock cannot stretch or cut a run.
    return std::chrono::steady_clock::now() - started > timeBudget;
}

// Must match the builder's failure tail character for character, because the period test compares
// whole texts.
const std::string noPeriodTail =
    " is no period: type a date or time to any precision (2026, 2026-10, 2026-10-23 14:30), today, yesterday, this "
    "week, or Nm, Nh or Nd back from now";

// Checks only the shape of a wall-clock text of 19 characters: dashes at 4 and 7, a space at 10,
// colons at 13 and 16, and digits everywhere else. It checks no ranges.
bool isWallClock(const std::string& text) {
    if (text.size() != 19) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool digit = c >= '0' && c <= '9';
        if (i == 4 || i == 7) { if (c != '-') return false; }
        else if (i == 10) { if (c != ' ') return false; }
        else if (i == 13 || i == 16) { if (c != ':') return false; }
        else if (!digit) return false;
    }
    return true;
}

// Wants debug records and drops them, so that the failure explanations are made too.
class sink final : public quorvane::handler, public std::enable_shared_from_this<sink> {
public:
    size_t records = 0;
    // Enabled for every level, so the logger builds even debug records and their explanations run
    // under the sanitizers.
    bool enabled(quorvane::level) const override { return true; }
    std::expected<void, quorvane::failure> handle(const quorvane::record&) override {
        ++records;
        return {};
    }
    // Hands back the same sink, so loggers derived with attributes or groups keep counting into
    // one counter.
    std::shared_ptr<handler> withAttrs(std::vector<quorvane::attr>) override { return shared_from_this(); }
    std::shared_ptr<handler> withGroup(std::string) override { return shared_from_this(); }
};

TEST(QueryFuzz, PeriodTextsReadOrFail) {
    auto records = std::make_shared<sink>();
    // Installs the counting sink process-wide until the end of the test puts back a default
    // logger.
    quorvane::setProcessLogger(quorvane::logger(records));
    const std::vector<std::string> seeds{
        "today", "yesterday", "this week", "2026", "2026-10", "2026-10-23", "2026-10-23 14", "2026-10-23 14:30",
        "2026-10-23 14:30:05", "2024-02-29", "9999-12-31 23:59:59", "0000-01-01", "90m", "15M", "007d", "4294967295h",
        " Today ", "",
    };
    const std::string alphabet = "0123456789-: mhdMHDtoayw.+\t";
    fuzzer fuzz(seed);
    auto started = std::chrono::steady_clock::now();
    size_t read = 0;
    size_t runs = 0;
    for (; runs < 300000 && !outOfTime(started); ++runs) {
        // Five in 100 inputs are raw bytes of up to 24; the rest are mutated seeds.
        std::string text = fuzz.chance(5) ? fuzz.bytes(24) : fuzz.mutate(fuzz.oneOf(seeds), alphabet);
        std::vector<std::pair<std::string, std::string>> made;
        // The callback records each value with its type and returns "{qN:type}", where N is the
        // value's index, as its placeholder.
        expected<period> window = newPeriod(text, [&](const std::string& value, const std::string& type) {
            made.emplace_back(value, type);
            return "{q" + std::to_string(made.size() - 1) + ":" + type + "}";
        });
        if (!window) {
            // A refusal must be exactly the quoted input plus the fixed tail, and it must have
            // made no parameter.
            ASSERT_EQ(window.error().text(), tallowmere::quoted(text) + noPeriodTail);
            ASSERT_TRUE(made.empty()) << tallowmere::quoted(text);
            continue;
        }
        ++read;
        ASSERT_FALSE(window->start.empty());
        // A word such as today reads without any parameter, so there is nothing more to check.
        if (made.empty()) continue;  // a word
        // A single parameter must be UInt32, and the window then has no end.
        if (made.size() == 1) {
            ASSERT_EQ(made[0].second, "UInt32") << tallowmere::quoted(text);
            ASSERT_FALSE(window->end);
            continue;
        }
        // Otherwise there must be exactly two parameters: a full wall-clock start and an end.
        ASSERT_EQ(made.size(), 2u) << tallowmere::quoted(text);
        ASSERT_TRUE(isWallClock(made[0].first)) << tallowmere::quoted(text) << " " << made[0].first;
        ASSERT_TRUE(window->end);
        // A start read back to the second is a window of one second that starts at the same instant.
        std::vector<std::string> again;
        // Reading the start back as a period must succeed, and its first value must be that same
        // text.
        expected<period> second = newPeriod(made[0].first, [&](const std::string& value, const std::string&) {
            again.push_back(value);
            return std::string("{}");
        });
        ASSERT_TRUE(second) << made[0].first;
        ASSERT_EQ(again.front(), made[0].first);
        // Two texts of the same fixed-width digit shape compare as strings in time order, so a
        // start below the end means the window moves forward.
        if (made[1].first.size() == 19) {
            ASSERT_LT(made[0].first, made[1].first) << tallowmere::quoted(text);
        }
    }
    quorvane::setProcessLogger(quorvane::logger());
    std::printf("%zu period texts: %zu read\n", runs, read);
    // Each refused text must log exactly one record, and each read text must log none.
    EXPECT_EQ(records->records, runs - read);
    // More than 1 in 100 inputs must read, so that the mutations reach the success paths.
    EXPECT_GT(read, runs / 100);
}

// A random view made of pools that mix sound and unsound pieces.
class specMaker {
public:
    explicit specMaker(fuzzer& fuzz) : fuzz_(fuzz) {}

    // Each spec resets known_ to its own alias, and joins then add theirs, so most references name
    // a table the view declares.
    Spec make() {
        Spec spec;
        spec.database = fuzz_.chance(95) ? fuzz_.oneOf(names_) : name();
        spec.table = fuzz_.chance(95) ? fuzz_.oneOf(names_) : name();
        spec.alias = fuzz_.chance(90) ? "e" : aliasName();
        known_ = {spec.alias};
        if (fuzz_.chance(30)) {
            std::vector<Join> joins(1 + fuzz_.below(2));
            for (Join& joined : joins) joined = join();
            spec.joins = joins;
        }
        spec.columns = references(5);
        spec.search = value();
        spec.where = condition(0);
        // Seven in 10 roots become groups. Three in 100 are then replaced by an empty condition.
        if (fuzz_.chance(70)) spec.where.op = "group";
        if (fuzz_.chance(3)) spec.where = Condition{};
        spec.in = picks();
        spec.out = picks();
        if (fuzz_.chance(30)) spec.group = references(3);
        std::vector<Measure> measures(fuzz_.below(4));
        for (Measure& m : measures) m = {fuzz_.oneOf(fns_), reference()};
        spec.measures = measures;
        std::vector<Sort> sort(fuzz_.chance(50) ? 0 : fuzz_.below(3));
        for (Sort& s : sort) s = {fuzz_.chance(40) ? fuzz_.oneOf(measureKeys_) : reference(), fuzz_.chance(50)};
        spec.sort = sort;
        // The limit and offset are usually sound. Otherwise they come from the extremes in
        // numbers_, including INT64_MIN and INT64_MAX.
        spec.limit = fuzz_.chance(95) ? 200 : fuzz_.oneOf(numbers_);
        spec.offset = fuzz_.chance(95) ? 0 : fuzz_.oneOf(numbers_);
        return spec;
    }

    std::string name() { return fuzz_.chance(90) ? fuzz_.oneOf(names_) : identifierBytes(); }
    // Column names are rarely empty, so that most references resolve.
    std::string columnName() { return fuzz_.chance(97) ? fuzz_.oneOf(columns_) : name(); }

    std::string aliasName() { return fuzz_.chance(85) ? fuzz_.oneOf(aliases_) : identifierBytes(); }

    // Mostly builds alias.column, such as e.ts; 20 in 100 add up to two more dotted parts. Two in
    // 100 are raw bytes instead.
    std::string reference() {
        if (fuzz_.chance(2)) return identifierBytes();
        std::string ref = fuzz_.chance(90) ? fuzz_.oneOf(known_) : aliasName();
        if (fuzz_.chance(98)) ref += ".";
        size_t parts = fuzz_.chance(80) ? 0 : fuzz_.below(3);
        ref += columnName();
        for (size_t i = 0; i < parts; ++i) ref += "." + columnName();
        return ref;
    }

    std::string value() {
        std::string v = fuzz_.chance(90) ? fuzz_.oneOf(values_) : fuzz_.bytes(12);
        // Every value ends in the marker, so expectSound can tell whether any value text reached a
        // statement.
        return v + std::string(marker);
    }

    std::vector<std::string> names(size_t most) {
        std::vector<std::string> all(fuzz_.below(most + 1));
        // Half the names come from the pool and half are six random bytes.
        for (std::string& n : all) n = fuzz_.chance(50) ? fuzz_.oneOf(names_) : fuzz_.bytes(6);
        return all;
    }

private:
    // Random bytes without the marker's letters, so a marker found in a statement can only come from a value.
    std::string identifierBytes() {
        std::string text = fuzz_.bytes(8);
        for (char& c : text) {
            // Replaces each of the marker's letters with an underscore, so random identifiers can
            // never spell the marker.
            if (std::string_view("VALUE").find(c) != std::string_view::npos) c = '_';
        }
        return text;
    }

    std::vector<std::string> references(size_t most) {
        std::vector<std::string> all(fuzz_.below(most + 1));
        for (std::string& r : all) r = reference();
        return all;
    }

    Join join() {
        // The on pairs are made before this join's alias joins known_, so they can refer only to
        // aliases declared before it.
        std::vector<Pair> on(fuzz_.below(3));
        for (Pair& p : on) p = {reference(), reference()};
        std::string alias = fuzz_.chance(90) ? fuzz_.oneOf(joined_) : aliasName();
        known_.push_back(alias);
        // Nine in 10 joins use a real join kind; the rest draw from kinds_, which adds unsound
        // spellings.
        return {fuzz_.chance(90) ? joinKinds()[fuzz_.below(joinKinds().size())] : fuzz_.oneOf(kinds_),
                fuzz_.oneOf(names_), fuzz_.oneOf(names_), alias, on};
    }

    Condition condition(int depth) {
        Condition node;
        // Only depths below 4 can become "group"; the unsound pool holds only "group " with a
        // space. The recursion therefore stops by depth 4.
        node.op = depth < 4 && fuzz_.chance(30) ? "group" : fuzz_.chance(95) ? fuzz_.oneOf(valid_) : fuzz_.oneOf(ops_);
        node.ref = reference();
        node.any = fuzz_.chance(50);
        // Eight in 10 leaves get a fitting number of values, and the rest get zero to three.
        std::vector<std::string> values(fuzz_.chance(80) ? fitting(node.op) : fuzz_.below(4));
        for (std::string& v : values) {
            if (node.op == "period") v = fuzz_.chance(90) ? fuzz_.oneOf(goodPeriods_) : fuzz_.oneOf(periods_);
            else if (node.op == "sql") v = "1 = 1";
            else v = value();
        }
        // One in 10 leaves keeps its values unset rather than empty.
        if (fuzz_.chance(90)) node.values = values;
        if (node.op == "group") {
            std::vector<Condition> children(fuzz_.below(4));
            for (Condition& child : children) child = condition(depth + 1);
            node.children = children;
        }
        return node;
    }

    // The number of values an op takes (some for a list).
    size_t fitting(const std::string& op) {
        auto found = operators().find(op);
        if (found == operators().end()) return 1;
        return found->second.list ? 1 + fuzz_.below(3) : found->second.values;
    }

    dict<std::vector<cell>> picks() {
        // Four in 10 views get no picks at all.
        if (fuzz_.chance(40)) return std::nullopt;
        std::map<std::string, std::vector<cell>> map;
        size_t columns = fuzz_.below(3);
        for (size_t i = 0; i < columns; ++i) {
            std::vector<cell> cells(fuzz_.below(4));
            for (cell& c : cells) c = fuzz_.chance(30) ? cell() : cell(value());
            // A reference drawn twice overwrites its earlier cells in the map.
            map[reference()] = cells;
        }
        return map;
    }

    fuzzer& fuzz_;
    std::vector<std::string> known_;  // the aliases the view made so far
    const std::vector<std::string> names_{"db", "events", "ts", "level", "a", "", "`", "\\", "x y", "{p0:String}",
                                          "--", std::string("n\0l", 3), "zoë"};
    const std::vector<std::string> aliases_{"e", "u", "t", "", "e.x", "`", "\\`", "E"};
    const std::vector<std::string> joined_{"u", "t"};
    const std::vector<std::string> values_{"", "x", "'", "\\", "{p0:String}", "%s", "'; DROP TABLE t; --", "ab-c",
                                           "\n", std::string("\0", 1), "zoë", "1", "-5"};
    const std::vector<std::string> goodPeriods_{"today", "this week", "2026-10", "2026-10-23 9", "90m"};
    const std::vector<std::string> columns_{"ts", "level", "a", "`", "\\", "x y", "{p0:String}", "--", "zoë",
                                            std::string("n\0l", 3)};
    const std::vector<std::string> valid_ = [] {
        std::vector<std::string> ops = clickhouseOps();
        // Adding "sql" twice doubles its weight among the sound ops.
        ops.insert(ops.end(), {"sql", "sql"});
        return ops;
    }();
    const std::vector<std::string> periods_{"today", "2026-10", "2026-02-30", "90m", "soon", "", "2026-10-23 24"};
    std::vector<std::string> ops_ = [] {
        std::vector<std::string> ops = clickhouseOps();
        // Adds unsound ops: a capital IN, an empty name and "group " with a trailing space.
        ops.insert(ops.end(), {"sql", "period", "IN", "", "group "});
        return ops;
    }();
    std::vector<std::string> kinds_ = [] {
        std::vector<std::string> kinds = joinKinds();
        kinds.insert(kinds.end(), {"left", "OUTER", ""});
        return kinds;
    }();
    const std::vector<std::string> fns_{"count", "uniq", "sum", "avg", "min", "max", "median", "p95", "any", "Sum", ""};
    // Sort keys that point at measures, some out of range, negative, non-numeric, or too big for
    // any integer.
    const std::vector<std::string> measureKeys_{"#0", "#1", "#2", "#-1", "#x", "#", "#+1", "#99999999999999999999"};
    const std::vector<std::int64_t> numbers_{0, 1, 200, -1, INT64_MIN, INT64_MAX};
};

// Placeholders name parameters that exist, quotes close, and no value reached the text.
void expectSound(const std::string& text, const sqlBuilder& builder) {
    ASSERT_FALSE(text.empty());
    // The marker must be absent, so no value text can have been pasted into the statement.
    ASSERT_EQ(text.find(marker), std::string::npos) << text;
    std::string outside;  // the text with every quoted identifier left out
    bool inside = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash inside backquotes skips the next character, so an escaped backquote does not
        // end the identifier.
        if (inside && text[i] == '\\') ++i;
        else if (text[i] == '`') inside = !inside;
        else if (!inside) outside += text[i];
    }
    // An unclosed backquote fails here.
    ASSERT_FALSE(inside) << text;
    size_t at = 0;
    // Only placeholders outside identifiers count, because names such as {p0:String} may appear
    // quoted. Each "{p3:...}" must name a parameter p3 that the builder holds.
    while ((at = outside.find("{p", at)) != std::string::npos) {
        size_t colon = outside.find(':', at);
        ASSERT_NE(colon, std::string::npos);
        ASSERT_TRUE(builder.params().contains(outside.substr(at + 1, colon - at - 1))) << text;
        at = colon;
    }
}

template <class T>
void expectOutcome(const expected<T>& result) {
    if (!result) {
        ASSERT_FALSE(result.error().text().empty());
    }
}

TEST(QueryFuzz, RandomViewsGiveStatementsOrFailures) {
    fuzzer fuzz(seed + 1);
    specMaker maker(fuzz);
    auto started = std::chrono::steady_clock::now();
    size_t built = 0;
    size_t statements = 0;
    size_t runs = 0;
    for (; runs < 40000 && !outOfTime(started); ++runs) {
        Spec spec = maker.make();
        // The first argument is chosen at random between "0" and "1".
        expected<sqlBuilder> builder = newBuilder(fuzz.chance(50) ? "0" : "1", spec);
        expectOutcome(builder);
        if (!builder) continue;
        ++built;
        expected<statement> rows = builder->rowsStatement();
        expectOutcome(rows);
        if (rows) {
            ++statements;
            ASSERT_NO_FATAL_FAILURE(expectSound(rows->text, *builder));
            // The inlined form of a rows statement must also come out non-empty.
            ASSERT_FALSE(builder->inlined(rows->text).empty());
        }
        expected<std::string> count = builder->countStatement();
        expectOutcome(count);
        if (count) {
            ASSERT_NO_FATAL_FAILURE(expectSound(*count, *builder));
        }
        // The facet is asked for a fresh random reference and a marked value, which may name
        // nothing in the view.
        expected<std::string> facet = builder->facetStatement(maker.reference(), maker.value());
        expectOutcome(facet);
        if (facet) {
            ASSERT_NO_FATAL_FAILURE(expectSound(*facet, *builder));
        }
        expected<statement> view = builder->viewStatement(maker.names(4));
        expectOutcome(view);
        if (view) {
            ASSERT_NO_FATAL_FAILURE(expectSound(view->text, *builder));
        }
    }
    std::printf("%zu views: %zu built, %zu with a rows statement\n", runs, built, statements);
    // The pools must reach the statements, not only the refusals.
    EXPECT_GT(built, runs / 10);
    EXPECT_GT(statements, runs / 20);
}

}  // namespace
}  // namespace tallowmere
