// The SQL builder: turns one view of a table into ClickHouse statements whose user values travel as parameters.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace tallowmere {

struct conditionOperator;

// A statement's text and the headers of its output columns, in SELECT order.
struct statement {
    std::string text;
    std::vector<Header> headers;
};

// One measure's aggregate SQL and the label it is shown under.
struct measured {
    std::string sql;
    std::string label;
};

// The aggregate SQL texts of a list of measures and their labels, in the list's order.
struct measureList {
    std::vector<std::string> sql;
    std::vector<std::string> labels;
};

// A view's SELECT list with one header per item.
struct outputList {
    std::vector<std::string> items;
    std::vector<Header> headers;
};

// Statement parameters by name; the type lives only in the placeholder.
using statementParams = std::unordered_map<std::string, std::string>;

// Builds the statements of one operation from one `Spec`. Made fresh per call and never shared: statements built
// from one builder share its parameters, later statements continuing the numbering.
class sqlBuilder {
public:
    friend expected<sqlBuilder> newBuilder(std::string joinUseNulls, Spec spec);

    const Spec& spec() const { return spec_; }
    const std::string& joinUseNulls() const { return joinUseNulls_; }
    // The FROM text shared by every statement of this builder.
    const std::string& from() const { return from_; }
    const statementParams& params() const { return params_; }

    // Sources, joins and references (sql_builder.cpp).

    // Checks a table alias and registers it.
    expected<void> alias(const std::string& name);
    // One table under its alias; wrapped in a subquery when the view joins.
    std::string source(const std::string& database, const std::string& table, const std::string& name) const;
    // One join's text, registering its alias before its pairs are resolved.
    expected<std::string> join(const std::string& kind, const std::string& database, const std::string& table,
                               const std::string& name, const std::vector<Pair>& on);
    // Resolves a page reference "alias.column" to quoted SQL.
    expected<std::string> column(const std::string& reference) const;
    expected<std::vector<std::string>> columns(const std::vector<std::string>& references) const;
    // Records a parameter and gives its placeholder {pN:type}.
    std::string param(const std::string& value, const std::string& type);
    // The statement with its String parameters written in as literals, for showing only; never sent. (Not
    // named `inline`, which C++ reserves.)
    std::string inlined(const std::string& text) const;

    bool grouped() const;
    // The leading output columns: the grouping when grouped, else the picked columns.
    const std::vector<std::string>& shown() const;
    // Ends the statements of a view with joins.
    std::string settings() const;
    // Reads only the rows where `condition` holds, tested before the view's own conditions (a PREWHERE of the
    // base table, which the server may answer from granules it already knows match); views without joins only.
    // A facet of part of the rows also counts its values seen once and twice, from which the values of all the
    // rows are estimated.
    void readOnly(const std::string& condition) {
        from_ += " PREWHERE " + condition;
        readsPart_ = true;
    }

    // Conditions (conditions.cpp).

    // Every condition of the view as SQL texts, leaving out the picks of the column `except`.
    expected<std::vector<std::string>> where(const std::string& except);
    expected<std::string> condition(const Condition& node);
    expected<std::string> group(const Condition& node);
    expected<std::string> within(const Condition& node);
    expected<std::string> leaf(const Condition& node);
    // An operator's arguments: the column, then the parameters of the values.
    std::vector<std::string> arguments(const conditionOperator& entry, const std::string& resolved,
                                       const std::vector<std::string>& values);
    expected<std::string> search();
    expected<std::vector<std::string>> picks(const std::string& except);
    expected<std::string> pick(const std::string& reference, const std::vector<cell>& values, bool keep);

    // Grouping, measures, ordering and statements (statements.cpp).

    expected<measured> measure(const std::string& fn, const std::string& ref) const;
    expected<measureList> measures(const std::vector<Measure>& list) const;
    expected<outputList> outputs() const;
    expected<std::string> groupBy() const;
    expected<std::string> order() const;
    expected<std::string> sortExpression(const std::string& key) const;
    expected<std::string> measureOutput(const std::string& text) const;
    expected<void> checkPage() const;
    expected<statement> selectStatement();
    expected<statement> rowsStatement();
    expected<statement> viewStatement(const std::vector<std::string>& names);
    expected<std::string> countStatement();
    expected<std::string> facetStatement(const std::string& reference, const std::string& text);

private:
    sqlBuilder(std::string joinUseNulls, Spec spec) : spec_(std::move(spec)), joinUseNulls_(std::move(joinUseNulls)) {}
    bool joins() const { return !items(spec_.joins).empty(); }

    Spec spec_;
    std::string joinUseNulls_;
    std::set<std::string> aliases_;
    statementParams params_;
    std::string from_;
    bool readsPart_ = false;
};

// Makes the builder of one operation and its FROM text. `joinUseNulls` is the server's setting, "0" or "1".
expected<sqlBuilder> newBuilder(std::string joinUseNulls, Spec spec);

// Escapes backslash and backtick with a backslash, in one pass.
std::string identifierEscaper(std::string_view name);
// An identifier between backticks.
std::string quote(std::string_view name);
// Escapes backslash and single quote with a backslash, in one pass.
std::string literalEscaper(std::string_view value);
// Escapes what would end or hide the line of a `--` comment: line breaks and the other control characters,
// the Unicode line separators and the bidirectional controls, as \n, \r, \t, \xNN or \uNNNN; backslash as
// \\ so that an escape in the text stays apart from one made here. Bytes that are not UTF-8 become \xNN.
std::string commentEscaper(std::string_view text);
// A dotted name as quoted parts joined by dots (subcolumn access).
std::string compound(std::string_view name);
// The quoted output name `__n`.
std::string output(size_t n);
// The join kinds a `Join` may name, exactly.
const std::vector<std::string>& joinKinds();

}  // namespace tallowmere
