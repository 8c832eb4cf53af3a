// Documents as cells and pages: nested fields, literal numbers, JSON of lists and objects, broken documents.
#include <gtest/gtest.h>

#include "typesense/books.h"
#include "typesense/typesense_spec.h"

namespace tallowmere {
namespace {

struct cellsCase {
    std::string name;
    std::string document;
    std::vector<std::string> fields;
    std::vector<cell> cells;
};

TEST(TypesenseCells, EachFieldOfADocumentGivesThisCell) {
    const std::vector<cellsCase> rows{
        {"texts, numbers and bools",
         R"({"id":"1","title":"Lanterns","year":2010,"price":12.5,"in_stock":false})",
         {"id", "title", "year", "price", "in_stock"},
         {"1", "Lanterns", "2010", "12.5", "false"}},
        {"a whole number above 2^53 keeps its digits", R"({"isbn":9007199254740993})", {"isbn"}, {"9007199254740993"}},
        {"absent and null give null cells", R"({"shelf":null})", {"shelf", "missing"}, {std::nullopt, std::nullopt}},
        {"lists and objects give their JSON", R"({"authors":["Ada","Ben"],"publisher":{"name":"Gull","city":"Oslo"}})",
         {"authors", "publisher"}, {R"(["Ada","Ben"])", R"({"city":"Oslo","name":"Gull"})"}},
        {"a nested field is found through its object", R"({"publisher":{"name":"Gull","city":"Bergen"}})",
         {"publisher.city", "publisher.name", "publisher.country"}, {"Bergen", "Gull", std::nullopt}},
        {"deeper nesting", R"({"a":{"b":{"c":7}}})", {"a.b.c", "a.b"}, {"7", R"({"c":7})"}},
        {"a dotted member at the top wins", R"({"publisher.city":"Top","publisher":{"city":"Nested"}})",
         {"publisher.city"}, {"Top"}},
        {"a dotted name into a non-object is absent", R"({"publisher":"Gull"})", {"publisher.city"}, {std::nullopt}},
    };
    for (const cellsCase& row : rows) {
        auto cells = cellsOf(row.document, row.fields);
        ASSERT_TRUE(cells) << row.name << ": " << cells.error().text();
        EXPECT_EQ(*cells, row.cells) << row.name;
    }
}

TEST(TypesenseCells, ADocumentThatIsNoObjectIsRefused) {
    for (std::string document : {"[1]", "{\"unclosed\":", "7"}) {
        auto cells = cellsOf(document, {"id"});
        ASSERT_FALSE(cells) << document;
        EXPECT_TRUE(cells.error().text().starts_with("decoding a document: ")) << cells.error().text();
    }
}

TEST(TypesensePage, HeadersCarryTheFieldTypesAndKindsAndRowsTheirRawDocuments) {
    auto shaped = testing::shapedBooks(R"("columns":["b.id","b.authors","b.price","b.publisher","b.publisher.city"])");
    std::vector<std::string> documents{R"({"id":"1","authors":["Ada"],"price":2.5,"publisher":{"city":"Oslo"}})"};
    auto page = shaped.page(documents);
    ASSERT_TRUE(page) << page.error().text();
    std::vector<Header> headers{{"b.id", "id", "string", "category"},
                                {"b.authors", "authors", "string[]", "category"},
                                {"b.price", "price", "float", "number"},
                                {"b.publisher", "publisher", "object", "json"},
                                {"b.publisher.city", "publisher.city", "string", "category"}};
    ASSERT_EQ(items(page->headers).size(), headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(json::toJson((*page->headers)[i]), json::toJson(headers[i]));
    }
    EXPECT_EQ(*page->rows, (std::vector<std::vector<cell>>{{"1", R"(["Ada"])", "2.5", R"({"city":"Oslo"})", "Oslo"}}));
    EXPECT_EQ(*page->raw, documents);

    auto empty = shaped.page({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(json::toJson(*empty).find("null"), std::string::npos) << "rows and raw are empty lists, not absent";
}

TEST(TypesenseKinds, EachFieldTypeHasThisKind) {
    const std::vector<std::pair<std::string, std::string>> rows{
        {"int32", "number"},   {"int32[]", "number"},   {"int64", "number"},     {"float", "number"},
        {"object", "json"},    {"object[]", "json"},    {"bool", "category"},    {"string[]", "category"},
        {"string", "category"}, {"geopoint", "category"}, {"string*", "category"}, {"float[][]", "category"},
    };
    for (const auto& [type, kind] : rows) EXPECT_EQ(typesenseKind(type), kind) << type;
}

}  // namespace
}  // namespace tallowmere
