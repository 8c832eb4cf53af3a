// Dump records: objects of any type carried by a DUMP record and written after its line as typed literals.
#pragma once

#include "quorvane/literal.h"
#include "quorvane/value.h"

#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// The objects of a DUMP record, in the attribute named "dump".
struct dumpObjects {
    std::vector<value> objects;
};

// The attribute "dump" holding copies of these objects, as in
//     log.dump("built", {{"server", name}, quorvane::dump(view, columns)});
// The copies are made even when DUMP is off, so check log.enabled(level::dump) first where they are large.
template <class... T>
attr dump(T&&... objects) {
    return any("dump", dumpObjects{{anyValue(std::forward<T>(objects))...}});
}

// dumpObjects in a literal: its objects as elements.
void dumpLiteral(literalWriter& out, const dumpObjects& dumped);

// A DUMP record's attributes split: every attribute but those named "dump" that hold objects, in order, and
// the objects of the last of those (null when there is none).
struct dumpSplit {
    std::vector<attr> rest;
    const dumpObjects* objects = nullptr;
};
dumpSplit splitDumpAttrs(const std::vector<attr>& attrs);

// The block written after a dump line: each object's typed literal, separated by newlines, with a final
// newline.
std::string dumpBlock(const dumpObjects& dumped);

}  // namespace quorvane
