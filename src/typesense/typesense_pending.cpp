#include "typesense/typesense.h"

namespace tallowmere {

// Operations of the Typesense kind that this build does not offer yet answer a plain failure.

namespace {
std::unexpected<error> notYet(const std::string& server, std::string_view what) {
    return fail(fmt::format("{}: {} is not available in this build", server, what));
}
}  // namespace

expected<std::vector<Column>> typesense::columns(const tokenPtr&) { return notYet(name_, "listing fields"); }
expected<std::uint64_t> typesense::count(const tokenPtr&, const Spec&) { return notYet(name_, "counting documents"); }
expected<Tally> typesense::facet(const tokenPtr&, const Spec&, const std::string&, const std::string&) {
    return notYet(name_, "counting values");
}
expected<Page> typesense::rows(const tokenPtr&, const Spec&) { return notYet(name_, "reading documents"); }
expected<std::vector<Table>> typesense::tables(const tokenPtr&) { return notYet(name_, "listing collections"); }

}  // namespace tallowmere
