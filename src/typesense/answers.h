// What a Typesense server answers, read by the record binding; and the field map of one collection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/records.h"
#include "json/binding.h"
#include "typesense/names.h"

namespace tallowmere {

// One field of a collection's schema; `type` ends with "[]" for arrays.
struct typesenseField {
    std::string name;
    std::string type;
    bool facet = false;
    static constexpr auto fields() {
        return std::tuple{field{"name", &typesenseField::name}, field{"type", &typesenseField::type},
                          field{"facet", &typesenseField::facet}};
    }
};

struct collection {
    std::string name;
    double num_documents = 0;
    list<typesenseField> schema;  // member "fields"
    static constexpr auto fields() {
        return std::tuple{field{"name", &collection::name}, field{"num_documents", &collection::num_documents},
                          field{"fields", &collection::schema}};
    }
};

// A document kept as its JSON text.
struct searchHit {
    json::rawJson document;
    static constexpr auto fields() { return std::tuple{field{"document", &searchHit::document}}; }
};

struct searchCount {
    std::string value;
    std::uint64_t count = 0;
    static constexpr auto fields() {
        return std::tuple{field{"value", &searchCount::value}, field{"count", &searchCount::count}};
    }
};

struct facetStats {
    std::uint64_t total_values = 0;
    static constexpr auto fields() { return std::tuple{field{"total_values", &facetStats::total_values}}; }
};

struct searchFacet {
    list<searchCount> counts;
    std::optional<facetStats> stats;
    static constexpr auto fields() {
        return std::tuple{field{"counts", &searchFacet::counts}, field{"stats", &searchFacet::stats}};
    }
};

struct searchAnswer {
    std::uint64_t found = 0;
    list<searchHit> hits;
    list<searchFacet> facet_counts;
    static constexpr auto fields() {
        return std::tuple{field{"found", &searchAnswer::found}, field{"hits", &searchAnswer::hits},
                          field{"facet_counts", &searchAnswer::facet_counts}};
    }
};

// The body of a refused request.
struct typesenseError {
    std::string message;
    static constexpr auto fields() { return std::tuple{field{"message", &typesenseError::message}}; }
};

// The field map of a collection as listed.
fieldMap fieldMapOf(const collection& listed);

// A type without one trailing "[]".
std::string_view baseType(std::string_view type);

// "number" for float, int32 and int64; "json" for object; "category" for the rest (arrays by their items).
std::string typesenseKind(std::string_view type);

}  // namespace tallowmere
