#include "clickhouse/chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace tallowmere {

namespace {

constexpr std::string_view otherSplit = "other";

// Adds one computed row's values to its bucket.
void add(gathered& all, const chartRow& row, std::size_t position) {
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        if (!row.values[i].value) continue;
        double value = *row.values[i].value;
        seriesKey key{.measure = i, .split = row.split};
        all.cells[key][position] += value;
        all.totals[key] += value;
        all.bucketTotals[position] += value;
    }
}

}  // namespace

std::size_t seriesKeyHash::operator()(const seriesKey& key) const {
    return std::hash<std::string>{}(key.split) * 31 + key.measure;
}

expected<gathered> gather(const std::vector<chartRow>& rows, const axis& chosen) {
    gathered all;
    for (const chartRow& row : rows) {
        expected<std::string> label = chosen.label(row.x.text);
        if (!label) return std::unexpected(wrap("reading bucket " + row.x.text, label.error()));
        auto [found, added] = all.positions.try_emplace(*label, all.labels.size());
        if (added) {
            all.labels.push_back(std::move(*label));
            all.bucketTotals.push_back(0);
        }
        // A row the server added to fill a gap only makes sure its label exists.
        if (row.real != 0) add(all, row, found->second);
    }
    return all;
}

expected<Plot> assemble(const std::vector<chartRow>& rows, const std::vector<std::string>& labels, bool split,
                        Plot plot, const axis& chosen) {
    expected<gathered> all = gather(rows, chosen);
    if (!all) return std::unexpected(all.error());
    std::vector<std::size_t> order(all->labels.size());
    std::iota(order.begin(), order.end(), 0);
    if (chosen.kind == "category") {
        // Categories with equal totals keep the statement's ascending text order.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return all->bucketTotals[a] > all->bucketTotals[b]; });
    }
    std::vector<std::string> shown;
    shown.reserve(order.size());
    for (std::size_t position : order) shown.push_back(all->labels[position]);
    std::vector<Series> series;
    for (const seriesKey& key : seriesOrder(all->totals)) {
        const auto& cells = all->cells.at(key);
        std::vector<double> values;
        values.reserve(order.size());
        for (std::size_t position : order) {
            auto cell = cells.find(position);
            values.push_back(cell == cells.end() ? 0 : cell->second);
        }
        series.push_back(Series{.name = seriesName(key, labels, split), .values = std::move(values)});
    }
    plot.labels = std::move(shown);
    plot.series = std::move(series);
    return plot;
}

std::vector<seriesKey> seriesOrder(const std::unordered_map<seriesKey, double, seriesKeyHash>& totals) {
    std::vector<std::pair<seriesKey, double>> keyed(totals.begin(), totals.end());
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        bool aOther = a.first.split == otherSplit;
        bool bOther = b.first.split == otherSplit;
        if (aOther != bOther) return bOther;
        if (a.second != b.second) return a.second > b.second;
        if (a.first.measure != b.first.measure) return a.first.measure < b.first.measure;
        return a.first.split < b.first.split;
    });
    std::vector<seriesKey> keys;
    keys.reserve(keyed.size());
    for (auto& [key, total] : keyed) keys.push_back(std::move(key));
    return keys;
}

std::string seriesName(const seriesKey& key, const std::vector<std::string>& labels, bool split) {
    const std::string& label = key.measure < labels.size() ? labels[key.measure] : "";
    if (!split) return label;
    if (labels.size() > 1) return label + " " + key.split;
    return key.split;
}

}  // namespace tallowmere
