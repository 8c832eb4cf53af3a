// A view translated into the query parameters of Typesense's search endpoint.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "typesense/answers.h"
#include "typesense/names.h"

namespace tallowmere {

// Hits per search page when reading rows; the most a page may hold.
inline constexpr std::int64_t hitsPerPage = 250;

// A view together with the field map of its collection.
class typesenseSpec {
public:
    typesenseSpec(Spec spec, fieldMap fields) : spec_(std::move(spec)), fields_(std::move(fields)) {}

    const Spec& spec() const { return spec_; }
    const fieldMap& fields() const { return fields_; }

    // q, query_by, filter_by, sort_by and per_page "0"; a facet on `column` (empty otherwise) ignores its own
    // picks.
    expected<searchParameters> search(const std::string& column) const;

    // The search of a facet on `column`, narrowed to values matching `text` when it is not empty.
    expected<searchParameters> facet(const std::string& column, const std::string& text) const;

    // The field a column reference "alias.field" names.
    expected<std::string> name(const std::string& ref) const;
    expected<std::vector<std::string>> names(const std::vector<std::string>& refs) const;

    // The shown columns of raw documents.
    expected<Page> page(const std::vector<std::string>& documents) const;

private:
    expected<void> text(searchParameters& parameters) const;
    expected<void> filter(searchParameters& parameters, const std::string& column) const;
    expected<void> sort(searchParameters& parameters) const;

    // The filter of a condition tree; empty when it filters nothing.
    expected<std::string> condition(const Condition& node) const;
    expected<std::string> leaf(const Condition& node) const;
    // The filters of the picks, skipping `column`'s own.
    expected<std::vector<std::string>> picks(const std::string& column) const;
    expected<std::string> pick(const std::string& ref, const std::vector<cell>& picked, std::string_view symbol) const;
    expected<std::vector<std::string>> values(const std::string& field, const std::vector<std::string>& raw) const;

    Spec spec_;
    fieldMap fields_;
};

// A value written as a filter on `field`: numbers plain (whole numbers of integer fields exactly), true or
// false, or any other text between backticks.
expected<std::string> filterValue(const typesenseField& field, const std::string& value);

// The cells of one document for the fields `names`; a dotted name not found at the top is looked up through
// the nested objects.
expected<std::vector<cell>> cellsOf(std::string_view document, const std::vector<std::string>& names);

}  // namespace tallowmere
