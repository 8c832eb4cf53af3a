// Rows, counts and facets of a collection through the search endpoint.
#include "typesense/typesense.h"

#include <chrono>

#include "quorvane/slog.h"
#include "typesense/request.h"

namespace tallowmere {

namespace {

std::string searchPath(const std::string& collectionName) {
    return "/collections/" + pathSegment(collectionName) + "/documents/search";
}

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

expected<Page> typesense::rows(const tokenPtr& ctx, const Spec& spec) {
    auto started = std::chrono::steady_clock::now();
    auto log = quorvane::processLogger().with(
        {{"scope", "rows"}, {"server", name_}, {"table", spec.table}, {"offset", spec.offset}});
    // A negative page has no meaning; refused before anything is asked of the server.
    if (spec.limit < 0 || spec.offset < 0) {
        return fail(fmt::format("page of {} rows from {} is no page", spec.limit, spec.offset));
    }
    auto shaped = shape(ctx, spec);
    if (!shaped) return std::unexpected(shaped.error());
    auto parameters = shaped->search("");
    // The shown columns are checked before any search is sent, not only once the documents are in.
    auto shown = parameters ? shaped->names(items(spec.columns)) : std::unexpected(parameters.error());
    if (!shown) {
        log.error("spec refused", {{"error", shown.error()}});
        return std::unexpected(shown.error());
    }
    auto found = documents(ctx, *shaped, std::move(*parameters));
    if (!found) return std::unexpected(found.error());
    auto page = shaped->page(*found);
    if (!page) {
        log.error("could not read the documents", {{"error", page.error()}});
        return page;
    }
    log.debug("rows answered", {{"rows", found->size()}, {"duration_ms", millisecondsSince(started)}});
    return page;
}

expected<std::vector<std::string>> typesense::documents(const tokenPtr& ctx, const typesenseSpec& shaped,
                                                        searchParameters parameters) const {
    const Spec& spec = shaped.spec();
    std::vector<std::string> found;
    std::int64_t page = spec.offset / hitsPerPage + 1;
    std::int64_t skip = spec.offset % hitsPerPage;
    parameters["per_page"] = std::to_string(hitsPerPage);
    while (static_cast<std::int64_t>(found.size()) < spec.limit) {
        parameters["page"] = std::to_string(page);
        auto answer = request<searchAnswer>(ctx, "rows", searchPath(spec.table), parameters);
        if (!answer) return std::unexpected(answer.error());
        const std::vector<searchHit>& hits = items(answer->hits);
        for (size_t i = static_cast<size_t>(skip); i < hits.size(); ++i) found.push_back(hits[i].document.text);
        ++page;
        skip = 0;
        if (static_cast<std::int64_t>(hits.size()) < hitsPerPage) break;
    }
    if (static_cast<std::int64_t>(found.size()) > spec.limit) found.resize(static_cast<size_t>(spec.limit));
    return found;
}

expected<Total> typesense::count(const tokenPtr& ctx, const Spec& spec) {
    auto shaped = shape(ctx, spec);
    if (!shaped) return std::unexpected(shaped.error());
    auto parameters = shaped->search("");
    if (!parameters) return std::unexpected(parameters.error());
    auto answer = request<searchAnswer>(ctx, "count", searchPath(spec.table), *parameters);
    if (!answer) return std::unexpected(answer.error());
    quorvane::processLogger().debug("count answered", {{"scope", "count"}, {"server", name_}, {"table", spec.table},
                                                       {"rows", answer->found}});
    return Total{.rows = answer->found};
}

expected<Tally> typesense::facet(const tokenPtr& ctx, const Spec& spec, const std::string& ref,
                                 const std::string& text) {
    auto shaped = shape(ctx, spec);
    if (!shaped) return std::unexpected(shaped.error());
    auto parameters = shaped->facet(ref, text);
    if (!parameters) return std::unexpected(parameters.error());
    auto answer = request<searchAnswer>(ctx, "facet-" + ref, searchPath(spec.table), *parameters);
    if (!answer) return std::unexpected(answer.error());
    Tally tally{.counts = std::vector<Count>{}, .values = 0};
    for (const searchFacet& entry : items(answer->facet_counts)) {
        for (const searchCount& one : items(entry.counts)) {
            tally.counts->push_back({.value = one.value, .count = one.count});
        }
        tally.values = entry.stats ? entry.stats->total_values : 0;
    }
    quorvane::processLogger().debug("facet answered", {{"scope", "facet"}, {"server", name_}, {"table", spec.table},
                                                       {"ref", ref}, {"text", text},
                                                       {"listed", tally.counts->size()}, {"values", tally.values}});
    return tally;
}

}  // namespace tallowmere
