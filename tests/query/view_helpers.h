// Small makers of views and conditions for the builder's tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/records.h"
#include "query/sql_builder.h"

namespace tallowmere::testing {

using paramMap = std::map<std::string, std::string>;

inline paramMap sorted(const statementParams& params) { return paramMap(params.begin(), params.end()); }

inline Condition leaf(std::string op, std::string ref, std::vector<std::string> values = {}) {
    Condition node;
    node.op = std::move(op);
    node.ref = std::move(ref);
    node.values = std::move(values);
    return node;
}

inline Condition group(std::vector<Condition> children, bool any = false) {
    Condition node;
    node.op = "group";
    node.any = any;
    node.children = std::move(children);
    return node;
}

inline Join joinOf(std::string kind, std::string table, std::string alias, std::vector<Pair> on,
                   std::string database = "db") {
    return Join{std::move(kind), std::move(database), std::move(table), std::move(alias), std::move(on)};
}

// A view of db.events under alias e with an empty root group and a page of 200 rows.
inline Spec events() {
    Spec spec;
    spec.database = "db";
    spec.table = "events";
    spec.alias = "e";
    spec.where = group({});
    spec.limit = 200;
    return spec;
}

// `events` changed by `change`.
inline Spec eventsWith(const std::function<void(Spec&)>& change) {
    Spec spec = events();
    change(spec);
    return spec;
}

}  // namespace tallowmere::testing
