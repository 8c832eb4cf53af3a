#include "query/sql_builder.h"

#include "cases.h"
#include "view_helpers.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

using testing::eventsWith;
using testing::joinOf;

TEST(SqlBuilder, FromTexts) {
    for (const testing::fromCase& c : testing::fromCases()) {
        SCOPED_TRACE(c.name);
        expected<sqlBuilder> builder = newBuilder(c.joinUseNulls, eventsWith(c.change));
        ASSERT_TRUE(builder) << builder.error().text();
        EXPECT_EQ(builder->from(), c.from);
    }
}

TEST(SqlBuilder, EveryJoinKindIsAccepted) {
    for (const std::string& kind : joinKinds()) {
        SCOPED_TRACE(kind);
        expected<sqlBuilder> builder =
            newBuilder("0", eventsWith([&](Spec& s) { s.joins = {{joinOf(kind, "users", "u", {{"e.a", "u.a"}})}}; }));
        ASSERT_TRUE(builder) << builder.error().text();
        EXPECT_NE(builder->from().find(" " + kind + " JOIN "), std::string::npos);
    }
    EXPECT_EQ(joinKinds().size(), 9u);
}

struct refusalCase {
    const char* name;
    std::function<void(Spec&)> change;
    std::string failure;
};

TEST(SqlBuilder, RefusedViews) {
    auto oneJoin = [](Join joined) { return [joined](Spec& s) { s.joins = {{joined}}; }; };
    const std::vector<refusalCase> cases{
        {"no database", [](Spec& s) { s.database = ""; }, "no table picked"},
        {"no table, checked before the alias", [](Spec& s) { s.table = ""; s.alias = ""; }, "no table picked"},
        {"empty alias", [](Spec& s) { s.alias = ""; }, "table alias \"\" is empty or holds a dot"},
        {"dotted alias", [](Spec& s) { s.alias = "e.x"; }, "table alias \"e.x\" is empty or holds a dot"},
        {"lower-case join kind", oneJoin(joinOf("left", "users", "u", {{"e.a", "u.a"}})),
         "join u: no join kind \"left\""},
        {"unknown kind checked before the alias", oneJoin(joinOf("OUTER", "users", "e", {})),
         "join e: no join kind \"OUTER\""},
        {"join without pairs", oneJoin(joinOf("LEFT", "users", "u", {})), "join u: matches on no columns"},
        {"join under the main alias", oneJoin(joinOf("LEFT", "users", "e", {{"e.a", "e.a"}})),
         "join e: table alias \"e\" names two tables"},
        {"join with an empty alias", oneJoin(joinOf("CROSS", "users", "", {})),
         "join : table alias \"\" is empty or holds a dot"},
        {"pair without a dot", oneJoin(joinOf("LEFT", "users", "u", {{"e", "u.id"}})),
         "join u: column \"e\" is not alias.column"},
        {"pair of an unknown alias", oneJoin(joinOf("LEFT", "users", "u", {{"e.a", "x.id"}})),
         "join u: column \"x.id\" names no table in the query"},
        {"pair naming a later join",
         [](Spec& s) {
             s.joins = {{joinOf("LEFT", "users", "u", {{"e.a", "v.id"}}),
                         joinOf("LEFT", "teams", "v", {{"e.a", "v.id"}})}};
         },
         "join u: column \"v.id\" names no table in the query"},
        {"second join reuses the first's alias",
         [](Spec& s) {
             s.joins = {{joinOf("LEFT", "users", "u", {{"e.a", "u.id"}}),
                         joinOf("LEFT", "teams", "u", {{"e.a", "u.id"}})}};
         },
         "join u: table alias \"u\" names two tables"},
    };
    for (const refusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        expected<sqlBuilder> builder = newBuilder("0", eventsWith(c.change));
        ASSERT_FALSE(builder);
        EXPECT_EQ(builder.error().text(), c.failure);
    }
}

TEST(SqlBuilder, ColumnReferences) {
    expected<sqlBuilder> builder = newBuilder("", testing::events());
    ASSERT_TRUE(builder);
    const std::vector<std::pair<std::string, std::string>> resolved{
        {"e.ts", "`e`.`ts`"},
        {"e.payload.user", "`e`.`payload`.`user`"},
        {"e.payload.user.id", "`e`.`payload`.`user`.`id`"},
        {"e.a..b", "`e`.`a`.``.`b`"},
        {"e.a.", "`e`.`a`.``"},
        {"e.we`ird\\name", "`e`.`we\\`ird\\\\name`"},
        {"e. spaced ", "`e`.` spaced `"},
    };
    for (const auto& [reference, sql] : resolved) {
        expected<std::string> column = builder->column(reference);
        ASSERT_TRUE(column) << reference << ": " << column.error().text();
        EXPECT_EQ(*column, sql);
    }
    const std::vector<std::pair<std::string, std::string>> refused{
        {"e.", "column \"e.\" is not alias.column"},
        {"events", "column \"events\" is not alias.column"},
        {"", "column \"\" is not alias.column"},
        {"x.ts", "column \"x.ts\" names no table in the query"},
        {".ts", "column \".ts\" names no table in the query"},
        {"E.ts", "column \"E.ts\" names no table in the query"},
    };
    for (const auto& [reference, failure] : refused) {
        expected<std::string> column = builder->column(reference);
        ASSERT_FALSE(column) << reference;
        EXPECT_EQ(column.error().text(), failure);
    }
    expected<std::vector<std::string>> listed = builder->columns({"e.a", "x.b", "e."});
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().text(), "column \"x.b\" names no table in the query");
}

TEST(SqlBuilder, Helpers) {
    EXPECT_EQ(identifierEscaper("a`b\\c'd\"e\n"), "a\\`b\\\\c'd\"e\n");
    EXPECT_EQ(literalEscaper("a`b\\c'd\"e\n\t"), "a`b\\\\c\\'d\"e\n\t");
    EXPECT_EQ(compound("payload.user.id"), "`payload`.`user`.`id`");
    EXPECT_EQ(compound(""), "``");
    EXPECT_EQ(compound(".."), "``.``.``");
    EXPECT_EQ(output(0), "`__0`");
    EXPECT_EQ(output(12), "`__12`");
}

TEST(SqlBuilder, CommentTextStaysOnItsLineAndShowsEveryCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name", "plain name"},
        {"x\nDROP TABLE demo.users; --", "x\\nDROP TABLE demo.users; --"},
        {"cr\rlf\r\ntab\t", "cr\\rlf\\r\\ntab\\t"},
        {std::string("nul\0vt\v ff\f esc\x1b del\x7f", 21), "nul\\x00vt\\x0b ff\\x0c esc\\x1b del\\x7f"},
        {"back\\nslash", "back\\\\nslash"},
        {"nel\u0085 ls\u2028 ps\u2029", "nel\\u0085 ls\\u2028 ps\\u2029"},
        {"rlo\u202e lri\u2066 pdi\u2069 rlm\u200f alm\u061c", "rlo\\u202e lri\\u2066 pdi\\u2069 rlm\\u200f alm\\u061c"},
        {"k\u00e4se \u6771\u4eac \U0001f600 nbsp\u00a0", "k\u00e4se \u6771\u4eac \U0001f600 nbsp\u00a0"},
        {"bad\xff\xc3(", "bad\\xff\\xc3("},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(commentEscaper(text), shown) << text;
    }
}

TEST(SqlBuilder, ParametersAreNumberedWhateverTheirType) {
    expected<sqlBuilder> builder = newBuilder("", testing::events());
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->param("x", "String"), "{p0:String}");
    EXPECT_EQ(builder->param("7", "UInt32"), "{p1:UInt32}");
    EXPECT_EQ(builder->param("x", "String"), "{p2:String}");
    EXPECT_EQ(testing::sorted(builder->params()), (testing::paramMap{{"p0", "x"}, {"p1", "7"}, {"p2", "x"}}));
}

TEST(SqlBuilder, InliningWritesStringParametersAsLiterals) {
    expected<sqlBuilder> builder = newBuilder("", testing::events());
    ASSERT_TRUE(builder);
    std::string quote = builder->param("it's", "String");
    std::string count = builder->param("90", "UInt32");
    std::string nested = builder->param("{p0:String}", "String");
    std::string slash = builder->param("a\\b\nc", "String");
    std::string text = "x = " + quote + " AND y > " + count + " AND z = " + nested + " AND w = " + slash +
                       " AND v = {p9:String} AND {p0:UInt32} AND {{p0:String}} AND {p0:String";
    EXPECT_EQ(builder->inlined(text), "x = 'it\\'s' AND y > {p1:UInt32} AND z = '{p0:String}' AND w = 'a\\\\b\nc' "
                                      "AND v = {p9:String} AND {p0:UInt32} AND {'it\\'s'} AND {p0:String");
}

TEST(SqlBuilder, ShownAndSettings) {
    expected<sqlBuilder> plain = newBuilder("", eventsWith([](Spec& s) { s.columns = {{"e.a", "e.b"}}; }));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->grouped());
    EXPECT_EQ(plain->shown(), (std::vector<std::string>{"e.a", "e.b"}));
    EXPECT_EQ(plain->settings(), "");
    expected<sqlBuilder> grouped = newBuilder("0", eventsWith([](Spec& s) {
                                                  s.columns = {{"e.a", "e.b"}};
                                                  s.group = {{"e.c"}};
                                                  s.joins = {{joinOf("CROSS", "users", "u", {})}};
                                              }));
    ASSERT_TRUE(grouped);
    EXPECT_TRUE(grouped->grouped());
    EXPECT_EQ(grouped->shown(), (std::vector<std::string>{"e.c"}));
    EXPECT_EQ(grouped->settings(), " SETTINGS join_use_nulls = 1");
    EXPECT_EQ(grouped->joinUseNulls(), "0");
}

}  // namespace
}  // namespace tallowmere
