/*
 * Checks the JSON binding for the record types both ways. On reading, it checks how members are
 * matched, that null stays apart from absent and from text, that numbers must fit their fields,
 * and that failures carry a path or a position. On writing, it checks the escaping of texts, the
 * shortest float form that reads back, the order of fields and map keys, and that written records
 * read back to the same JSON.
 */
#include "json/binding.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/records.h"

namespace tallowmere {
namespace {

TEST(JsonRead, MembersMatchExactlyFirstThenWithoutRegardToCase) {
    // "TABLE" matches `table` only because no member is spelled exactly; "alias" wins over "ALIAS".
    auto spec = json::fromJson<Spec>(R"({"SERVER":"a","TABLE":"t","ALIAS":"x","alias":"y","unknown":[1,{"z":2}]})");
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->server, "a");
    EXPECT_EQ(spec->table, "t");
    EXPECT_EQ(spec->alias, "y");
}

TEST(JsonRead, NullAndAbsentLeaveTheEmptyValue) {
    // Null reads like an absent member, yet "[]" gives a present, empty list, so `columns` has a
    // value while `joins` and `in` do not.
    auto spec = json::fromJson<Spec>(R"({"server":null,"limit":null,"joins":null,"columns":[],"in":null})");
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->server, "");
    EXPECT_EQ(spec->limit, 0);
    EXPECT_FALSE(spec->joins.has_value());
    ASSERT_TRUE(spec->columns.has_value());
    EXPECT_TRUE(spec->columns->empty());
    EXPECT_FALSE(spec->in.has_value());
    EXPECT_FALSE(spec->group.has_value());
}

TEST(JsonRead, SpecWithoutWhereHasAnEmptyOperator) {
    auto spec = json::fromJson<Spec>(R"({"server":"s","table":"t"})");
    ASSERT_TRUE(spec);
    // An absent `where` is a condition with every member left empty.
    EXPECT_EQ(spec->where.op, "");
    EXPECT_FALSE(spec->where.children.has_value());
}

TEST(JsonRead, NullPicksStayApartFromTextPicks) {
    auto spec = json::fromJson<Spec>(R"({"in":{"e.city":[null,"null","Oslo"]},"where":{"op":"group","children":[
        {"op":"=","ref":"e.n","values":["1"]},{"op":"group","any":true,"children":[]}]}})");
    ASSERT_TRUE(spec) << spec.error().text();
    const auto& picks = spec->in->at("e.city");
    ASSERT_EQ(picks.size(), 3u);
    // A JSON null pick stays absent, apart from the text "null".
    EXPECT_FALSE(picks[0].has_value());
    EXPECT_EQ(picks[1], "null");
    EXPECT_EQ(picks[2], "Oslo");
    ASSERT_EQ(spec->where.children->size(), 2u);
    EXPECT_EQ((*spec->where.children)[0].values->at(0), "1");
    EXPECT_TRUE((*spec->where.children)[1].any);
}

TEST(JsonRead, ServerConfigIgnoresLoginAndFeatures) {
    auto server = json::fromJson<ServerConfig>(
        R"({"driver":"clickhouse","url":"http://h","login":"me @ h","features":{"shape":true,"ops":["="]}})");
    ASSERT_TRUE(server) << server.error().text();
    EXPECT_EQ(server->driver, "clickhouse");
    // `login` and `features` are present in the input but keep their empty values after reading.
    EXPECT_EQ(server->login, "");
    EXPECT_FALSE(server->features.shape);
    EXPECT_FALSE(server->features.ops.has_value());
}

TEST(JsonRead, NumbersMustFitTheirType) {
    struct testCase {
        const char* json;
        bool ok;
    };
    const testCase cases[] = {
        {R"({"count":18446744073709551615})", true},
        {R"({"count":-1})", false},
        {R"({"count":1.5})", false},
        {R"({"count":"1"})", false},
        {R"({"count":4294967296})", false},  // LogsCount.count is u32
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // 4294967296 is one past the largest 32-bit unsigned value, so this case is read as a
        // `LogsCount`, whose count is 32 bits, instead of as a `Count`.
        if (std::string_view(c.json).find("4294967296") != std::string_view::npos) {
            EXPECT_FALSE(json::fromJson<LogsCount>(c.json).has_value());
            continue;
        }
        EXPECT_EQ(json::fromJson<Count>(c.json).has_value(), c.ok);
    }
}

TEST(JsonRead, FailuresNameThePathAndWhatWasExpected) {
    struct testCase {
        const char* json;
        const char* failure;
    };
    const testCase cases[] = {
        {R"({"where":{"children":[{"op":5}]}})", "where.children[0].op: expected a text, found a number 5"},
        {R"({"limit":"ten"})", "limit: expected a whole number, found a text"},
        {R"({"joins":{}})", "joins: expected a list, found an object"},
        {R"([1])", "expected an object, found a list"},
        {R"({"in":{"a":[1]}})", "in.a[0]: expected a text, found a number 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto spec = json::fromJson<Spec>(c.json);
        ASSERT_FALSE(spec.has_value());
        // Only the start of the failure text is compared; the path joins members with dots and
        // list places with [n].
        EXPECT_EQ(spec.error().text().substr(0, std::string_view(c.failure).size()), c.failure);
    }
}

TEST(JsonRead, TextsThatAreNotJsonAreRefusedInTheProgramsWords) {
    struct testCase {
        std::string json;
        std::string failure;
    };
    const testCase cases[] = {
        {R"({"server":"a")", "not JSON: unexpected end of the text"},
        {"", "not JSON: no value"},
        {" \n\t", "not JSON: no value"},
        {R"({"server" "a"})", "not JSON: unexpected '\"' at offset 10"},
        {R"({"server":"a"} x)", "not JSON: unexpected 'x' at offset 15"},
        {R"({"server":tru})", "not JSON: unexpected '}' at offset 13"},
        {R"({"limit":01})", "not JSON: unexpected '1' at offset 10"},
        {"{\"server\":\"\xff\"}", "not JSON: bytes that are not UTF-8 at offset 11"},
        {R"({"server":"\x"})", "not JSON: invalid escape at offset 11"},
        {std::string(2000, '[') + std::string(2000, ']'), "not JSON: nesting deeper than 1024 levels"},
        {R"({"limit":1e999})", "not JSON: a number out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.substr(0, 40));
        auto spec = json::fromJson<Spec>(c.json);
        ASSERT_FALSE(spec.has_value());
        EXPECT_EQ(spec.error().text(), c.failure);
    }
}

// `rows` and `bytes` hold floating values, so numbers beyond 64 bits read in, rounded to the
// nearest double.
TEST(JsonRead, NumbersBeyond64BitsReadAsFloatsAndFailOnlyWholeNumberFields) {
    auto table = json::fromJson<Table>(
        R"({"name":"t","rows":20000000000000000000,"bytes":-123456789012345678901234567890,"engine":"e"})");
    ASSERT_TRUE(table) << table.error().text();
    EXPECT_EQ(table->rows, 2e19);
    EXPECT_EQ(table->bytes, -1.2345678901234568e29);
    EXPECT_EQ(table->engine, "e");

    // A text holding digits is still a text, however many.
    auto named = json::fromJson<Table>(R"({"name":"123456789012345678901234567890","rows":1.5})");
    ASSERT_TRUE(named) << named.error().text();
    EXPECT_EQ(named->name, "123456789012345678901234567890");

    // A whole-number field names itself when the number does not fit it.
    auto count = json::fromJson<Count>(R"({"value":"a","count":18446744073709551616})");
    ASSERT_FALSE(count);
    // rfind with a start of 0 tests whether the text begins with the expected prefix.
    EXPECT_EQ(count.error().text().rfind("count: expected a whole number from 0, found a number", 0), 0u)
        << count.error().text();
    // One below the smallest signed 64-bit value, so `limit` refuses it.
    auto spec = json::fromJson<Spec>(R"({"limit":-9223372036854775809})");
    ASSERT_FALSE(spec);
    EXPECT_EQ(spec.error().text().rfind("limit: expected a whole number, found a number", 0), 0u)
        << spec.error().text();
}

TEST(JsonWrite, TextsEscapeMarkupAndLineSeparators) {
    struct testCase {
        std::string in;
        std::string out;
    };
    const testCase cases[] = {
        {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
        {"tab\tnl\ncr\rbs\\", R"("tab\tnl\ncr\rbs\\")"},
        {std::string("nul\0bell\a", 9), R"("nul\u0000bell\u0007")"},
        {"zoë ✓ 𝄞", "\"zoë ✓ 𝄞\""},
        {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate is not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        json::writer out;
        out.text(c.in);
        EXPECT_EQ(out.take(), c.out);
    }
}

TEST(JsonWrite, FloatsInTheShortestFormThatReadsBack) {
    struct testCase {
        double in;
        const char* out;
    };
    // Plain digits are used up to 1e20 and an exponent from 1e21; 1e-6 is still plain, while
    // 9.99e-7 takes an exponent; NaN and the infinities write null.
    const testCase cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {0.1, "0.1"},
        {1.5e300, "1.5e+300"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {1.2345678901234567e19, "12345678901234567000"},
        {2e19, "20000000000000000000"},
        {-9007199254740993.0, "-9007199254740992"},
        {1.2345678901234568e20, "123456789012345680000"},
        {4.35e17, "435000000000000000"},
        {0.000123, "0.000123"},
        {123456789.125, "123456789.125"},
        {1e-6, "0.000001"},
        {9.99e-7, "9.99e-7"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        json::writer out;
        out.number(c.in);
        EXPECT_EQ(out.take(), c.out);
    }
}

TEST(JsonWrite, RecordsListFieldsInOrderAndAbsentListsAsNull) {
    Table unknownSize{.database = "d", .name = "v", .engine = "View"};
    // Fields are written in declaration order, and an absent optional is written as null rather
    // than left out.
    EXPECT_EQ(json::toJson(unknownSize),
              R"({"database":"d","name":"v","engine":"View","rows":null,"bytes":null,"sort":null})");

    Page page{.headers = std::vector<Header>{}, .rows = std::vector<std::vector<cell>>{{std::nullopt, "<b>"}}};
    EXPECT_EQ(json::toJson(page), R"({"headers":[],"rows":[[null,"\u003cb\u003e"]],"raw":null,"cut":false})");

    // `exportable` is written under the name "export", and flags left unset are written as false.
    Features features{.shape = true, .exportable = true, .ops = std::vector<std::string>{"="}};
    EXPECT_EQ(json::toJson(features),
              R"({"shape":true,"charts":false,"console":false,"export":true,"paths":false,"logs":false,"ops":["="]})");
}

TEST(JsonWrite, MapsInAscendingKeyOrder) {
    // Map keys are written in ascending byte order, so the upper-case "Zed" comes before "level".
    LogsResult result{.facets = std::map<std::string, std::vector<LogsCount>>{
                          {"scope", {{"main", 2}}}, {"level", {}}, {"Zed", {{"a", 1}}}}};
    EXPECT_EQ(json::toJson(result),
              R"({"records":null,"facets":{"Zed":[{"value":"a","count":1}],"level":[],"scope":[{"value":"main","count":2}]}})");
}

TEST(JsonRoundTrip, WrittenRecordsReadBackTheSame) {
    // The spec mixes markup in a text, U+2028, a null pick, an empty pick, and a negative limit,
    // each of which must survive writing and reading back.
    Spec spec{.server = "s<&>", .table = "t", .joins = std::vector<Join>{{.kind = "left", .on = std::vector<Pair>{{"a.x", "b.y"}}}},
              .where = {.op = "group", .any = true, .children = std::vector<Condition>{{.op = "=", .ref = "a.x", .values = std::vector<std::string>{"\u2028"}}}},
              .out = std::map<std::string, std::vector<cell>>{{"a.x", {std::nullopt, ""}}},
              .limit = -5};
    auto back = json::fromJson<Spec>(json::toJson(spec));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(json::toJson(*back), json::toJson(spec));
    EXPECT_EQ(back->where.children->at(0).values->at(0), "\u2028");
    EXPECT_EQ(back->out->at("a.x")[0], std::nullopt);
}

}  // namespace
}  // namespace tallowmere
