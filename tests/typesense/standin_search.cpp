// The stand-in's documents search: q over query_by, filter_by, sort_by, paging and facets.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "json/writer.h"
#include "typesense/standin.h"

namespace tallowmere::standin {

namespace {

using parameters = std::map<std::string, std::string>;

// Wraps a refusal as the server's error body {"message":"..."} with the text escaped by the
// writer; the tests compare these bodies byte for byte, so a message's wording matters.
answer refused(int status, std::string_view text) {
    json::writer out;
    out.raw("{\"message\":");
    out.text(text);
    out.raw("}");
    return {status, out.take()};
}

// Cuts at every separator and trims spaces, but not other whitespace, from each part; empty parts
// are kept, so "id, title," gives "id", "title" and "".
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        size_t next = text.find(separator, at);
        std::string part(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        while (!part.empty() && part.back() == ' ') part.pop_back();
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        parts.push_back(part);
        if (next == std::string_view::npos) return parts;
        at = next + 1;
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Words are lowercased runs of ASCII letters, digits and bytes at or above 0x80, so a UTF-8 letter
// such as the ø of Tromsø stays inside its word; "Salt, Wind && Rain" gives salt, wind and rain.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> found;
    std::string word;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            found.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) found.push_back(std::move(word));
    return found;
}

// The texts of a field's value: the text itself, or the items of a list of texts.
std::vector<std::string> textsOf(const value* have) {
    std::vector<std::string> texts;
    if (have == nullptr) return texts;
    if (have->is == value::kind::list) {
        for (const value& item : have->items) {
            // Numbers keep their written text and booleans read true or false; nested lists,
            // objects and nulls give no text.
            if (item.is == value::kind::text || item.is == value::kind::number) texts.push_back(item.text);
            if (item.is == value::kind::boolean) texts.push_back(item.boolean ? "true" : "false");
        }
    } else if (have->is == value::kind::text || have->is == value::kind::number) {
        texts.push_back(have->text);
    } else if (have->is == value::kind::boolean) {
        texts.push_back(have->boolean ? "true" : "false");
    }
    return texts;
}

// Every word of q begins some word of the searched fields.
bool found(const std::vector<std::string>& wanted, const std::vector<std::string>& fields, const document& one) {
    // All searched fields feed one pool of words, so the query's words may be met in different
    // fields, each only as a prefix: "light" is met by a word such as "lighthouse".
    std::vector<std::string> present;
    for (const std::string& field : fields) {
        for (const std::string& text : textsOf(one.field(field))) {
            for (std::string& word : wordsOf(text)) present.push_back(std::move(word));
        }
    }
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& word) {
        return std::any_of(present.begin(), present.end(), [&](const std::string& have) { return have.starts_with(word); });
    });
}

// An absent parameter gives the fallback; an empty value, a sign, trailing text such as "10x", a
// value past int64 or a negative number gives nullopt.
std::optional<std::int64_t> whole(const parameters& given, const std::string& name, std::int64_t fallback) {
    auto found = given.find(name);
    if (found == given.end()) return fallback;
    std::int64_t number = 0;
    auto [end, code] = std::from_chars(found->second.data(), found->second.data() + found->second.size(), number);
    if (code != std::errc() || end != found->second.data() + found->second.size() || number < 0) return std::nullopt;
    return number;
}

struct sortKey {
    std::string field;
    bool descending = false;
};

// -1, 0 or 1 for two values of one field; missing values sort last.
int compareValues(const value* a, const value* b) {
    // Both missing compare equal; a missing a is greater, so it goes after a present b in
    // ascending order.
    if (a == nullptr || b == nullptr) return a == b ? 0 : a == nullptr ? 1 : -1;
    if (a->is == value::kind::number && b->is == value::kind::number) {
        // Whole numbers compare as integers, so 9007199254740993 sorts above 9007199254740992
        // although both round to the same double.
        if (a->whole && b->whole) return *a->whole < *b->whole ? -1 : *a->whole > *b->whole ? 1 : 0;
        return a->number < b->number ? -1 : a->number > b->number ? 1 : 0;
    }
    // Any other pair, even a number against a text, compares by text byte by byte, so "10" comes
    // before "9".
    return a->text < b->text ? -1 : a->text > b->text ? 1 : 0;
}

// An absent or empty sort_by gives no keys, and the hits keep collection order. Each part needs a
// sortable or numeric field that is not an array, and an order of asc or desc in any case; a part
// without a colon has an empty order and is refused.
std::expected<std::vector<sortKey>, answer> sortKeys(const collection& in, const parameters& given) {
    std::vector<sortKey> keys;
    auto found = given.find("sort_by");
    if (found == given.end() || found->second.empty()) return keys;
    for (const std::string& part : split(found->second, ',')) {
        size_t colon = part.rfind(':');
        std::string field = part.substr(0, colon);
        std::string order = colon == std::string::npos ? "" : lower(part.substr(colon + 1));
        const schemaField* described = in.fieldNamed(field);
        if (described == nullptr || !(described->sort || numeric(described->type)) || described->type.ends_with("[]")) {
            return std::unexpected(refused(404, "Could not find a field named `" + field + "` in the schema for sorting."));
        }
        if (order != "asc" && order != "desc") {
            return std::unexpected(refused(400, "Order for field` " + field + "` should be either ASC or DESC."));
        }
        keys.push_back({field, order == "desc"});
    }
    // This is checked only after every part has passed, so in a list of four keys a bad key
    // reports its own fault instead.
    if (keys.size() > 3) return std::unexpected(refused(400, "Only upto 3 sort_by fields can be specified."));
    return keys;
}

struct facetCount {
    std::string value;
    std::uint64_t count = 0;
};

// Counts over all hits, not just the returned page, and each item of a list counts on its own, so
// a book with two authors counts for both. A facet_query "field:prefix" applies only to its own
// field and keeps a value only if one of its words begins with the lowercased prefix.
void writeFacet(json::writer& out, const collection& in, const schemaField& field, const std::vector<const document*>& hits,
                const parameters& given, std::int64_t most) {
    std::map<std::string, std::uint64_t> counts;
    std::map<std::string, double> numbers;
    std::string prefix;
    if (auto query = given.find("facet_query"); query != given.end()) {
        size_t colon = query->second.find(':');
        if (colon != std::string::npos && query->second.substr(0, colon) == field.name) prefix = lower(query->second.substr(colon + 1));
    }
    for (const document* one : hits) {
        const value* have = one->field(field.name);
        std::vector<const value*> scalars;
        if (have != nullptr && have->is == value::kind::list) {
            for (const value& item : have->items) scalars.push_back(&item);
        } else if (have != nullptr && have->is != value::kind::null) {
            scalars.push_back(have);
        }
        for (const value* scalar : scalars) {
            std::string text = textsOf(scalar).empty() ? std::string() : textsOf(scalar).front();
            if (!prefix.empty()) {
                std::vector<std::string> words = wordsOf(text);
                if (std::none_of(words.begin(), words.end(), [&](const std::string& w) { return w.starts_with(prefix); })) continue;
            }
            ++counts[text];
            numbers[text] = scalar->number;
        }
    }
    std::vector<facetCount> ordered;
    for (const auto& [text, count] : counts) ordered.push_back({text, count});
    // The sort is stable, so equal counts stay in the map's ascending text order: "Ada Stone"
    // comes before "Ben Marsh" when both count 2.
    std::stable_sort(ordered.begin(), ordered.end(), [](const facetCount& a, const facetCount& b) { return a.count > b.count; });
    if (static_cast<std::int64_t>(ordered.size()) > most) ordered.resize(static_cast<size_t>(most));
    out.raw("{\"counts\":[");
    for (size_t i = 0; i < ordered.size(); ++i) {
        if (i > 0) out.separate();
        out.raw(fmt::format("{{\"count\":{},\"highlighted\":", ordered[i].count));
        out.text(ordered[i].value);
        out.raw(",\"value\":");
        out.text(ordered[i].value);
        out.close('}');
    }
    out.raw("],\"field_name\":");
    out.text(field.name);
    out.raw(",\"sampled\":false,\"stats\":{");
    // The stats cover every counted value, not only those the cut kept: for 2001 counted twice and
    // 2010 once, sum is 6012, avg 2004, min 2001 and max 2010. many is never zero here, since each
    // entry counts at least once.
    if (numeric(field.type) && !numbers.empty()) {
        double low = numbers.begin()->second, high = low, sum = 0;
        std::uint64_t many = 0;
        for (const auto& [text, count] : counts) {
            low = std::min(low, numbers[text]);
            high = std::max(high, numbers[text]);
            sum += numbers[text] * static_cast<double>(count);
            many += count;
        }
        out.raw("\"avg\":");
        out.number(sum / static_cast<double>(many));
        out.raw(",\"max\":");
        out.number(high);
        out.raw(",\"min\":");
        out.number(low);
        out.raw(",\"sum\":");
        out.number(sum);
        out.separate();
    }
    // In fmt, "}}}}" prints two braces, closing stats and then the facet; total_values counts the
    // distinct values before the cut.
    out.raw(fmt::format("\"total_values\":{}}}}}", counts.size()));
    (void)in;
}

}  // namespace

// Every parameter is checked before any document is read, in the order q, query_by, filter_by,
// sort_by, paging, facet_by, max_facet_values, so the refusal returned is the one for the first
// fault.
answer search(const collection& in, const parameters& given) {
    auto q = given.find("q");
    if (q == given.end()) return refused(400, "Parameter `q` is required.");
    std::vector<std::string> searched;
    if (auto queryBy = given.find("query_by"); queryBy != given.end()) searched = split(queryBy->second, ',');
    // A q of "*" browses every document and needs no query_by.
    if (q->second != "*" && searched.empty()) return refused(400, "No search fields specified for the query.");
    for (const std::string& field : searched) {
        const schemaField* described = in.fieldNamed(field);
        if (described == nullptr) return refused(404, "Could not find a field named `" + field + "` in the schema.");
        if (baseOf(described->type) != "string") {
            return refused(400, "Field `" + field + "` should be a string or a string array.");
        }
    }
    std::optional<filterNode> filter;
    if (auto filterBy = given.find("filter_by"); filterBy != given.end() && !filterBy->second.empty()) {
        auto parsed = parseFilter(filterBy->second, in);
        // The parser's refusal keeps its own status, such as 404 for an unknown field.
        if (!parsed) return refused(parsed.error().status, parsed.error().message);
        filter = std::move(*parsed);
    }
    auto keys = sortKeys(in, given);
    if (!keys) return keys.error();
    auto perPage = whole(given, "per_page", 10);
    auto page = whole(given, "page", 1);
    if (!perPage || !page) return refused(400, "Parameters `page` and `per_page` must be unsigned integers.");
    // A per_page of 0 is allowed: found is still written, with no hits.
    if (*perPage > 250) return refused(422, "Only upto 250 hits can be fetched per page.");
    // A page of 0 is read as page 1.
    if (*page == 0) *page = 1;
    const schemaField* faceted = nullptr;
    if (auto facetBy = given.find("facet_by"); facetBy != given.end()) {
        // The whole facet_by value is looked up as one field name, so a comma list is refused.
        faceted = in.fieldNamed(facetBy->second);
        if (faceted == nullptr || !faceted->facet) {
            return refused(404, "Could not find a facet field named `" + facetBy->second + "` in the schema.");
        }
    }
    auto most = whole(given, "max_facet_values", 10);
    if (!most) return refused(400, "Parameter `max_facet_values` must be an unsigned integer.");

    // A q made only of punctuation also gives no words, and then every document passes the text
    // test.
    std::vector<std::string> wanted = q->second == "*" ? std::vector<std::string>{} : wordsOf(q->second);
    std::vector<const document*> hits;
    for (const document& one : in.documents) {
        if (filter && !matches(*filter, in, one)) continue;
        if (!wanted.empty() && !found(wanted, searched, one)) continue;
        hits.push_back(&one);
    }
    // Hits that tie on every key keep collection order, and so do all hits when there are no keys.
    std::stable_sort(hits.begin(), hits.end(), [&](const document* a, const document* b) {
        for (const sortKey& key : *keys) {
            int order = compareValues(a->field(key.field), b->field(key.field));
            if (order != 0) return key.descending ? order > 0 : order < 0;
        }
        return false;
    });

    json::writer out;
    out.raw("{\"facet_counts\":[");
    if (faceted != nullptr) writeFacet(out, in, *faceted, hits, given, *most);
    out.raw(fmt::format("],\"found\":{},\"hits\":[", hits.size()));
    // Page 2 with per_page 1 starts at hit 1; page 3 with per_page 250 starts at 500 and, in the
    // 600-document collection, ends at 599. A page past the end has no hits, while found still
    // counts them all.
    size_t first = static_cast<size_t>((*page - 1) * *perPage);
    for (size_t i = first; i < hits.size() && i < first + static_cast<size_t>(*perPage); ++i) {
        if (i > first) out.separate();
        out.raw("{\"document\":");
        out.raw(hits[i]->raw);
        // The highlight and text-match members are fixed, the same for every hit.
        out.raw(",\"highlight\":{},\"highlights\":[],\"text_match\":100,\"text_match_info\":{\"best_field_score\":\"0\","
                "\"best_field_weight\":0,\"fields_matched\":0,\"score\":\"100\",\"tokens_matched\":0}}");
    }
    // out_of is the collection's size, while found counts only the matching documents.
    out.raw(fmt::format("],\"out_of\":{},\"page\":{},\"request_params\":{{\"collection_name\":", in.documents.size(), *page));
    out.text(in.name);
    out.raw(fmt::format(",\"per_page\":{},\"q\":", *perPage));
    out.text(q->second);
    out.raw("},\"search_cutoff\":false,\"search_time_ms\":0}");
    return {200, out.take()};
}

}  // namespace tallowmere::standin
