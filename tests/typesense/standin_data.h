// The stand-in's collections: schemas and documents, read from a data set in JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::standin {

// A JSON value as the stand-in evaluates it; numbers keep their text and, when whole, their exact value.
struct value {
    enum class kind { null, boolean, number, text, list, object };
    kind is = kind::null;
    bool boolean = false;
    std::string text;                   // a text, or a number's literal
    std::optional<std::int64_t> whole;  // a number without fraction that fits 64 bits
    double number = 0;
    std::vector<value> items;
    std::vector<std::pair<std::string, value>> members;

    const value* member(std::string_view name) const;
};

struct schemaField {
    std::string name;
    std::string type;  // "string", "int64", "float[]", ...
    bool facet = false;
    bool optional = false;
    bool sort = false;  // numbers sort whatever this says
};

struct document {
    std::string raw;  // the JSON text answered in hits
    value parsed;
    // The value of a field: a top-level member, else (for a dotted name) through nested objects.
    const value* field(std::string_view name) const;
};

struct collection {
    std::string name;
    std::vector<schemaField> fields;
    bool nested = false;  // enable_nested_fields
    std::int64_t createdAt = 1700000000;
    std::vector<document> documents;

    const schemaField* fieldNamed(std::string_view name) const;
};

// Reads a data set: a list of {"schema": {name, fields, enable_nested_fields}, "documents": [...]}.
// Documents without an "id" get their position as one.
std::expected<std::vector<collection>, std::string> readDataSet(std::string_view json);

// The stand-in's value model of a JSON text.
std::expected<value, std::string> parseValue(std::string_view json);

std::string_view baseOf(std::string_view type);
bool numeric(std::string_view type);

}  // namespace tallowmere::standin
