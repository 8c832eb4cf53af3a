// The books collection the translation tests work on, and views of it written as JSON.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "json/binding.h"
#include "typesense/answers.h"
#include "typesense/typesense_spec.h"

namespace tallowmere::testing {

inline fieldMap booksFields() {
    collection books{.name = "books",
                     .schema = std::vector<typesenseField>{
                         {"title", "string", false},   {"authors", "string[]", true}, {"year", "int32", true},
                         {"price", "float", false},    {"in_stock", "bool", true},    {"isbn", "int64", false},
                         {"publisher", "object", false}, {"publisher.city", "string", true}}};
    return fieldMapOf(books);
}

// A view of books under the alias "b" with the members `members` (JSON members without braces).
inline Spec booksView(const std::string& members) {
    std::string text = R"({"server":"ts","table":"books","alias":"b")" + (members.empty() ? "" : "," + members) + "}";
    auto spec = json::fromJson<Spec>(text);
    EXPECT_TRUE(spec) << text << ": " << (spec ? "" : spec.error().text());
    return spec ? *spec : Spec{};
}

inline typesenseSpec shapedBooks(const std::string& members) { return typesenseSpec(booksView(members), booksFields()); }

}  // namespace tallowmere::testing
