#include "clickhouse/kinds.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(Kinds, TypeTextsGiveTheirKind) {
    struct testCase {
        const char* type;
        const char* kind;
    };
    const testCase cases[] = {
        {"LowCardinality(String)", "category"}, {"Array(Int32)", "category"},    {"Map(String, UInt64)", "category"},
        {"Enum8('a' = 1)", "category"},         {"Bool", "category"},            {"Dynamic", "category"},
        {"Nullable(Decimal(18, 4))", "number"}, {"UInt64", "number"},            {"BFloat16", "number"},
        {"Int256", "number"},                   {"Float32", "number"},           {"Nullable(Int32", "number"},
        {"LowCardinality(Nullable(Date))", "time"}, {"DateTime64(6, 'UTC')", "time"}, {"Date32", "time"},
        {"JSON", "json"},                       {"JSON(max_dynamic_paths=10)", "json"}, {"Nullable(JSON)", "json"},
        {"Dat", "category"},                    {"date", "category"},            {"", "category"},
        {"Nullable()", "category"},             {"Interval", "number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(kindOf(c.type), c.kind);
    }
}

TEST(Kinds, FacetsByDefault) {
    struct testCase {
        const char* type;
        bool facet;
    };
    const testCase cases[] = {
        {"LowCardinality(String)", true}, {"Array(LowCardinality(String))", true}, {"Enum16('x' = 1)", true},
        {"Nullable(Bool)", true},         {"Bool", true},                           {"String", false},
        {"Nullable(String)", false},      {"Array(Bool)", false},                   {"UInt8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(facetable(c.type), c.facet);
    }
}

}  // namespace
}  // namespace tallowmere
