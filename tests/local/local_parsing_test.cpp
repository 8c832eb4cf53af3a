// The local server's own readers of request text: forms, multipart bodies, statements and the engine's
// exception texts.
#include "failure.h"
#include "form.h"
#include "statement.h"
#include "users.h"

#include <gtest/gtest.h>

namespace tallowmere::local {
namespace {

TEST(LocalForm, QueryStringsDecodeAsFormsDo) {
    fields decoded = queryFields("a=1&b=x+y%21%2B&c&=v&&d=%zz%4");
    fields expected = {{"a", "1"}, {"b", "x y!+"}, {"c", ""}, {"", "v"}, {"d", "%zz%4"}};
    EXPECT_EQ(decoded, expected);
}

TEST(LocalForm, MultipartPartsKeepTheirBytes) {
    std::string body =
        "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"ext\"; filename=\"e.csv\"\r\n"
        "Content-Type: text/csv\r\n\r\n1,\"a\r\nb\"\r\n2,c\r\n--XyZ\r\n"
        "Content-Disposition: form-data; name=query\r\n\r\nSELECT 1\r\n--XyZ--\r\n";
    auto boundary = multipartBoundary("multipart/form-data; boundary=\"XyZ\"");
    ASSERT_TRUE(boundary);
    auto parts = multipartParts(body, *boundary);
    ASSERT_TRUE(parts) << parts.error().text;
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "ext");
    EXPECT_EQ((*parts)[0].filename, "e.csv");
    EXPECT_EQ((*parts)[0].data, "1,\"a\r\nb\"\r\n2,c");
    EXPECT_EQ((*parts)[1].name, "query");
    EXPECT_FALSE((*parts)[1].filename);
    EXPECT_EQ((*parts)[1].data, "SELECT 1");
    EXPECT_FALSE(multipartBoundary("text/plain"));
    EXPECT_EQ(multipartBoundary("multipart/form-data"), "");
}

TEST(LocalForm, MalformedMultipartBodiesAreRefused) {
    struct bodyCase {
        std::string body;
        std::string boundary;
        std::string why;
    };
    std::vector<bodyCase> cases = {
        {"no boundary here", "b", "no boundary line found"},
        {"--b\r\nContent-Disposition: form-data; name=x\r\n\r\ndata without end", "b", "the closing boundary is missing"},
        {"--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b--", "b", "a part has no name"},
        {"--b\r\nContent-Disposition: form-data; name=x\r\nunfinished", "b", "a part's headers never end"},
        {"--bjunk\r\n", "b", "a boundary line is not followed by a line break"},
        {"--b--", "", "the content type names no usable boundary"},
    };
    for (const bodyCase& each : cases) {
        auto parts = multipartParts(each.body, each.boundary);
        ASSERT_FALSE(parts) << each.body;
        EXPECT_EQ(parts.error().code, 36);
        EXPECT_NE(parts.error().text.find(each.why), std::string::npos) << parts.error().text;
        EXPECT_TRUE(parts.error().text.starts_with("Code: 36. DB::Exception: Malformed multipart/form-data body"));
    }
}

TEST(LocalForm, BasicCredentialsSplitAtTheFirstColon) {
    auto credentials = basicCredentials("Basic ZGVmYXVsdDpwdzpwYXJ0");  // "default:pw:part"
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->first, "default");
    EXPECT_EQ(credentials->second, "pw:part");
    EXPECT_FALSE(basicCredentials("Bearer abc"));
    EXPECT_FALSE(basicCredentials("Basic bm9jb2xvbg=="));  // "nocolon"
    EXPECT_FALSE(basicCredentials("Basic !!!"));
}

TEST(LocalUsers, PasswordLinesSplitAtTheFirstColon) {
    using split = std::optional<std::pair<std::string, std::string>>;
    const std::pair<std::string, split> cases[] = {
        {"reader:s3cret", std::pair{"reader", "s3cret"}},
        {"reader:a:b c:", std::pair{"reader", "a:b c:"}},
        {"reader:", std::pair{"reader", ""}},
        {"reader:crlf\r", std::pair{"reader", "crlf"}},
        {":s3cret", std::nullopt},
        {"reader", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, want] : cases) {
        EXPECT_EQ(parsePasswordLine(line), want) << line;
    }
}

TEST(LocalStatement, ShapesAsTheAnswerNeedsThem) {
    struct shapeCase {
        std::string sql;
        bool blank;
        bool insert;
        std::string format;
        bool intoFile;
    };
    std::vector<shapeCase> cases = {
        {"SELECT 1 FORMAT JSONEachRow", false, false, "JSONEachRow", false},
        {"select 1 format `CSVWithNames` SETTINGS max_threads = 1", false, false, "CSVWithNames", false},
        {"  -- nothing\n /* at /* all */ */ \n", true, false, "", false},
        {"", true, false, "", false},
        {"/* c */ INSERT INTO t FORMAT CSV\n1,FORMAT JSON", false, true, "", false},
        {"SELECT format FROM t", false, false, "", false},
        {"SELECT format('{}', 1)", false, false, "", false},
        {"SELECT 'FORMAT JSON', \"FORMAT\" FROM t", false, false, "", false},
        {"SELECT * FROM (SELECT 1 FORMAT TSV)", false, false, "", false},
        {"SELECT 1 -- FORMAT JSON", false, false, "", false},
        {"SELECT 1 INTO OUTFILE 'x.csv' FORMAT CSV", false, false, "CSV", true},
        {"SELECT 'INTO OUTFILE', into, outfile FROM t", false, false, "", false},
    };
    for (const shapeCase& each : cases) {
        statementShape shape = shapeOf(each.sql);
        EXPECT_EQ(shape.blank, each.blank) << each.sql;
        EXPECT_EQ(shape.insert, each.insert) << each.sql;
        EXPECT_EQ(shape.format, each.format) << each.sql;
        EXPECT_EQ(shape.intoFile, each.intoFile) << each.sql;
    }
}

TEST(LocalStatement, ColumnListsMustStayInsideTheirParentheses) {
    EXPECT_TRUE(staysInParentheses("a UInt32, b Array(Tuple(x String, y Enum8('a)' = 1)))"));
    EXPECT_FALSE(staysInParentheses("a Int32) ENGINE = File(TSV, '/etc/passwd') --"));
    EXPECT_FALSE(staysInParentheses("a Int32; DROP TABLE x"));
    EXPECT_FALSE(staysInParentheses("a Array(Int32"));
    EXPECT_FALSE(staysInParentheses("a String /* ) */"));
    EXPECT_FALSE(staysInParentheses("a Enum8('x)"));
    EXPECT_EQ(topLevelItems(" UInt32 , Map(String, Array(String)),'a,b' "),
              (std::vector<std::string>{"UInt32", "Map(String, Array(String))", "'a,b'"}));
}

TEST(LocalStatement, QuotingEscapesItsOwnQuote) {
    EXPECT_EQ(quotedLiteral("it's a \\ test"), "'it\\'s a \\\\ test'");
    EXPECT_EQ(quotedIdentifier("my`db"), "`my\\`db`");
    EXPECT_EQ(contentTypeFor("JSONCompactEachRowWithNamesAndTypes"), "application/json; charset=UTF-8");
    EXPECT_EQ(contentTypeFor("TabSeparated"), "text/tab-separated-values; charset=UTF-8");
    EXPECT_EQ(contentTypeFor("CSVWithNames"), "text/csv; charset=UTF-8; header=present");
    EXPECT_EQ(contentTypeFor("Parquet"), "application/octet-stream");
    EXPECT_EQ(contentTypeFor("Pretty"), "text/plain; charset=UTF-8");
}

TEST(LocalFailure, EngineTextsLoseTheLibrarysWrapping) {
    failure nested = engineFailure(
        "Code: 73. DB::Exception: Code: 73. DB::Exception: Code: 73. DB::Exception: Unknown format Nope. Maybe you "
        "meant: ['One','Npy']. (UNKNOWN_FORMAT) (version 26.7.2.1). (UNKNOWN_FORMAT) (version 26.7.2.1). "
        "(UNKNOWN_FORMAT)\n");
    EXPECT_EQ(nested.code, 73);
    EXPECT_EQ(nested.text,
              "Code: 73. DB::Exception: Unknown format Nope. Maybe you meant: ['One','Npy']. (UNKNOWN_FORMAT)");
    failure plain = engineFailure("Code: 60. DB::Exception: Unknown table expression identifier 'x'. (UNKNOWN_TABLE)");
    EXPECT_EQ(plain.code, 60);
    EXPECT_EQ(plain.text, "Code: 60. DB::Exception: Unknown table expression identifier 'x'. (UNKNOWN_TABLE)");
    failure strange = engineFailure("No active streaming query");
    EXPECT_EQ(strange.code, 1002);
    EXPECT_EQ(strange.text, "Code: 1002. DB::Exception: No active streaming query. (UNKNOWN_EXCEPTION)");
}

TEST(LocalFailure, StatusFollowsTheCode) {
    std::vector<std::pair<int, int>> cases = {{62, 400}, {457, 400}, {27, 400}, {60, 404}, {81, 404}, {73, 404},
                                              {115, 404}, {516, 403}, {164, 403}, {497, 403}, {395, 500}, {394, 500},
                                              {229, 413}, {159, 408}};
    for (auto [code, status] : cases) {
        EXPECT_EQ(httpStatus(code), status) << code;
    }
}

}  // namespace
}  // namespace tallowmere::local
