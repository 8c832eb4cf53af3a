// The output formats a server can write a view's rows in: listed by the server, each tested with one sample row.
#include "clickhouse/export.h"

#include "clickhouse/clickhouse.h"
#include "clickhouse/select.h"
#include "quorvane/slog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tallowmere {

const std::string_view sampleStatement =
    "SELECT toUInt64(1) AS id, 'a\\tb, \"c\"' AS text, toNullable(1.5) AS ratio, "
    "toDateTime64('2026-01-02 03:04:05.123456', 6, 'UTC') AS at,\n"
    "toDate('2026-01-02') AS day, ['x', 'y'] AS tags, toLowCardinality('kind') AS kind, true AS flag, "
    "toDecimal64(2.5, 2) AS price, CAST(NULL, 'Nullable(String)') AS missing";

namespace {

constexpr size_t samplesInFlight = 8;

constexpr std::string_view listingStatement =
    "SELECT name, toBool(is_tty_friendly) AS text FROM system.formats WHERE is_output ORDER BY name";

// Shorter names first, then byte order: the first of a folded entry names it.
bool namesFirst(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// One folded entry and the sample output that all its names share.
struct entry {
    Format format;
    const std::string* output;
};

void merged(Format& into, const std::string& name) {
    std::vector<std::string> names = items(into.aliases);
    names.push_back(into.name);
    names.push_back(name);
    std::sort(names.begin(), names.end(), namesFirst);
    into.name = names.front();
    into.aliases = std::vector<std::string>(names.begin() + 1, names.end());
}

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

std::vector<Format> foldFormats(const std::vector<listedFormat>& listed,
                                const std::vector<std::optional<std::string>>& outputs) {
    std::vector<entry> entries;
    for (size_t i = 0; i < listed.size() && i < outputs.size(); ++i) {
        if (!outputs[i] || outputs[i]->empty()) continue;
        auto same = std::find_if(entries.begin(), entries.end(), [&](const entry& e) { return *e.output == *outputs[i]; });
        if (same != entries.end()) {
            merged(same->format, listed[i].name);
            continue;
        }
        entries.push_back({Format{.name = listed[i].name, .aliases = std::vector<std::string>{}, .text = listed[i].text},
                           &*outputs[i]});
    }
    std::vector<Format> formats;
    for (entry& e : entries) formats.push_back(std::move(e.format));
    return formats;
}

std::vector<std::optional<std::string>> writeSample(const tokenPtr& ctx, client& browse,
                                                    const std::vector<listedFormat>& formats) {
    auto log = quorvane::processLogger().with({{"scope", "writeSample"}, {"server", browse.server()}});
    std::vector<std::optional<std::string>> outputs(formats.size());
    std::atomic<size_t> next{0};
    // Each worker is one place in flight: it takes the next format, sends, reads, and only then takes another.
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < formats.size(); i = next.fetch_add(1)) {
            const std::string& name = formats[i].name;
            auto body = browse.post(ctx, "format-" + name, std::string(sampleStatement), {}, name);
            if (body) {
                outputs[i] = std::move(*body);
            } else if (log.enabled(quorvane::level::debug)) {
                log.debug("format cannot write ordinary rows", {{"format", name}, {"error", body.error()}});
            }
        }
    };
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < std::min(samplesInFlight, formats.size()); ++i) workers.emplace_back(work);
    workers.clear();  // joins every worker
    return outputs;
}

expected<std::vector<Format>> clickhouse::formats(const tokenPtr& ctx) {
    auto started = std::chrono::steady_clock::now();
    auto listed = selectRows<listedFormat>(ctx, *browse_, "formats", std::string(listingStatement));
    if (!listed) return std::unexpected(listed.error());
    std::vector<Format> formats = foldFormats(*listed, writeSample(ctx, *browse_, *listed));
    quorvane::processLogger().debug("formats listed", {{"scope", "formats"},
                                                       {"server", name_},
                                                       {"listed", listed->size()},
                                                       {"formats", formats.size()},
                                                       {"duration_ms", millisecondsSince(started)}});
    return formats;
}

}  // namespace tallowmere
