#include "cases.h"

namespace tallowmere::testing {

namespace {

const std::string subquery0 =
    " SETTINGS join_use_nulls = 0, asterisk_include_materialized_columns = 1, asterisk_include_alias_columns = 1)";
const std::string fromEvents = " FROM `db`.`events` AS `e`";
const std::string wordFill = "[a-zA-Z0-9]*";
const std::string wordGap = "[a-zA-Z0-9]*[^a-zA-Z0-9](?:.*[^a-zA-Z0-9])?";
const std::string wordStart = "(?is)(?:^|[^a-zA-Z0-9])";

headerText header(std::string key, std::string name) { return {std::move(key), std::move(name), "", ""}; }

std::vector<Measure> everyMeasure() {
    return {{"count", ""},      {"uniq", "e.user"},  {"sum", "e.bytes"}, {"avg", "e.bytes"}, {"min", "e.ts"},
            {"max", "e.ts"},    {"median", "e.ms"},  {"p95", "e.ms"},    {"any", "e.host"}};
}

}  // namespace

const std::vector<fromCase>& fromCases() {
    static const std::vector<fromCase> cases{
        {"plain table", "", [](Spec&) {}, "`db`.`events` AS `e`"},
        {"left join on one pair", "0",
         [](Spec& s) { s.joins = {{joinOf("LEFT", "users", "u", {{"e.user_id", "u.id"}})}}; },
         "(SELECT * FROM `db`.`events`" + subquery0 + " AS `e` LEFT JOIN (SELECT * FROM `db`.`users`" + subquery0 +
             " AS `u` ON `e`.`user_id` = `u`.`id`"},
        {"cross join ignores its pairs", "1",
         [](Spec& s) { s.joins = {{joinOf("CROSS", "users", "u", {{"e.nope", "x.nope"}})}}; },
         "(SELECT * FROM `db`.`events` SETTINGS join_use_nulls = 1, asterisk_include_materialized_columns = 1, "
         "asterisk_include_alias_columns = 1) AS `e` CROSS JOIN (SELECT * FROM `db`.`users` SETTINGS join_use_nulls "
         "= 1, asterisk_include_materialized_columns = 1, asterisk_include_alias_columns = 1) AS `u`"},
        {"two pairs joined by AND, right side first as written", "0",
         [](Spec& s) { s.joins = {{joinOf("INNER ANY", "users", "u", {{"u.id", "e.user_id"}, {"e.a", "u.b"}})}}; },
         "(SELECT * FROM `db`.`events`" + subquery0 + " AS `e` INNER ANY JOIN (SELECT * FROM `db`.`users`" +
             subquery0 + " AS `u` ON `u`.`id` = `e`.`user_id` AND `e`.`a` = `u`.`b`"},
        {"a pair may name its own join and an earlier one", "0",
         [](Spec& s) {
             s.joins = {{joinOf("LEFT", "users", "u", {{"e.user_id", "u.id"}}),
                         joinOf("LEFT ANTI", "teams", "t", {{"u.team", "t.id"}}, "other")}};
         },
         "(SELECT * FROM `db`.`events`" + subquery0 + " AS `e` LEFT JOIN (SELECT * FROM `db`.`users`" + subquery0 +
             " AS `u` ON `e`.`user_id` = `u`.`id` LEFT ANTI JOIN (SELECT * FROM `other`.`teams`" + subquery0 +
             " AS `t` ON `u`.`team` = `t`.`id`"},
        {"an empty join list is no join", "0", [](Spec& s) { s.joins = std::vector<Join>{}; },
         "`db`.`events` AS `e`"},
        {"names are quoted with backslash and backtick escaped", "",
         [](Spec& s) {
             s.database = "d\\b";
             s.table = "ev`ents";
             s.alias = "my alias";
         },
         "`d\\\\b`.`ev\\`ents` AS `my alias`"},
    };
    return cases;
}

const std::vector<whereCase>& treeCases() {
    static const std::vector<whereCase> cases{
        {"an empty root gives no condition", [](Spec&) {}, {}, {}},
        {"an absent root group's children read as none", [](Spec& s) { s.where.children.reset(); }, {}, {}},
        {"any joins leaves by OR and an empty inner group adds nothing",
         [](Spec& s) {
             s.where = group({leaf("=", "e.a", {"x"}), group({}), leaf("!=", "e.b", {"y"})}, true);
         },
         {"(`e`.`a` = {p0:String} OR `e`.`b` != {p1:String})"},
         {{"p0", "x"}, {"p1", "y"}}},
        {"a single leaf keeps its parentheses", [](Spec& s) { s.where = group({leaf("=", "e.a", {"x"})}); },
         {"(`e`.`a` = {p0:String})"},
         {{"p0", "x"}}},
        {"nested groups number their values depth first",
         [](Spec& s) {
             s.where = group({leaf("in", "e.a", {"1", "2"}),
                              group({leaf("between", "e.b", {"3", "4"}), group({leaf("<", "e.c", {"5"})})}, true),
                              leaf(">=", "e.d", {"6"})});
         },
         {"(`e`.`a` IN ({p0:String}, {p1:String}) AND (`e`.`b` BETWEEN {p2:String} AND {p3:String} OR (`e`.`c` < "
          "{p4:String})) AND `e`.`d` >= {p5:String})"},
         {{"p0", "1"}, {"p1", "2"}, {"p2", "3"}, {"p3", "4"}, {"p4", "5"}, {"p5", "6"}}},
        {"a group's own ref and values are not read",
         [](Spec& s) {
             s.where.ref = "no reference";
             s.where.values = {{"a", "b"}};
             s.where.children = {{leaf("is null", "e.a")}};
         },
         {"(isNull(`e`.`a`))"},
         {}},
        {"any is read only on groups",
         [](Spec& s) {
             Condition node = leaf("=", "e.a", {"x"});
             node.any = true;
             s.where = group({node, leaf("=", "e.b", {"y"})});
         },
         {"(`e`.`a` = {p0:String} AND `e`.`b` = {p1:String})"},
         {{"p0", "x"}, {"p1", "y"}}},
        {"raw sql is written in parentheses",
         [](Spec& s) { s.where = group({leaf("sql", "", {"e.a != 'x' OR 1"})}); },
         {"((e.a != 'x' OR 1))"},
         {}},
        {"a root that is itself a leaf", [](Spec& s) { s.where = leaf("is not empty", "e.tags"); },
         {"notEmpty(`e`.`tags`)"},
         {}},
        {"a period word makes no parameter", [](Spec& s) { s.where = group({leaf("period", "e.ts", {" Today "})}); },
         {"((`e`.`ts` >= today() AND `e`.`ts` < addDays(today(), 1)))"},
         {}},
        {"a month gives two String parameters",
         [](Spec& s) { s.where = group({leaf("period", "e.ts", {"2026-10"})}); },
         {"((`e`.`ts` >= toDateTime({p0:String}) AND `e`.`ts` < toDateTime({p1:String})))"},
         {{"p0", "2026-10-01 00:00:00"}, {"p1", "2026-11-01 00:00:00"}}},
        {"minutes back have no end",
         [](Spec& s) { s.where = group({leaf("=", "e.a", {"x"}), leaf("period", "e.ts", {"90m"})}); },
         {"(`e`.`a` = {p0:String} AND (`e`.`ts` >= now() - INTERVAL {p1:UInt32} MINUTE))"},
         {{"p0", "x"}, {"p1", "90"}}},
    };
    return cases;
}

const std::vector<whereCase>& searchAndPickCases() {
    static const std::string abc = wordStart + wordFill + "a" + wordFill + "b" + wordGap + wordFill + "c";
    static const std::vector<whereCase> cases{
        {"search looks in every shown column with one parameter",
         [](Spec& s) {
             s.columns = {{"e.a", "e.b"}};
             s.search = "ab-c";
         },
         {"(match(toString(`e`.`a`), {p0:String}) OR match(toString(`e`.`b`), {p0:String}))"},
         {{"p0", abc}}},
        {"search of only punctuation gives nothing",
         [](Spec& s) {
             s.columns = {{"e.a"}};
             s.search = " -!?é ";
         },
         {},
         {}},
        {"search without shown columns gives nothing", [](Spec& s) { s.search = "abc"; }, {}, {}},
        {"a grouped view searches its groups",
         [](Spec& s) {
             s.columns = {{"e.a"}};
             s.group = {{"e.g"}};
             s.search = "c";
         },
         {"(match(toString(`e`.`g`), {p0:String}))"},
         {{"p0", wordStart + wordFill + "c"}}},
        {"a text and null picked in",
         [](Spec& s) { s.in = {{{"e.level", {cell("x"), std::nullopt}}}}; },
         {"(toString(`e`.`level`) IN ({p0:String}) OR isNull(`e`.`level`))"},
         {{"p0", "x"}}},
        {"a text and null dropped",
         [](Spec& s) { s.out = {{{"e.level", {std::nullopt, cell("x"), cell("y")}}}}; },
         {"(NOT ifNull(toString(`e`.`level`) IN ({p0:String}, {p1:String}), 0) AND isNotNull(`e`.`level`))"},
         {{"p0", "x"}, {"p1", "y"}}},
        {"only null picked in", [](Spec& s) { s.in = {{{"e.level", {std::nullopt}}}}; },
         {"(isNull(`e`.`level`))"},
         {}},
        {"only null dropped", [](Spec& s) { s.out = {{{"e.level", {std::nullopt}}}}; },
         {"(isNotNull(`e`.`level`))"},
         {}},
        {"an empty list of picks is passed over", [](Spec& s) { s.in = {{{"x.nowhere", {}}}}; }, {}, {}},
        {"the empty text is a value, not null", [](Spec& s) { s.in = {{{"e.a", {cell("")}}}}; },
         {"(toString(`e`.`a`) IN ({p0:String}))"},
         {{"p0", ""}}},
        {"tree, then search, then picks in, then out, references in byte order",
         [](Spec& s) {
             s.where = group({leaf("=", "e.g", {"t"})});
             s.columns = {{"e.a"}};
             s.search = "s";
             s.out = {{{"e.B", {cell("o")}}}};
             s.in = {{{"e.b", {cell("b")}}, {"e.a", {cell("a")}}, {"e.Z", {cell("z")}}}};
         },
         {"(`e`.`g` = {p0:String})", "(match(toString(`e`.`a`), {p1:String}))", "(toString(`e`.`Z`) IN ({p2:String}))",
          "(toString(`e`.`a`) IN ({p3:String}))", "(toString(`e`.`b`) IN ({p4:String}))",
          "(NOT ifNull(toString(`e`.`B`) IN ({p5:String}), 0))"},
         {{"p0", "t"}, {"p1", wordStart + wordFill + "s"}, {"p2", "z"}, {"p3", "a"}, {"p4", "b"}, {"p5", "o"}}},
        {"the excepted column's picks are left out, others stay",
         [](Spec& s) {
             s.in = {{{"e.level", {cell("x")}}, {"e.host", {cell("h")}}}};
             s.out = {{{"e.level", {std::nullopt}}}};
         },
         {"(toString(`e`.`host`) IN ({p0:String}))"},
         {{"p0", "h"}},
         "e.level"},
    };
    return cases;
}

const std::vector<operatorCase>& operatorCases() {
    static const std::string contains = wordStart + wordFill + "e" + wordFill + "r" + wordGap + wordFill + "4";
    static const std::vector<operatorCase> cases{
        {"=", "e.c", {"x"}, "`e`.`c` = {p0:String}", {{"p0", "x"}}},
        {"!=", "e.c", {"x"}, "`e`.`c` != {p0:String}", {{"p0", "x"}}},
        {"<", "e.c", {"1"}, "`e`.`c` < {p0:String}", {{"p0", "1"}}},
        {"<=", "e.c", {"1"}, "`e`.`c` <= {p0:String}", {{"p0", "1"}}},
        {">", "e.c", {"1"}, "`e`.`c` > {p0:String}", {{"p0", "1"}}},
        {">=", "e.c", {"1"}, "`e`.`c` >= {p0:String}", {{"p0", "1"}}},
        {"between", "e.c", {"1", "9"}, "`e`.`c` BETWEEN {p0:String} AND {p1:String}", {{"p0", "1"}, {"p1", "9"}}},
        {"in", "e.c", {"a", "b", "c"}, "`e`.`c` IN ({p0:String}, {p1:String}, {p2:String})",
         {{"p0", "a"}, {"p1", "b"}, {"p2", "c"}}},
        {"in", "e.c", {"a"}, "`e`.`c` IN ({p0:String})", {{"p0", "a"}}},
        {"not in", "e.c", {"a", "b"}, "`e`.`c` NOT IN ({p0:String}, {p1:String})", {{"p0", "a"}, {"p1", "b"}}},
        {"starts with", "e.c", {"ab"}, "startsWith(toString(`e`.`c`), {p0:String})", {{"p0", "ab"}}},
        {"ends with", "e.c", {"ab"}, "endsWith(toString(`e`.`c`), {p0:String})", {{"p0", "ab"}}},
        {"like", "e.c", {"a%"}, "toString(`e`.`c`) LIKE {p0:String}", {{"p0", "a%"}}},
        {"not like", "e.c", {"a%"}, "toString(`e`.`c`) NOT LIKE {p0:String}", {{"p0", "a%"}}},
        {"matches", "e.c", {"^a.*b$"}, "match(toString(`e`.`c`), {p0:String})", {{"p0", "^a.*b$"}}},
        {"has", "e.tags", {"x"}, "has(`e`.`tags`, {p0:String})", {{"p0", "x"}}},
        {"is null", "e.c", {}, "isNull(`e`.`c`)", {}},
        {"is not null", "e.c", {}, "isNotNull(`e`.`c`)", {}},
        {"is empty", "e.c", {}, "empty(`e`.`c`)", {}},
        {"is not empty", "e.c", {}, "notEmpty(`e`.`c`)", {}},
        {"contains", "e.c", {"er 4"}, "match(toString(`e`.`c`), {p0:String})", {{"p0", contains}}},
        {"not contains", "e.c", {"er 4"}, "NOT match(toString(`e`.`c`), {p0:String})", {{"p0", contains}}},
    };
    return cases;
}

const std::vector<statementCase>& statementCases() {
    static const std::vector<statementCase> cases{
        {"columns sorted descending",
         [](Spec& s) {
             s.columns = {{"e.ts", "e.level"}};
             s.sort = {{{"e.ts", true}}};
         },
         "SELECT `e`.`ts` AS `__0`, `e`.`level` AS `__1`" + fromEvents + " ORDER BY `e`.`ts` DESC LIMIT 200 OFFSET 0",
         "SELECT count() AS `__rows`" + fromEvents,
         {header("e.ts", "e.ts"), header("e.level", "e.level")}},
        {"grouped with count sorted by the measure",
         [](Spec& s) {
             s.group = {{"e.level"}};
             s.measures = {{{"count", ""}}};
             s.sort = {{{"#0", true}}};
         },
         "SELECT `e`.`level` AS `__0`, count() AS `__1`" + fromEvents +
             " GROUP BY `e`.`level` ORDER BY `__1` DESC LIMIT 200 OFFSET 0",
         "SELECT count() AS `__rows` FROM (SELECT 1" + fromEvents + " GROUP BY `e`.`level`)",
         {header("e.level", "e.level"), header("#0", "count")}},
        {"every measure, grouped by two columns, sorted by a group and a measure",
         [](Spec& s) {
             s.columns = {{"e.ignored"}};
             s.group = {{"e.level", "e.host"}};
             s.measures = everyMeasure();
             s.sort = {{{"e.host", false}, {"#8", true}, {"#+1", false}}};
             s.limit = 10;
             s.offset = 30;
         },
         "SELECT `e`.`level` AS `__0`, `e`.`host` AS `__1`, count() AS `__2`, uniq(`e`.`user`) AS `__3`, "
         "sum(`e`.`bytes`) AS `__4`, avg(`e`.`bytes`) AS `__5`, min(`e`.`ts`) AS `__6`, max(`e`.`ts`) AS `__7`, "
         "median(`e`.`ms`) AS `__8`, quantile(0.95)(`e`.`ms`) AS `__9`, any(`e`.`host`) AS `__10`" +
             fromEvents +
             " GROUP BY `e`.`level`, `e`.`host` ORDER BY `e`.`host` ASC, `__10` DESC, `__3` ASC LIMIT 10 OFFSET 30",
         "SELECT count() AS `__rows` FROM (SELECT 1" + fromEvents + " GROUP BY `e`.`level`, `e`.`host`)",
         {header("e.level", "e.level"), header("e.host", "e.host"), header("#0", "count"),
          header("#1", "uniq(e.user)"), header("#2", "sum(e.bytes)"), header("#3", "avg(e.bytes)"),
          header("#4", "min(e.ts)"), header("#5", "max(e.ts)"), header("#6", "median(e.ms)"),
          header("#7", "p95(e.ms)"), header("#8", "any(e.host)")}},
        {"conditions: the count statement's parameters continue the rows statement's",
         [](Spec& s) {
             s.columns = {{"e.a"}};
             s.where = group({leaf("=", "e.a", {"x"})});
             s.search = "q";
             s.in = {{{"e.b", {cell("y")}}}};
         },
         "SELECT `e`.`a` AS `__0`" + fromEvents +
             " WHERE (`e`.`a` = {p0:String}) AND (match(toString(`e`.`a`), {p1:String})) AND (toString(`e`.`b`) IN "
             "({p2:String})) LIMIT 200 OFFSET 0",
         "SELECT count() AS `__rows`" + fromEvents +
             " WHERE (`e`.`a` = {p3:String}) AND (match(toString(`e`.`a`), {p4:String})) AND (toString(`e`.`b`) IN "
             "({p5:String}))",
         {header("e.a", "e.a")},
         {{"p0", "x"},
          {"p1", "(?is)(?:^|[^a-zA-Z0-9])[a-zA-Z0-9]*q"},
          {"p2", "y"},
          {"p3", "x"},
          {"p4", "(?is)(?:^|[^a-zA-Z0-9])[a-zA-Z0-9]*q"},
          {"p5", "y"}}},
        {"joins end every statement with the setting",
         [](Spec& s) {
             s.joins = {{joinOf("CROSS", "users", "u", {})}};
             s.group = {{"u.name"}};
             s.measures = {{{"sum", "e.bytes"}}};
         },
         "SELECT `u`.`name` AS `__0`, sum(`e`.`bytes`) AS `__1` FROM (SELECT * FROM `db`.`events` SETTINGS "
         "join_use_nulls = 1, asterisk_include_materialized_columns = 1, asterisk_include_alias_columns = 1) AS `e` "
         "CROSS JOIN (SELECT * FROM `db`.`users` SETTINGS join_use_nulls = 1, asterisk_include_materialized_columns = "
         "1, asterisk_include_alias_columns = 1) AS `u` GROUP BY `u`.`name` LIMIT 200 OFFSET 0 SETTINGS "
         "join_use_nulls = 1",
         "SELECT count() AS `__rows` FROM (SELECT 1 FROM (SELECT * FROM `db`.`events` SETTINGS join_use_nulls = 1, "
         "asterisk_include_materialized_columns = 1, asterisk_include_alias_columns = 1) AS `e` CROSS JOIN (SELECT * "
         "FROM `db`.`users` SETTINGS join_use_nulls = 1, asterisk_include_materialized_columns = 1, "
         "asterisk_include_alias_columns = 1) AS `u` GROUP BY `u`.`name`) SETTINGS join_use_nulls = 1",
         {header("u.name", "u.name"), header("#0", "sum(e.bytes)")},
         {},
         "1"},
        {"ungrouped views never read their measures",
         [](Spec& s) {
             s.columns = {{"e.a"}};
             s.measures = {{{"total", "x.y"}}};
         },
         "SELECT `e`.`a` AS `__0`" + fromEvents + " LIMIT 200 OFFSET 0", "SELECT count() AS `__rows`" + fromEvents,
         {header("e.a", "e.a")}},
        {"a plain count never reads its reference",
         [](Spec& s) {
             s.group = {{"e.a"}};
             s.measures = {{{"count", "nonsense"}}};
         },
         "SELECT `e`.`a` AS `__0`, count() AS `__1`" + fromEvents + " GROUP BY `e`.`a` LIMIT 200 OFFSET 0",
         "SELECT count() AS `__rows` FROM (SELECT 1" + fromEvents + " GROUP BY `e`.`a`)",
         {header("e.a", "e.a"), header("#0", "count")}},
        {"no columns still counts", [](Spec&) {}, "!no columns picked", "SELECT count() AS `__rows`" + fromEvents},
        {"limit 0", [](Spec& s) { s.columns = {{"e.a"}}, s.limit = 0; }, "!page of 0 rows from 0 is no page",
         "SELECT count() AS `__rows`" + fromEvents},
        {"negative limit", [](Spec& s) { s.columns = {{"e.a"}}, s.limit = -5; }, "!page of -5 rows from 0 is no page",
         "SELECT count() AS `__rows`" + fromEvents},
        {"negative offset", [](Spec& s) { s.columns = {{"e.a"}}, s.offset = -1; },
         "!page of 200 rows from -1 is no page", "SELECT count() AS `__rows`" + fromEvents},
        {"the page is checked before the columns", [](Spec& s) { s.limit = 0; }, "!page of 0 rows from 0 is no page",
         "SELECT count() AS `__rows`" + fromEvents},
        {"sorting by a shown column that is not grouped",
         [](Spec& s) {
             s.columns = {{"e.ts"}};
             s.group = {{"e.level"}};
             s.sort = {{{"e.ts", false}}};
         },
         "!sorting by e.ts needs it grouped by",
         "SELECT count() AS `__rows` FROM (SELECT 1" + fromEvents + " GROUP BY `e`.`level`)"},
        {"a measure key when not grouped",
         [](Spec& s) {
             s.columns = {{"e.ts"}};
             s.measures = {{{"count", ""}}};
             s.sort = {{{"#0", false}}};
         },
         "!no measure #0 to sort by", "SELECT count() AS `__rows`" + fromEvents},
        {"unknown measure", [](Spec& s) { s.group = {{"e.a"}}, s.measures = {{{"total", "e.b"}}}; },
         "!no measure \"total\"", "SELECT count() AS `__rows` FROM (SELECT 1" + fromEvents + " GROUP BY `e`.`a`)"},
        {"a measure over a bad column", [](Spec& s) { s.group = {{"e.a"}}, s.measures = {{{"sum", "x.b"}}}; },
         "!measure sum: column \"x.b\" names no table in the query",
         "SELECT count() AS `__rows` FROM (SELECT 1" + fromEvents + " GROUP BY `e`.`a`)"},
        {"a bad shown column", [](Spec& s) { s.columns = {{"e.a", "b"}}; }, "!column \"b\" is not alias.column",
         "SELECT count() AS `__rows`" + fromEvents},
        {"a bad group fails both", [](Spec& s) { s.group = {{"b"}}; }, "!column \"b\" is not alias.column",
         "!column \"b\" is not alias.column"},
        {"conditions fail before outputs",
         [](Spec& s) {
             s.columns = {{"bad"}};
             s.where = group({leaf("nope", "e.a")});
         },
         "!no condition op \"nope\"", "!no condition op \"nope\""},
    };
    return cases;
}

const std::vector<facetCase>& facetCases() {
    static const std::string tail = " GROUP BY `__value` ORDER BY `__count` DESC, `__value` LIMIT 200";
    static const std::string head =
        "SELECT toString(`e`.`level`) AS `__value`, count() AS `__count`, count() OVER () AS `__values`";
    static const std::vector<facetCase> cases{
        {"plain", [](Spec&) {}, "e.level", "", head + fromEvents + tail, {}},
        {"with a text", [](Spec&) {}, "e.level", "er",
         head + fromEvents +
             " WHERE positionCaseInsensitiveUTF8(toString(`e`.`level`), {p0:String}) > 0 GROUP BY `__value` ORDER BY "
             "length(`__value`), `__count` DESC, `__value` LIMIT 200",
         {{"p0", "er"}}},
        {"its own picks left out, the others kept, the text last",
         [](Spec& s) {
             s.where = group({leaf("=", "e.a", {"x"})});
             s.in = {{{"e.level", {cell("ERROR")}}, {"e.host", {cell("h")}}}};
             s.out = {{{"e.level", {std::nullopt}}}};
         },
         "e.level", "w",
         head + fromEvents +
             " WHERE (`e`.`a` = {p0:String}) AND (toString(`e`.`host`) IN ({p1:String})) AND "
             "positionCaseInsensitiveUTF8(toString(`e`.`level`), {p2:String}) > 0 GROUP BY `__value` ORDER BY "
             "length(`__value`), `__count` DESC, `__value` LIMIT 200",
         {{"p0", "x"}, {"p1", "h"}, {"p2", "w"}}},
        {"a joined view", [](Spec& s) { s.joins = {{joinOf("CROSS", "users", "u", {})}}; }, "u.name", "",
         "SELECT toString(`u`.`name`) AS `__value`, count() AS `__count`, count() OVER () AS `__values` FROM (SELECT "
         "* FROM `db`.`events` SETTINGS join_use_nulls = 0, asterisk_include_materialized_columns = 1, "
         "asterisk_include_alias_columns = 1) AS `e` CROSS JOIN (SELECT * FROM `db`.`users` SETTINGS join_use_nulls "
         "= 0, asterisk_include_materialized_columns = 1, asterisk_include_alias_columns = 1) AS `u`" +
             tail + " SETTINGS join_use_nulls = 1",
         {}},
        {"a bad reference", [](Spec&) {}, "level", "x", "!column \"level\" is not alias.column", {}},
        {"conditions fail first", [](Spec& s) { s.where = group({leaf("in", "e.a")}); }, "level", "",
         "!e.a in takes at least 1 value", {}},
    };
    return cases;
}

const std::vector<viewCase>& viewCases() {
    static const std::vector<viewCase> cases{
        {"repeated names are numbered",
         [](Spec& s) { s.columns = {{"e.a", "e.b", "e.c"}}, s.limit = 0, s.offset = -3; },
         {"n", "n", "m"},
         "SELECT `__0` AS `n`, `__1` AS `n 2`, `__2` AS `m` FROM (SELECT `e`.`a` AS `__0`, `e`.`b` AS `__1`, "
         "`e`.`c` AS `__2`" + fromEvents + ")"},
        {"names are quoted",
         [](Spec& s) { s.columns = {{"e.a"}}; },
         {"we`i\\rd name"},
         "SELECT `__0` AS `we\\`i\\\\rd name` FROM (SELECT `e`.`a` AS `__0`" + fromEvents + ")"},
        {"a grouped view with a join carries the setting once",
         [](Spec& s) {
             s.joins = {{joinOf("LEFT", "users", "u", {{"e.uid", "u.id"}})}};
             s.group = {{"u.name"}};
             s.measures = {{{"count", ""}}};
             s.sort = {{{"#0", true}}};
         },
         {"name", "rows"},
         "SELECT `__0` AS `name`, `__1` AS `rows` FROM (SELECT `u`.`name` AS `__0`, count() AS `__1` FROM (SELECT * "
         "FROM `db`.`events` SETTINGS join_use_nulls = 0, asterisk_include_materialized_columns = 1, "
         "asterisk_include_alias_columns = 1) AS `e` LEFT JOIN (SELECT * FROM `db`.`users` SETTINGS join_use_nulls = "
         "0, asterisk_include_materialized_columns = 1, asterisk_include_alias_columns = 1) AS `u` ON `e`.`uid` = "
         "`u`.`id` GROUP BY `u`.`name` ORDER BY `__1` DESC) SETTINGS join_use_nulls = 1"},
        {"too few names", [](Spec& s) { s.columns = {{"e.a", "e.b", "e.c"}}; }, {"a", "b"}, "!2 names for 3 columns"},
        {"too many names", [](Spec& s) { s.group = {{"e.a"}}, s.measures = {{{"count", ""}}}; }, {"a", "b", "c"},
         "!3 names for 2 columns"},
        {"no columns", [](Spec&) {}, {}, "!no columns picked"},
    };
    return cases;
}

}  // namespace tallowmere::testing
