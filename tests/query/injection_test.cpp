// Hostile texts as values and as names: values stay out of the statement text, names stay inside their quotes.
#include "query/sql_builder.h"

#include "view_helpers.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

using testing::group;
using testing::joinOf;
using testing::leaf;

// Built once on first call and shared by both tests. The NUL entry is made with an explicit length
// of 8 because a plain literal would end the string at the NUL.
const std::vector<std::string>& hostile() {
    static const std::vector<std::string> texts{
        "'",
        "\\",
        "\\'",
        "'; DROP TABLE events; --",
        "{p0:String}",
        "{p1:UInt32}",
        "x' OR '1'='1",
        "--",
        "/* open comment",
        "`",
        "\\`",
        "`) AS `z` FROM system --",
        std::string("nul\0byte", 8),
        "line\nbreak\r\ttab",
        "zoë 中文 ü \xe2\x80\xa8",
        "\xff\xfe not utf-8",
        "\"double\"",
        "$$dollar$$",
        "",
    };
    return texts;
}

// Every place a value can take in a view: leaves of each kind, a period, the search, picks in and out.
Spec valuesView(const std::string& v) {
    Spec spec = testing::events();
    spec.columns = {{"e.a", "e.b"}};
    spec.search = "find " + v;
    // Each leaf kind gets the value, and a nested group built with the flag set to true puts more
    // values one level down. The in-pick below also holds std::nullopt beside the value.
    spec.where = group({leaf("=", "e.a", {v}), leaf("in", "e.b", {v, v}), leaf("between", "e.c", {v, v}),
                        leaf("like", "e.a", {v}), leaf("matches", "e.a", {v}), leaf("has", "e.t", {v}),
                        leaf("starts with", "e.a", {v}), leaf("contains", "e.a", {"x" + v}),
                        group({leaf("not in", "e.a", {v}), leaf("period", "e.ts", {"2026-10"})}, true)});
    spec.in = {{{"e.a", {cell(v), std::nullopt}}}};
    spec.out = {{{"e.b", {cell(v)}}}};
    return spec;
}

struct built {
    std::string rows;
    std::string count;
    std::string facet;
    statementParams params;
};

// All three statements come from one builder, so params() read at the end holds every parameter
// they registered. facetStatement is called last, which is why the facet text is expected in the
// highest-numbered parameter. On any failure an EXPECT has already reported it and an empty result
// comes back.
built buildAll(const Spec& spec, const std::string& facetText) {
    expected<sqlBuilder> builder = newBuilder("", spec);
    EXPECT_TRUE(builder) << builder.error().text();
    if (!builder) return {};
    expected<statement> rows = builder->rowsStatement();
    expected<std::string> count = builder->countStatement();
    expected<std::string> facet = builder->facetStatement("e.c", facetText);
    EXPECT_TRUE(rows && count && facet);
    if (!rows || !count || !facet) return {};
    return {rows->text, *count, *facet, builder->params()};
}

// The baseline uses "v" and facet text "tv". If a hostile value changed any statement text, even
// by one escaped character, the equality with the baseline fails, so the value can only travel as
// a parameter.
TEST(Injection, ValuesNeverReachTheStatementText) {
    built plain = buildAll(valuesView("v"), "tv");
    for (const std::string& v : hostile()) {
        SCOPED_TRACE(tallowmere::quoted(v));
        built made = buildAll(valuesView(v), "t" + v);
        EXPECT_EQ(made.rows, plain.rows);
        EXPECT_EQ(made.count, plain.count);
        EXPECT_EQ(made.facet, plain.facet);
        ASSERT_EQ(made.params.size(), plain.params.size());
        // The equality leaf's value is the first parameter and the facet text the last, both as typed.
        EXPECT_EQ(made.params.at("p0"), v);
        // Parameter names run p0, p1, ... in creation order. With 12 parameters the facet text is
        // expected in "p11", for example "t'" when v is "'".
        EXPECT_EQ(made.params.at("p" + std::to_string(made.params.size() - 1)), "t" + v);
    }
}

// Reads the statement as a ClickHouse lexer would for backtick identifiers: gives the identifiers in order and
// the text with each one replaced by `?`.
struct lexed {
    std::vector<std::string> identifiers;
    std::string skeleton;
    bool closed = true;
};

// Outside backticks each character is copied to the skeleton. Inside them, a backslash takes the
// next character literally, so an escaped backtick stays part of the name. Example: a`x\`y`b gives
// the identifier x`y and the skeleton a`?`b.
lexed lex(const std::string& text) {
    lexed out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '`') {
            out.skeleton += text[i++];
            continue;
        }
        std::string name;
        ++i;
        while (i < text.size() && text[i] != '`') {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            name += text[i++];
        }
        // Reaching the end without a closing backtick marks the text unclosed. The ++i that
        // follows passes the end and stops the outer loop.
        if (i == text.size()) out.closed = false;
        ++i;
        out.identifiers.push_back(name);
        out.skeleton += "`?`";
    }
    return out;
}

// Puts the one name n in every slot that takes a name: database, table, alias, the joined table
// with alias n2 from database n, the join's columns, the columns shown, a where leaf, a pick and
// the sort.
Spec namesView(const std::string& n) {
    Spec spec = testing::events();
    spec.database = n;
    spec.table = n;
    spec.alias = n;
    spec.joins = {{joinOf("LEFT", n, n + "2", {{n + "." + n, n + "2." + n}}, n)}};
    spec.columns = {{n + "." + n, n + "2." + n}};
    spec.where = group({leaf("=", n + "." + n, {"x"})});
    spec.in = {{{n + "2." + n, {cell("y")}}}};
    spec.sort = {{{n + "." + n, true}}};
    return spec;
}

// The baseline uses n = "n". Every hostile n must give the same skeleton and identifier count, so
// a name can change only the text between backticks.
TEST(Injection, NamesStayInsideTheirQuotes) {
    auto statementOf = [](const std::string& n) {
        expected<sqlBuilder> builder = newBuilder("0", namesView(n));
        EXPECT_TRUE(builder) << builder.error().text();
        if (!builder) return std::string();
        expected<statement> rows = builder->viewStatement({n, n});
        EXPECT_TRUE(rows) << rows.error().text();
        return rows ? rows->text : std::string();
    };
    lexed plain = lex(statementOf("n"));
    for (const std::string& n : hostile()) {
        if (n.empty()) continue;  // an empty alias is refused
        SCOPED_TRACE(tallowmere::quoted(n));
        lexed made = lex(statementOf(n));
        EXPECT_TRUE(made.closed);
        EXPECT_EQ(made.skeleton, plain.skeleton);
        ASSERT_EQ(made.identifiers.size(), plain.identifiers.size());
        for (size_t i = 0; i < plain.identifiers.size(); ++i) {
            // Wherever the plain statement names n (or n2, or the output names), the hostile one names n.
            std::string expectedName = plain.identifiers[i];
            // Baseline identifiers are rewritten to what the hostile run should hold: "n" becomes
            // n, the join alias "n2" becomes n + "2", and the repeated output name "n 2" becomes n
            // + " 2". Every other identifier must match unchanged.
            if (expectedName == "n") expectedName = n;
            else if (expectedName == "n2") expectedName = n + "2";
            else if (expectedName == "n 2") expectedName = n + " 2";
            EXPECT_EQ(made.identifiers[i], expectedName) << i;
        }
    }
}

TEST(Injection, DottedNamesAreSubcolumnsNeverEscapes) {
    expected<sqlBuilder> builder = newBuilder("", testing::events());
    ASSERT_TRUE(builder);
    // The reference is cut at every dot, even dots written between backticks, and backticks and
    // backslashes stay part of each piece. The four pieces e, a`, `b\` and c are each quoted on
    // their own.
    expected<std::string> column = builder->column("e.a`.`b\\`.c");
    ASSERT_TRUE(column);
    lexed made = lex(*column);
    EXPECT_EQ(made.identifiers, (std::vector<std::string>{"e", "a`", "`b\\`", "c"}));
    EXPECT_EQ(made.skeleton, "`?`.`?`.`?`.`?`");
}

// Reads a single-quoted literal with backslash escapes from the front of `text`.
std::pair<std::string, std::string> readLiteral(const std::string& text) {
    std::string value;
    size_t i = 1;
    while (i < text.size() && text[i] != '\'') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
    }
    return {value, text.substr(std::min(i + 1, text.size()))};
}

TEST(Injection, InlinedLiteralsReadBackAsTheValue) {
    for (const std::string& v : hostile()) {
        SCOPED_TRACE(tallowmere::quoted(v));
        expected<sqlBuilder> builder = newBuilder("", testing::events());
        ASSERT_TRUE(builder);
        // param registers v as a String parameter and returns its placeholder. inlined swaps that
        // placeholder for a quoted literal, while {p1:String}, never registered here, is expected
        // to stay as written. substr(4) skips "x = " so the read starts at the quote.
        std::string placeholder = builder->param(v, "String");
        std::string shown = builder->inlined("x = " + placeholder + " AND y = {p1:String}");
        ASSERT_TRUE(shown.starts_with("x = '"));
        auto [value, rest] = readLiteral(shown.substr(4));
        EXPECT_EQ(value, v);
        EXPECT_EQ(rest, " AND y = {p1:String}");
    }
}

}  // namespace
}  // namespace tallowmere
