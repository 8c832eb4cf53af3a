#include "query/sql_builder.h"

#include "core/utf8.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace tallowmere {

namespace {

// The code point of the valid UTF-8 sequence of `length` bytes at the front of `text`.
char32_t codePoint(std::string_view text, size_t length) {
    static constexpr unsigned char leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(text[0]) & leadBits[length];
    for (size_t i = 1; i < length; ++i) point = point << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    return point;
}

// Characters that end a line, move the cursor, or reorder what follows on screen: the C0 and C1 controls and
// DEL, the line and paragraph separators, and the bidirectional marks, embeddings, overrides and isolates.
bool hidesText(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x061C || point == 0x200E ||
           point == 0x200F || (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

std::string escapeOf(char32_t point) {
    switch (point) {
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: return point < 0x80 ? fmt::format("\\x{:02x}", static_cast<unsigned>(point))
                                     : fmt::format("\\u{:04x}", static_cast<unsigned>(point));
    }
}

}  // namespace

std::string identifierEscaper(std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    for (char c : name) {
        if (c == '\\' || c == '`') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string quote(std::string_view name) { return "`" + identifierEscaper(name) + "`"; }

std::string literalEscaper(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        if (c == '\\' || c == '\'') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string commentEscaper(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t length = utf8Length(text, i);
        if (length == 0) {
            escaped += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        char32_t point = codePoint(text.substr(i), length);
        if (point == '\\') escaped += "\\\\";
        else if (hidesText(point)) escaped += escapeOf(point);
        else escaped.append(text.substr(i, length));
        i += length;
    }
    return escaped;
}

std::string compound(std::string_view name) {
    std::string sql;
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        sql += quote(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return sql;
        sql += '.';
        start = dot + 1;
    }
}

std::string output(size_t n) { return fmt::format("`__{}`", n); }

const std::vector<std::string>& joinKinds() {
    static const std::vector<std::string> kinds{"INNER",    "LEFT",      "RIGHT",     "FULL",     "CROSS",
                                                "LEFT ANY", "INNER ANY", "LEFT SEMI", "LEFT ANTI"};
    return kinds;
}

expected<sqlBuilder> newBuilder(std::string joinUseNulls, Spec spec) {
    sqlBuilder builder(std::move(joinUseNulls), std::move(spec));
    const Spec& view = builder.spec_;
    if (view.database.empty() || view.table.empty()) return fail("no table picked");
    if (auto registered = builder.alias(view.alias); !registered) return std::unexpected(registered.error());
    std::string from = builder.source(view.database, view.table, view.alias);
    for (const Join& joined : items(view.joins)) {
        expected<std::string> piece =
            builder.join(joined.kind, joined.database, joined.table, joined.alias, items(joined.on));
        if (!piece) return std::unexpected(wrap("join " + joined.alias, piece.error()));
        from += " " + *piece;
    }
    builder.from_ = std::move(from);
    return builder;
}

expected<void> sqlBuilder::alias(const std::string& name) {
    if (name.empty() || name.find('.') != std::string::npos) {
        return fail(fmt::format("table alias {} is empty or holds a dot", tallowmere::quoted(name)));
    }
    if (!aliases_.insert(name).second) {
        return fail(fmt::format("table alias {} names two tables", tallowmere::quoted(name)));
    }
    return {};
}

std::string sqlBuilder::source(const std::string& database, const std::string& table, const std::string& name) const {
    std::string qualified = quote(database) + "." + quote(table);
    if (!joins()) return qualified + " AS " + quote(name);
    // Each table is read with the server's own join_use_nulls, while the whole statement carries 1.
    return "(SELECT * FROM " + qualified + " SETTINGS join_use_nulls = " + joinUseNulls_ +
           ", asterisk_include_materialized_columns = 1, asterisk_include_alias_columns = 1) AS " + quote(name);
}

expected<std::string> sqlBuilder::join(const std::string& kind, const std::string& database, const std::string& table,
                                       const std::string& name, const std::vector<Pair>& on) {
    const std::vector<std::string>& kinds = joinKinds();
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
        return fail(fmt::format("no join kind {}", tallowmere::quoted(kind)));
    }
    if (auto registered = alias(name); !registered) return std::unexpected(registered.error());
    std::string text = kind + " JOIN " + source(database, table, name);
    if (kind == "CROSS") return text;
    if (on.empty()) return fail("matches on no columns");
    std::vector<std::string> equalities;
    for (const Pair& pair : on) {
        expected<std::string> left = column(pair.left);
        if (!left) return std::unexpected(left.error());
        expected<std::string> right = column(pair.right);
        if (!right) return std::unexpected(right.error());
        equalities.push_back(*left + " = " + *right);
    }
    return text + " ON " + fmt::format("{}", fmt::join(equalities, " AND "));
}

expected<std::string> sqlBuilder::column(const std::string& reference) const {
    size_t dot = reference.find('.');
    if (dot == std::string::npos || dot + 1 == reference.size()) {
        return fail(fmt::format("column {} is not alias.column", tallowmere::quoted(reference)));
    }
    std::string name = reference.substr(0, dot);
    if (!aliases_.contains(name)) {
        return fail(fmt::format("column {} names no table in the query", tallowmere::quoted(reference)));
    }
    return quote(name) + "." + compound(std::string_view(reference).substr(dot + 1));
}

expected<std::vector<std::string>> sqlBuilder::columns(const std::vector<std::string>& references) const {
    std::vector<std::string> resolved;
    resolved.reserve(references.size());
    for (const std::string& reference : references) {
        expected<std::string> sql = column(reference);
        if (!sql) return std::unexpected(sql.error());
        resolved.push_back(std::move(*sql));
    }
    return resolved;
}

std::string sqlBuilder::param(const std::string& value, const std::string& type) {
    std::string name = "p" + std::to_string(params_.size());
    params_[name] = value;
    return "{" + name + ":" + type + "}";
}

std::string sqlBuilder::inlined(const std::string& text) const {
    static constexpr std::string_view typeSuffix = ":String";
    std::string shown;
    shown.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t close = text[i] == '{' ? text.find('}', i + 1) : std::string::npos;
        if (close != std::string::npos) {
            std::string_view inside = std::string_view(text).substr(i + 1, close - i - 1);
            if (inside.ends_with(typeSuffix)) {
                auto value = params_.find(std::string(inside.substr(0, inside.size() - typeSuffix.size())));
                if (value != params_.end()) {
                    shown += "'" + literalEscaper(value->second) + "'";
                    i = close + 1;
                    continue;
                }
            }
        }
        shown += text[i++];
    }
    return shown;
}

bool sqlBuilder::grouped() const { return !items(spec_.group).empty(); }

const std::vector<std::string>& sqlBuilder::shown() const {
    return grouped() ? items(spec_.group) : items(spec_.columns);
}

std::string sqlBuilder::settings() const { return joins() ? " SETTINGS join_use_nulls = 1" : ""; }

}  // namespace tallowmere
