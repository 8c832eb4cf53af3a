// The builder's statements run on the local ClickHouse server through the program's own client, against tables
// made here: every statement of the case tables runs, and the rows of the views below are the ones each view means.
#include "query/conditions.h"
#include "query/sql_builder.h"

#include "cases.h"
#include "clickhouse/client.h"
#include "clickhouse/select.h"
#include "core/token.h"
#include "local/local_server.h"
#include "view_helpers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace tallowmere {
namespace {

using testing::group;
using testing::joinOf;
using testing::leaf;
using ids = std::vector<int>;

// The tables every case refers to, and the rows the meaning tests read. Materialized and alias columns show
// that joined subqueries still see them.
const std::vector<std::string> schema{
    "CREATE DATABASE db",
    "CREATE DATABASE other",
    "CREATE DATABASE `d\\\\b`",
    "CREATE TABLE db.events (id UInt32, ts DateTime, level Nullable(String), host String, msg String, a String, "
    "b String, c Nullable(String), d String, t Array(String), tags Array(String), user_id UInt32, uid UInt32, "
    "bytes UInt64, ms Float64, user String, g String, B String, Z String, ignored String, "
    "host_upper String MATERIALIZED upper(host), kb Float64 ALIAS bytes / 1000) ENGINE = MergeTree ORDER BY id",
    "CREATE TABLE `d\\\\b`.`ev\\`ents` AS db.events",
    "CREATE TABLE db.users (id UInt32, name String, a String, b String, team Nullable(UInt32)) "
    "ENGINE = MergeTree ORDER BY id",
    "CREATE TABLE other.teams (id UInt32, title String) ENGINE = MergeTree ORDER BY id",
    "CREATE TABLE db.clock (id UInt32, kind String, ts DateTime) ENGINE = MergeTree ORDER BY id",
    "CREATE TABLE db.hostile (id UInt32, v String) ENGINE = MergeTree ORDER BY id",
    "INSERT INTO db.events (id, ts, level, host, msg, c, tags, user_id, uid, bytes, ms) VALUES "
    "(1, '2026-10-23 09:15:00', 'ERROR', 'alpha', 'disk full on /var', 'abc', ['a','b'], 1, 1, 100, 1.5), "
    "(2, '2026-10-23 09:45:00', 'WARN', 'alpha', 'slow query detected', 'b', ['b'], 2, 2, 200, 2.5), "
    "(3, '2026-10-23 10:00:00', 'INFO', 'beta', 'user logged in', NULL, [], 1, 1, 300, 3.5), "
    "(4, '2026-10-22 23:59:59', NULL, 'beta', 'heartbeat', '', ['c'], 3, 3, 400, 4.5), "
    "(5, '2026-10-01 00:00:00', 'ERROR', 'gamma', 'Disk-Failure imminent', 'a1b', [], 4, 4, 500, 5.5), "
    "(6, '2026-11-01 00:00:00', 'INFO', 'gamma', 'diskless boot', 'zz', ['a'], 2, 2, 600, 6.5), "
    "(7, '2026-09-30 23:59:59', NULL, 'alpha', 'd i s k', 'a%', [], 5, 5, 700, 7.5), "
    "(8, '2026-10-23 14:30:05', 'DEBUG', '', 'café zoë''s', 'ab', [], 1, 1, 0, 0)",
    "INSERT INTO db.users VALUES (1, 'ann', 'x', 'y', 10), (2, 'bob', 'x', 'y', NULL), (3, 'cyd', '', '', 20), "
    "(4, 'dee', '', '', 99)",
    "INSERT INTO other.teams VALUES (10, 'red'), (20, 'blue')",
    // Instants around the present, for the periods that the server reads against its own clock.
    "INSERT INTO db.clock SELECT * FROM values('id UInt32, kind String, ts DateTime', "
    "(1, 'back', now() - INTERVAL 30 MINUTE), (2, 'back', now() - INTERVAL 2 HOUR), "
    "(3, 'back', now() - INTERVAL 3 DAY), (4, 'back', now() + INTERVAL 1 DAY), "
    "(5, 'day', toDateTime(today())), (6, 'day', toDateTime(yesterday())), (7, 'day', toDateTime(today()) - 1), "
    "(8, 'day', toDateTime(today() + 1)), (9, 'week', toDateTime(toStartOfWeek(today(), 1))), "
    "(10, 'week', toDateTime(toStartOfWeek(today(), 1)) - 1), "
    "(11, 'week', toDateTime(toStartOfWeek(today(), 1) + 7) - 1), "
    "(12, 'week', toDateTime(toStartOfWeek(today(), 1) + 7)))",
};

// Texts that would change a statement's meaning if they reached it unquoted.
const std::vector<std::string>& hostile() {
    // The texts go into db.hostile in this order with ids 1, 2, ..., so a text's id is its index
    // plus one. "%" and "a_b" carry LIKE wildcard characters, so a match that treated them as
    // patterns would find other rows.
    static const std::vector<std::string> texts{
        "'",          "\\",          "\\'",          "'; DROP TABLE db.events; --", "{p0:String}", "{p1:UInt32}",
        "x' OR '1'='1", "--",        "/* open",      "`",           "\\`",         std::string("nul\0byte", 8),
        "line\nbreak\r\ttab",        "zoë 中文 \xe2\x80\xa8",  "\"double\"",  "",            "%",
        "a_b",        "ab-c",        "ERROR",
    };
    return texts;
}

// Every test shares one server and one browse client made once per suite. A setup failure is kept
// in failure_ and reported by each test's SetUp, rather than by tests that run against half-made
// tables.
class LocalQuery : public ::testing::Test {
protected:
    // Schema statements run in order through the server's own query and stop at the first refusal.
    // Databases must exist before their tables, and the table created AS db.events must come after
    // db.events. The hostile texts are inserted last.
    static void SetUpTestSuite() {
        server_ = new localServer();
        auto url = server_->start();
        if (!url) {
            failure_ = "the local server did not start: " + url.error();
            return;
        }
        http_ = std::make_shared<httpClient>(std::chrono::seconds(60));
        browse_ = new client(http_, "local", *url, "default", server_->password("default"), browseSettings(),
                             newSession());
        for (const std::string& statement : schema) {
            if (auto done = server_->query(statement); !done) {
                failure_ = statement + ": " + done.error();
                return;
            }
        }
        std::string values;
        for (size_t i = 0; i < hostile().size(); ++i) {
            // Builds "(1, '...'), (2, '...'), ...": the leading comma is skipped only for i = 0.
            // Each text passes through literalEscaper before it goes between the single quotes.
            values += (i ? ", (" : "(") + std::to_string(i + 1) + ", '" + literalEscaper(hostile()[i]) + "')";
        }
        if (auto done = server_->query("INSERT INTO db.hostile VALUES " + values); !done) failure_ = done.error();
    }

    static void TearDownTestSuite() {
        delete browse_;
        browse_ = nullptr;
        delete server_;  // stops the server and removes its folder
        server_ = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp stops gtest from running the test body, so each test fails with
        // the setup reason instead of with a null client.
        if (!failure_.empty()) GTEST_FAIL() << failure_;
    }

    // Runs a statement with the builder's parameters on the browse client, as the program sends its views.
    static expected<cells> run(const std::string& statement, const statementParams& params) {
        // The builder's parameters are copied into the client's parameters type. They are passed
        // through browse_->values under the same "rows" name the query runs with.
        parameters named(params.begin(), params.end());
        return selectCells(*browse_, token::background(), "rows", statement, browse_->values("rows", named), 100000);
    }

    // The ids of the rows a view shows (its id column put first), sorted by id; the count statement and the
    // inlined statement (as shown to the user) must agree with them.
    static ids idsOf(Spec spec, const std::string& joinUseNulls = "0") {
        // The id column is put first so row.at(0) is the id. The sort is on id ascending (false),
        // so ids come back in the order the expectations are written. joinUseNulls reaches the
        // builder only when the spec has joins. On a failed build or run the result is {-1}, which
        // no expectation holds.
        std::string idRef = spec.alias + ".id";
        std::vector<std::string> picked{idRef};
        for (const std::string& column : items(spec.columns)) picked.push_back(column);
        spec.columns = picked;
        spec.sort = {{{idRef, false}}};
        spec.limit = 1000;
        expected<sqlBuilder> builder = newBuilder(items(spec.joins).empty() ? "" : joinUseNulls, spec);
        EXPECT_TRUE(builder) << builder.error().text();
        if (!builder) return {-1};
        expected<statement> rows = builder->rowsStatement();
        EXPECT_TRUE(rows) << rows.error().text();
        if (!rows) return {-1};
        expected<cells> answer = run(rows->text, builder->params());
        EXPECT_TRUE(answer) << answer.error().text() << "\n" << rows->text;
        if (!answer) return {-1};
        ids found;
        // A NULL id is read as 0.
        for (const auto& row : answer->rows) found.push_back(row.at(0) ? std::stoi(*row.at(0)) : 0);
        // The inlined text runs with the same parameters and must give identical rows, so the
        // statement shown to the user means what the parameterised one does.
        expected<cells> shown = run(builder->inlined(rows->text), builder->params());
        EXPECT_TRUE(shown && shown->rows == answer->rows) << builder->inlined(rows->text);
        expected<std::string> count = builder->countStatement();
        EXPECT_TRUE(count) << count.error().text();
        if (count) {
            expected<cells> counted = run(*count, builder->params());
            // The count comes back as text, so it is compared with found.size() in decimal: three
            // ids expect the cell "3".
            EXPECT_TRUE(counted && counted->rows.size() == 1 && counted->rows[0][0] == std::to_string(found.size()))
                << *count;
        }
        return found;
    }

    // A statement's rows as printed cells.
    static std::vector<std::vector<cell>> rowsOf(const std::string& statement, const statementParams& params) {
        expected<cells> answer = run(statement, params);
        EXPECT_TRUE(answer) << answer.error().text() << "\n" << statement;
        return answer ? answer->rows : std::vector<std::vector<cell>>{};
    }

    // Only the table and alias change. Every other setting, including the database, stays as
    // testing::events() sets it, and the clock and hostile tables are reached that way.
    static Spec table(const std::string& name, const std::string& alias = "e") {
        Spec spec = testing::events();
        spec.table = name;
        spec.alias = alias;
        return spec;
    }

    // server_ and browse_ are owned raw pointers freed in TearDownTestSuite, browse_ first. http_
    // is shared with the client.
    static inline localServer* server_ = nullptr;
    static inline std::shared_ptr<httpClient> http_;
    static inline client* browse_ = nullptr;
    static inline std::string failure_;
};

// Runs a statement that the case tables expect to build; gives the server's refusal, or nothing.
std::string refusalOf(const expected<cells>& answer) { return answer ? "" : answer.error().text(); }

// Only checks that the server accepts each statement, not which rows it returns. Where cases with
// a non-empty except build a facet on that reference; the others build a count. Statement, facet
// and view cases that fail to build are skipped by the ifs. ran counts executed statements, and
// the final check above 60 keeps an empty or shrunken case table from passing unnoticed.
TEST_F(LocalQuery, EveryStatementOfTheCaseTablesRuns) {
    size_t ran = 0;
    auto expectRuns = [&](const std::string& name, const std::string& statement, const sqlBuilder& builder) {
        EXPECT_EQ(refusalOf(run(statement, builder.params())), "") << name << "\n" << statement;
        ++ran;
    };
    for (const testing::fromCase& c : testing::fromCases()) {
        expected<sqlBuilder> builder = newBuilder(c.joinUseNulls, testing::eventsWith(c.change));
        ASSERT_TRUE(builder);
        expectRuns(c.name, *builder->countStatement(), *builder);
    }
    for (const auto* table : {&testing::treeCases(), &testing::searchAndPickCases()}) {
        for (const testing::whereCase& c : *table) {
            expected<sqlBuilder> builder = newBuilder("", testing::eventsWith(c.change));
            ASSERT_TRUE(builder);
            expected<std::string> made =
                c.except.empty() ? builder->countStatement() : builder->facetStatement(c.except, "");
            ASSERT_TRUE(made) << c.name;
            expectRuns(c.name, *made, *builder);
        }
    }
    for (const testing::operatorCase& c : testing::operatorCases()) {
        expected<sqlBuilder> builder =
            newBuilder("", testing::eventsWith([&](Spec& s) { s.where = group({leaf(c.op, c.ref, c.values)}); }));
        ASSERT_TRUE(builder);
        expectRuns(c.op, *builder->countStatement(), *builder);
    }
    for (const testing::statementCase& c : testing::statementCases()) {
        expected<sqlBuilder> builder = newBuilder(c.joinUseNulls, testing::eventsWith(c.change));
        ASSERT_TRUE(builder);
        if (expected<statement> rows = builder->rowsStatement()) expectRuns(c.name, rows->text, *builder);
        if (expected<std::string> count = builder->countStatement()) expectRuns(c.name, *count, *builder);
    }
    for (const testing::facetCase& c : testing::facetCases()) {
        expected<sqlBuilder> builder = newBuilder("0", testing::eventsWith(c.change));
        ASSERT_TRUE(builder);
        if (expected<std::string> facet = builder->facetStatement(c.reference, c.text)) {
            expectRuns(c.name, *facet, *builder);
        }
    }
    for (const testing::viewCase& c : testing::viewCases()) {
        expected<sqlBuilder> builder = newBuilder("0", testing::eventsWith(c.change));
        ASSERT_TRUE(builder);
        if (expected<statement> view = builder->viewStatement(c.names)) expectRuns(c.name, view->text, *builder);
    }
    EXPECT_GT(ran, 60u);
}

// Each operator's leaf on the column it suits, and the rows it keeps. The tree tests below combine them.
struct leafCase {
    Condition node;
    ids rows;
};

// Expected ids follow from the insert into db.events. For e.c, whose values by id are abc, b,
// NULL, '', a1b, zz, a%, ab: "<" "ab" keeps '', a1b and a% (4, 5, 7). "!=" "b" drops 2 and also
// the NULL row 3. "is empty" keeps 4 but not the NULL row. The escaped "a\%" matches only the
// literal a% (7).
const std::vector<leafCase>& leafCases() {
    // The contains rows show that case is ignored and typed order counts: "DSK" finds the disk
    // rows 1, 5, 6, "slow det" finds 2 while "det slow" finds nothing, and "a.*b" is not read as a
    // pattern. "2026-10" keeps the October rows, dropping 6 (November) and 7 (30 September).
    // "2026-10-23 9" keeps only the 09 hour, rows 1 and 2. The sql leaf keeps bytes 500, 600 and
    // 700.
    static const std::vector<leafCase> cases{
        {leaf("=", "e.c", {"b"}), {2}},
        {leaf("!=", "e.c", {"b"}), {1, 4, 5, 6, 7, 8}},
        {leaf("<", "e.c", {"ab"}), {4, 5, 7}},
        {leaf("<=", "e.c", {"ab"}), {4, 5, 7, 8}},
        {leaf(">", "e.c", {"ab"}), {1, 2, 6}},
        {leaf(">=", "e.c", {"ab"}), {1, 2, 6, 8}},
        {leaf("between", "e.c", {"a", "b"}), {1, 2, 5, 7, 8}},
        {leaf("in", "e.c", {"b", "zz", "nope"}), {2, 6}},
        {leaf("not in", "e.c", {"b", "zz"}), {1, 4, 5, 7, 8}},
        {leaf("starts with", "e.c", {"a"}), {1, 5, 7, 8}},
        {leaf("ends with", "e.c", {"b"}), {2, 5, 8}},
        {leaf("like", "e.c", {"a%"}), {1, 5, 7, 8}},
        {leaf("like", "e.c", {"a\\%"}), {7}},
        {leaf("not like", "e.c", {"a%"}), {2, 4, 6}},
        {leaf("matches", "e.c", {"^a.*b$"}), {5, 8}},
        {leaf("has", "e.tags", {"b"}), {1, 2}},
        {leaf("is null", "e.c"), {3}},
        {leaf("is not null", "e.c"), {1, 2, 4, 5, 6, 7, 8}},
        {leaf("is empty", "e.c"), {4}},
        {leaf("is empty", "e.tags"), {3, 5, 7, 8}},
        {leaf("is not empty", "e.c"), {1, 2, 5, 6, 7, 8}},
        {leaf("contains", "e.msg", {"disk"}), {1, 5, 6}},
        {leaf("contains", "e.msg", {"DSK"}), {1, 5, 6}},
        {leaf("contains", "e.msg", {"dk f"}), {1, 5}},
        {leaf("contains", "e.msg", {"full disk"}), {}},
        {leaf("contains", "e.msg", {"slow det"}), {2}},
        {leaf("contains", "e.msg", {"det slow"}), {}},
        {leaf("contains", "e.msg", {"i s"}), {7}},
        {leaf("contains", "e.msg", {"caf"}), {8}},
        {leaf("contains", "e.msg", {"zoe"}), {}},
        {leaf("contains", "e.msg", {"a.*b"}), {}},
        {leaf("not contains", "e.msg", {"disk"}), {2, 3, 4, 7, 8}},
        {leaf("period", "e.ts", {"2026-10"}), {1, 2, 3, 4, 5, 8}},
        {leaf("period", "e.ts", {"2026-10-23 9"}), {1, 2}},
        {leaf("period", "e.ts", {"2026-10-22"}), {4}},
        {leaf("period", "e.ts", {"2026-10-23 14:30"}), {8}},
        {leaf("period", "e.ts", {"2026-10-23 14:30:05"}), {8}},
        {leaf("period", "e.ts", {"2026"}), {1, 2, 3, 4, 5, 6, 7, 8}},
        {leaf("sql", "", {"e.bytes > 450"}), {5, 6, 7}},
    };
    return cases;
}

// Every operator that clickhouseOps() lists must appear in some leaf case, so adding an operator
// without a case fails here.
TEST_F(LocalQuery, EachLeafKeepsTheRowsItMeans) {
    std::set<std::string> covered;
    for (const leafCase& c : leafCases()) {
        SCOPED_TRACE(c.node.op + " " + c.node.ref + " " + fmt::format("{}", fmt::join(items(c.node.values), ", ")));
        EXPECT_EQ(idsOf(testing::eventsWith([&](Spec& s) { s.where = group({c.node}); })), c.rows);
        covered.insert(c.node.op);
    }
    for (const std::string& op : clickhouseOps()) EXPECT_TRUE(covered.contains(op)) << op;
}

// The rows a tree of verified leaves keeps: AND intersects, OR unites.
ids evaluate(const Condition& node, const std::map<const Condition*, ids>& leaves) {
    if (node.op != "group") return leaves.at(&node);
    std::vector<ids> parts;
    for (const Condition& child : items(node.children)) parts.push_back(evaluate(child, leaves));
    if (parts.empty()) return {1, 2, 3, 4, 5, 6, 7, 8};
    ids result = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) {
        ids next;
        if (node.any) {
            std::set_union(result.begin(), result.end(), parts[i].begin(), parts[i].end(), std::back_inserter(next));
        } else {
            std::set_intersection(result.begin(), result.end(), parts[i].begin(), parts[i].end(),
                                  std::back_inserter(next));
        }
        result = next;
    }
    return result;
}

// Deals the leaves into a tree three levels deep: the root of `rootAny`, groups of the other kind below it,
// and groups of the root's kind below those.
Condition dealt(const std::vector<leafCase>& leaves, bool rootAny, size_t offset) {
    std::vector<Condition> middles;
    size_t next = offset;
    auto take = [&] { return leaves[next++ % leaves.size()].node; };
    for (int m = 0; m < 3; ++m) {
        std::vector<Condition> inner;
        for (int i = 0; i < 2; ++i) {
            inner.push_back(group({take(), take(), take()}, rootAny));
            inner.push_back(take());
        }
        middles.push_back(group(inner, !rootAny));
    }
    return group(middles, rootAny);
}

// The tree holds copies of the leaf conditions, so each one is matched back by op, ref and values,
// and the first matching case supplies the rows. A leaf with no match gets no entry, and
// evaluate's at() would then throw.
void mapLeaves(const Condition& node, std::vector<leafCase>::const_iterator first,
               std::vector<leafCase>::const_iterator last, std::map<const Condition*, ids>& into) {
    if (node.op == "group") {
        for (const Condition& child : items(node.children)) mapLeaves(child, first, last, into);
        return;
    }
    for (auto it = first; it != last; ++it) {
        if (it->node.op == node.op && it->node.ref == node.ref && it->node.values == node.values) {
            into[&node] = it->rows;
            return;
        }
    }
}

TEST_F(LocalQuery, TreesThreeLevelsDeepKeepWhatTheirLeavesCombineTo) {
    const std::vector<leafCase>& leaves = leafCases();
    size_t nonEmpty = 0;
    for (bool rootAny : {false, true}) {
        // Offsets step by 7 through the leaf list for both root kinds, so leaves land at different
        // depths and under different group kinds.
        for (size_t offset = 0; offset < leaves.size(); offset += 7) {
            Condition tree = dealt(leaves, rootAny, offset);
            std::map<const Condition*, ids> verified;
            mapLeaves(tree, leaves.begin(), leaves.end(), verified);
            ids expectedRows = evaluate(tree, verified);
            nonEmpty += expectedRows.empty() ? 0 : 1;
            EXPECT_EQ(idsOf(testing::eventsWith([&](Spec& s) { s.where = tree; })), expectedRows)
                << "root " << (rootAny ? "OR" : "AND") << " from leaf " << offset;
        }
    }
    // At least three trees must expect some rows, so the test cannot pass on trees that all come
    // out empty.
    EXPECT_GT(nonEmpty, 2u);
}

TEST_F(LocalQuery, SearchMatchesTypedWordsInOrder) {
    struct searchCase {
        std::vector<std::string> columns;
        std::string search;
        ids rows;
    };
    const std::vector<searchCase> cases{
        {{"e.msg", "e.host"}, "alp", {1, 2, 7}},
        {{"e.msg", "e.host"}, "disk boot", {6}},
        {{"e.msg", "e.host"}, "gam boot", {}},
        {{"e.msg"}, "Disk F", {1, 5}},
        {{"e.msg"}, "-- !", {1, 2, 3, 4, 5, 6, 7, 8}},
        {{"e.msg"}, "s k", {7}},
        {{"e.c"}, "ab", {1, 5, 8}},
    };
    for (const searchCase& c : cases) {
        SCOPED_TRACE(c.search);
        // The lambda uses the comma operator, so both search and columns are set. Worked: "alp"
        // over msg and host keeps the alpha rows 1, 2, 7. "ab" on e.c keeps abc, a1b and ab (1, 5,
        // 8).
        EXPECT_EQ(idsOf(testing::eventsWith([&](Spec& s) { s.search = c.search, s.columns = c.columns; })), c.rows);
    }
    // A grouped view searches its groups: hosts whose name holds a, l in order.
    expected<sqlBuilder> grouped = newBuilder("", testing::eventsWith([](Spec& s) {
        // With a group on host, the search is matched against the grouped values. Only alpha holds
        // an a before an l, so one row comes back with its count of 3.
        s.group = {{"e.host"}};
        s.measures = {{{"count", ""}}};
        s.search = "al";
        s.sort = {{{"e.host", false}}};
    }));
    ASSERT_TRUE(grouped);
    expected<statement> rows = grouped->rowsStatement();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rowsOf(rows->text, grouped->params()), (std::vector<std::vector<cell>>{{cell("alpha"), cell("3")}}));
}

TEST_F(LocalQuery, PicksKeepOrDropExactlyTheirValuesAndNull) {
    struct pickCase {
        dict<std::vector<cell>> in;
        dict<std::vector<cell>> out;
        ids rows;
    };
    using picked = std::map<std::string, std::vector<cell>>;
    // Worked: an in-pick of {ERROR, NULL} on level keeps the ERROR rows 1, 5 and the NULL rows 4,
    // 7, and an out-pick of the same list keeps the rest. Picks on two columns combine with each
    // other and with out: ERROR or INFO on gamma, minus INFO, leaves 5. An empty-string pick is
    // not a NULL pick: c = '' keeps 4 but not row 3. Non-text columns are picked by their printed
    // text, such as ['a','b'] for tags.
    const std::vector<pickCase> cases{
        {picked{{"e.level", {cell("ERROR"), std::nullopt}}}, std::nullopt, {1, 4, 5, 7}},
        {picked{{"e.level", {std::nullopt}}}, std::nullopt, {4, 7}},
        {picked{{"e.level", {cell("ERROR")}}}, std::nullopt, {1, 5}},
        {std::nullopt, picked{{"e.level", {cell("ERROR"), std::nullopt}}}, {2, 3, 6, 8}},
        {std::nullopt, picked{{"e.level", {cell("ERROR")}}}, {2, 3, 4, 6, 7, 8}},
        {std::nullopt, picked{{"e.level", {std::nullopt}}}, {1, 2, 3, 5, 6, 8}},
        {picked{{"e.level", {cell("ERROR"), cell("INFO")}}, {"e.host", {cell("gamma")}}},
         picked{{"e.level", {cell("INFO")}}}, {5}},
        {picked{{"e.host", {cell("")}}}, std::nullopt, {8}},
        {picked{{"e.c", {cell("")}}}, std::nullopt, {4}},
        {picked{{"e.bytes", {cell("100"), cell("0")}}}, std::nullopt, {1, 8}},
        {picked{{"e.tags", {cell("['a','b']")}}}, std::nullopt, {1}},
        {picked{{"e.ts", {cell("2026-10-01 00:00:00")}}}, std::nullopt, {5}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(idsOf(testing::eventsWith([&](Spec& s) { s.in = cases[i].in, s.out = cases[i].out; })),
                  cases[i].rows);
    }
}

TEST_F(LocalQuery, PeriodsAgainstTheServerClock) {
    struct periodCase {
        std::string kind;
        std::string text;
        ids rows;
    };
    // The clock rows sit at offsets from now(), today() and the Monday week start. "90m" keeps row
    // 1 (30 minutes back) and the future row 4, so a back period has no upper bound; "0m" keeps
    // only row 4. "007d" keeps the same rows as "4d". " Yesterday" keeps yesterday's start (6) and
    // its last second (7). "this week" keeps the week's first and last seconds (9, 11) but not the
    // seconds on either side (10, 12).
    const std::vector<periodCase> cases{
        {"back", "90m", {1, 4}},   {"back", "15M", {4}},         {"back", "0m", {4}},
        {"back", "3h", {1, 2, 4}}, {"back", "4d", {1, 2, 3, 4}}, {"back", "007d", {1, 2, 3, 4}},
        {"day", "today", {5}},     {"day", " Yesterday", {6, 7}}, {"week", "this week", {9, 11}},
    };
    for (const periodCase& c : cases) {
        SCOPED_TRACE(c.text);
        Spec spec = table("clock", "k");
        spec.where = group({leaf("=", "k.kind", {c.kind}), leaf("period", "k.ts", {c.text})});
        EXPECT_EQ(idsOf(spec), c.rows);
    }
}

TEST_F(LocalQuery, JoinsWithNullsWhereNothingMatches) {
    auto twoJoins = [](Spec& s) {
        s.joins = {{joinOf("LEFT", "users", "u", {{"e.user_id", "u.id"}}),
                    joinOf("LEFT", "teams", "t", {{"u.team", "t.id"}}, "other")}};
        s.columns = {{"e.id", "u.name", "t.title", "e.host_upper", "e.kb"}};
        s.sort = {{{"e.id", false}}};
    };
    // From the inserts: row 2's user bob has team NULL, and row 5's user dee has team 99, which is
    // absent from other.teams, so both titles are NULL. Row 7's user_id 5 has no user, so its name
    // and title are both NULL. host_upper is materialized as upper(host), and kb is bytes / 1000,
    // so 100 gives 0.1.
    const std::vector<std::vector<cell>> expectedRows{
        {cell("1"), cell("ann"), cell("red"), cell("ALPHA"), cell("0.1")},
        {cell("2"), cell("bob"), std::nullopt, cell("ALPHA"), cell("0.2")},
        {cell("3"), cell("ann"), cell("red"), cell("BETA"), cell("0.3")},
        {cell("4"), cell("cyd"), cell("blue"), cell("BETA"), cell("0.4")},
        {cell("5"), cell("dee"), std::nullopt, cell("GAMMA"), cell("0.5")},
        {cell("6"), cell("bob"), std::nullopt, cell("GAMMA"), cell("0.6")},
        {cell("7"), std::nullopt, std::nullopt, cell("ALPHA"), cell("0.7")},
        {cell("8"), cell("ann"), cell("red"), cell(""), cell("0")},
    };
    // Whatever the server's own join_use_nulls, the statement gives NULL for what does not match.
    for (std::string joinUseNulls : {"0", "1"}) {
        SCOPED_TRACE(joinUseNulls);
        expected<sqlBuilder> builder = newBuilder(joinUseNulls, testing::eventsWith(twoJoins));
        ASSERT_TRUE(builder) << builder.error().text();
        expected<statement> rows = builder->rowsStatement();
        ASSERT_TRUE(rows);
        EXPECT_EQ(rowsOf(rows->text, builder->params()), expectedRows);
        // Unmatched join columns come back as NULL, not as an empty default, under either
        // join_use_nulls. Picking NULL titles finds 2, 5, 6, 7; picking an empty name finds
        // nothing; "is null" on the name finds only 7.
        EXPECT_EQ(idsOf(testing::eventsWith([&](Spec& s) {
                           twoJoins(s);
                           s.in = {{{"t.title", {std::nullopt}}}};
                       }),
                        joinUseNulls),
                  (ids{2, 5, 6, 7}));
        EXPECT_EQ(idsOf(testing::eventsWith([&](Spec& s) {
                           twoJoins(s);
                           s.in = {{{"u.name", {cell("")}}}};
                       }),
                        joinUseNulls),
                  ids{});
        EXPECT_EQ(idsOf(testing::eventsWith([&](Spec& s) {
                           twoJoins(s);
                           s.where = group({leaf("is null", "u.name")});
                       }),
                        joinUseNulls),
                  ids{7});
    }
    struct kindCase {
        std::string kind;
        ids rows;
    };
    // Every event except 7 finds a user, so INNER and LEFT SEMI keep 1 to 6 and 8, and LEFT ANTI
    // keeps only 7. RIGHT keeps the same rows as INNER because every user is matched by some
    // event.
    for (const kindCase& c : std::vector<kindCase>{{"INNER", {1, 2, 3, 4, 5, 6, 8}},
                                                    {"LEFT", {1, 2, 3, 4, 5, 6, 7, 8}},
                                                    {"LEFT ANY", {1, 2, 3, 4, 5, 6, 7, 8}},
                                                    {"INNER ANY", {1, 2, 4, 5}},  // each user matched once
                                                    {"LEFT SEMI", {1, 2, 3, 4, 5, 6, 8}},
                                                    {"LEFT ANTI", {7}},
                                                    {"RIGHT", {1, 2, 3, 4, 5, 6, 8}},
                                                    {"FULL", {1, 2, 3, 4, 5, 6, 7, 8}}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(idsOf(testing::eventsWith(
                      [&](Spec& s) { s.joins = {{joinOf(c.kind, "users", "u", {{"e.user_id", "u.id"}})}}; })),
                  c.rows);
    }
    // A cross join pairs each beta event (3 and 4) with all four users, so each id appears four
    // times.
    EXPECT_EQ(idsOf(testing::eventsWith([](Spec& s) {
                  s.joins = {{joinOf("CROSS", "users", "u", {})}};
                  s.where = group({leaf("=", "e.host", {"beta"})});
              })),
              (ids{3, 3, 3, 3, 4, 4, 4, 4}));
}

TEST_F(LocalQuery, GroupingWithEveryMeasureSortedByAMeasure) {
    expected<sqlBuilder> builder = newBuilder("", testing::eventsWith([](Spec& s) {
        s.group = {{"e.host"}};
        s.measures = {{{"count", ""},
                       {"uniq", "e.user_id"},
                       {"sum", "e.bytes"},
                       {"avg", "e.bytes"},
                       {"min", "e.ms"},
                       {"max", "e.ms"},
                       {"median", "e.bytes"},
                       {"p95", "e.bytes"},
                       {"any", "e.host"}}};
        // "#2" sorts by the third measure, the sum of bytes, and true makes it descending: 1100,
        // 1000, 700, 0. Worked for alpha (bytes 100, 200, 700): avg 1000 / 3 = 333.333..., median
        // 200. The count statement counts the four groups.
        s.sort = {{{"#2", true}}};
    }));
    ASSERT_TRUE(builder);
    expected<statement> rows = builder->rowsStatement();
    ASSERT_TRUE(rows) << rows.error().text();
    auto row = [](std::vector<std::string> texts) {
        std::vector<cell> cells(texts.begin(), texts.end());
        return cells;
    };
    EXPECT_EQ(rowsOf(rows->text, builder->params()),
              (std::vector<std::vector<cell>>{
                  row({"gamma", "2", "2", "1100", "550", "5.5", "6.5", "550", "595", "gamma"}),
                  // p95 interpolates between 200 and 700 in floating point
                  row({"alpha", "3", "3", "1000", "333.3333333333333", "1.5", "7.5", "200", "649.9999999999999",
                       "alpha"}),
                  row({"beta", "2", "2", "700", "350", "3.5", "4.5", "350", "395", "beta"}),
                  row({"", "1", "1", "0", "0", "0", "0", "0", "0", ""}),
              }));
    expected<std::string> count = builder->countStatement();
    ASSERT_TRUE(count);
    EXPECT_EQ(rowsOf(*count, builder->params()), (std::vector<std::vector<cell>>{{cell("4")}}));
}

TEST_F(LocalQuery, WorkedExamplesPagesFacetsAndSavedViews) {
    expected<sqlBuilder> plain = newBuilder("", testing::eventsWith([](Spec& s) {
        s.columns = {{"e.ts", "e.level"}};
        s.sort = {{{"e.ts", true}}};
        s.limit = 3;
        s.offset = 1;
    }));
    ASSERT_TRUE(plain);
    expected<statement> page = plain->rowsStatement();
    ASSERT_TRUE(page);
    // Sorted by ts descending, the latest row 6 (2026-11-01) is skipped by offset 1, and the next
    // three rows are kept.
    EXPECT_EQ(rowsOf(page->text, plain->params()),
              (std::vector<std::vector<cell>>{{cell("2026-10-23 14:30:05"), cell("DEBUG")},
                                              {cell("2026-10-23 10:00:00"), cell("INFO")},
                                              {cell("2026-10-23 09:45:00"), cell("WARN")}}));

    struct facetCase {
        std::function<void(Spec&)> change;
        std::string text;
        std::vector<std::vector<cell>> rows;
    };
    // Each facet row is the value, its row count, and a third column equal to the number of values
    // left after the text filter: five with no text, one for "er", two for "N". The text is
    // matched ignoring case, so "er" finds ERROR. With picks on level and host, the facet on level
    // ignores its own pick but keeps host alpha, giving ERROR, WARN and NULL once each.
    const std::vector<facetCase> facets{
        {[](Spec&) {}, "",
         {{cell("ERROR"), cell("2"), cell("5")},
          {cell("INFO"), cell("2"), cell("5")},
          {std::nullopt, cell("2"), cell("5")},
          {cell("DEBUG"), cell("1"), cell("5")},
          {cell("WARN"), cell("1"), cell("5")}}},
        {[](Spec&) {}, "er", {{cell("ERROR"), cell("2"), cell("1")}}},
        {[](Spec&) {}, "N", {{cell("INFO"), cell("2"), cell("2")}, {cell("WARN"), cell("1"), cell("2")}}},
        {[](Spec& s) { s.in = {{{"e.level", {cell("ERROR")}}, {"e.host", {cell("alpha")}}}}; }, "",
         {{cell("ERROR"), cell("1"), cell("3")},
          {cell("WARN"), cell("1"), cell("3")},
          {std::nullopt, cell("1"), cell("3")}}},
    };
    for (const facetCase& c : facets) {
        SCOPED_TRACE(c.text);
        expected<sqlBuilder> builder = newBuilder("", testing::eventsWith(c.change));
        ASSERT_TRUE(builder);
        expected<std::string> facet = builder->facetStatement("e.level", c.text);
        ASSERT_TRUE(facet);
        EXPECT_EQ(rowsOf(*facet, builder->params()), c.rows);
    }

    expected<sqlBuilder> saved = newBuilder("", testing::eventsWith([](Spec& s) {
        s.columns = {{"e.id", "e.host", "e.level"}};
        s.where = group({leaf("=", "e.id", {"1"})});
    }));
    ASSERT_TRUE(saved);
    // A repeated output name n comes back as "n 2". A name holding a backtick, a backslash and a
    // quote comes back as written.
    expected<statement> view = saved->viewStatement({"n", "n", "m`\\'"});
    ASSERT_TRUE(view);
    expected<cells> answer = run(view->text, saved->params());
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->names, (std::vector<std::string>{"n", "n 2", "m`\\'"}));
    EXPECT_EQ(answer->rows, (std::vector<std::vector<cell>>{{cell("1"), cell("alpha"), cell("ERROR")}}));
}

TEST_F(LocalQuery, HostileValuesFindExactlyTheirRows) {
    const std::vector<std::string>& texts = hostile();
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(tallowmere::quoted(texts[i]));
        // Text i has id i + 1, following the insert order in SetUpTestSuite. Each text must find
        // only its own row by equality, by in beside a placeholder-shaped second value that no row
        // holds, and by an in-pick. An out-pick must keep every other row.
        int id = static_cast<int>(i + 1);
        ids others;
        for (int other = 1; other <= static_cast<int>(texts.size()); ++other) {
            if (other != id) others.push_back(other);
        }
        Spec spec = table("hostile", "h");
        spec.where = group({leaf("=", "h.v", {texts[i]})});
        EXPECT_EQ(idsOf(spec), ids{id});
        spec.where = group({leaf("in", "h.v", {texts[i], "{p0:String}x"})});
        EXPECT_EQ(idsOf(spec), ids{id});
        spec.where = group({});
        spec.in = {{{"h.v", {cell(texts[i])}}}};
        EXPECT_EQ(idsOf(spec), ids{id});
        spec.in.reset();
        spec.out = {{{"h.v", {cell(texts[i])}}}};
        EXPECT_EQ(idsOf(spec), others);
    }
}

// A database, table, columns and alias named with hostile texts, so that only the quoting keeps the statement's
// meaning; the view reads back the rows it means.
TEST_F(LocalQuery, HostileNamesAreQuoted) {
    // The NUL is appended as a char, since a string literal would end there. quote() is used only
    // for the statements below that make the table directly on the server.
    const std::string database = std::string("q`t\\ '; DROP DATABASE db; --{p0:String}\n") + '\0' + "zoë";
    const std::string tableName = "t\\`'\" {p1:UInt32} -- ;";
    const std::string first = "c`o\\l'\n/*";
    const std::string second = "x y {p0:String}";
    const std::string alias = "a`l\\i'as --";
    std::string qualified = quote(database) + "." + quote(tableName);
    for (const std::string& statement :
         {"CREATE DATABASE " + quote(database),
          "CREATE TABLE " + qualified + " (id UInt32, " + quote(first) + " String, " + quote(second) +
              " Nullable(String)) ENGINE = MergeTree ORDER BY id",
          "INSERT INTO " + qualified + " VALUES (1, 'one', 'x'), (2, 'two', NULL), (3, 'x', 'x')"}) {
        auto done = server_->query(statement);
        ASSERT_TRUE(done) << done.error();
    }

    Spec spec = testing::events();
    spec.database = database;
    spec.table = tableName;
    spec.alias = alias;
    spec.columns = {{alias + ".id", alias + "." + first, alias + "." + second}};
    spec.where = group({leaf("!=", alias + "." + first, {"two"})});
    spec.in = {{{alias + "." + second, {cell("x")}}}};
    spec.sort = {{{alias + ".id", true}}};
    expected<sqlBuilder> builder = newBuilder("", spec);
    ASSERT_TRUE(builder) << builder.error().text();
    expected<statement> rows = builder->rowsStatement();
    ASSERT_TRUE(rows);
    // "!=" "two" drops row 2, which the in-pick on x would also drop since its second column is
    // NULL. Sorting on id descending gives 3, then 1. The facet on the second column ignores its
    // own pick, so it still sees rows 1 and 3: one value x counted twice.
    EXPECT_EQ(rowsOf(rows->text, builder->params()),
              (std::vector<std::vector<cell>>{{cell("3"), cell("x"), cell("x")}, {cell("1"), cell("one"), cell("x")}}));
    expected<std::string> facet = builder->facetStatement(alias + "." + second, "");
    ASSERT_TRUE(facet);
    EXPECT_EQ(rowsOf(*facet, builder->params()),
              (std::vector<std::vector<cell>>{{cell("x"), cell("2"), cell("1")}}));

    // The same names in a join, on the subquery form.
    Spec joined = spec;
    // The same table joins itself under the alias b` on id, with the database passed as the last
    // argument.
    joined.joins = {{joinOf("INNER", tableName, "b`", {{alias + ".id", "b`.id"}}, database)}};
    joined.columns = {{alias + ".id", "b`." + first}};
    expected<sqlBuilder> withJoin = newBuilder("0", joined);
    ASSERT_TRUE(withJoin);
    expected<statement> joinedRows = withJoin->rowsStatement();
    ASSERT_TRUE(joinedRows);
    EXPECT_EQ(rowsOf(joinedRows->text, withJoin->params()),
              (std::vector<std::vector<cell>>{{cell("3"), cell("x")}, {cell("1"), cell("one")}}));
}

// e.a is never inserted, so it holds '' in every row and the contains leaf on "x" + v keeps
// nothing. The answer is therefore empty for every v. The test checks that both the parameterised
// and the inlined statements run.
TEST_F(LocalQuery, HostileValuesInEveryPlaceOfAView) {
    for (const std::string& v : hostile()) {
        SCOPED_TRACE(tallowmere::quoted(v));
        Spec spec = testing::events();
        spec.columns = {{"e.a", "e.b"}};
        spec.search = "find " + v;
        spec.where = group({leaf("=", "e.a", {v}), leaf("in", "e.b", {v, v}), leaf("between", "e.c", {v, v}),
                            leaf("has", "e.t", {v}), leaf("starts with", "e.a", {v}),
                            leaf("contains", "e.a", {"x" + v}),
                            group({leaf("not in", "e.a", {v}), leaf("period", "e.ts", {"2026-10"})}, true)});
        spec.in = {{{"e.a", {cell(v), std::nullopt}}}};
        spec.out = {{{"e.b", {cell(v)}}}};
        expected<sqlBuilder> builder = newBuilder("", spec);
        ASSERT_TRUE(builder);
        expected<statement> rows = builder->rowsStatement();
        ASSERT_TRUE(rows);
        expected<cells> answer = run(rows->text, builder->params());
        ASSERT_TRUE(answer) << answer.error().text();
        EXPECT_TRUE(answer->rows.empty());
        expected<cells> shown = run(builder->inlined(rows->text), builder->params());
        EXPECT_TRUE(shown) << shown.error().text();
    }
}

}  // namespace
}  // namespace tallowmere
