#include "quorvane/dump.h"

namespace quorvane {

void dumpLiteral(literalWriter& out, const dumpObjects& dumped) {
    out.open("dumpObjects");
    for (const value& each : dumped.objects) out.element(each);
    out.close();
}

dumpSplit splitDumpAttrs(const std::vector<attr>& attrs) {
    dumpSplit split;
    split.rest.reserve(attrs.size());
    for (const attr& a : attrs) {
        const dumpObjects* objects =
            a.key == "dump" && a.val.kind() == valueKind::any ? a.val.asAny().get<dumpObjects>() : nullptr;
        if (objects) split.objects = objects;
        else split.rest.push_back(a);
    }
    return split;
}

std::string dumpBlock(const dumpObjects& dumped) {
    literalWriter out;
    bool first = true;
    for (const value& each : dumped.objects) {
        if (!first) out.raw("\n");
        first = false;
        out.put(each);
    }
    out.raw("\n");
    return out.take();
}

}  // namespace quorvane
