// The one JSON binding of every record: reading (page to backend) and writing (backend to page).
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <simdjson.h>

#include "core/error.h"
#include "json/writer.h"

namespace tallowmere::json {

template <class T>
concept record = requires { T::fields(); };

template <class T>
concept hasComputed = requires { T::computed(); };

// A value kept as its JSON text instead of being decoded (in the reader's compact form); written back as is.
struct rawJson {
    std::string text;
    bool operator==(const rawJson&) const = default;
};

// ---- writing ----

void write(writer& out, const std::string& value);
inline void write(writer& out, bool value) { out.boolean(value); }
inline void write(writer& out, std::uint64_t value) { out.number(value); }
inline void write(writer& out, std::int64_t value) { out.number(value); }
inline void write(writer& out, std::uint32_t value) { out.number(value); }
inline void write(writer& out, double value) { out.number(value); }
inline void write(writer& out, const rawJson& value) { out.raw(value.text.empty() ? std::string_view("null") : value.text); }

template <class T>
void write(writer& out, const std::optional<T>& value);
template <class T>
void write(writer& out, const std::vector<T>& values);
template <class V>
void write(writer& out, const std::map<std::string, V>& entries);
template <record T>
void write(writer& out, const T& value);

inline void write(writer& out, const std::string& value) { out.text(value); }

template <class T>
void write(writer& out, const std::optional<T>& value) {
    if (value) write(out, *value);
    else out.null();
}

template <class T>
void write(writer& out, const std::vector<T>& values) {
    out.open('[');
    bool first = true;
    for (const T& value : values) {
        if (!first) out.separate();
        first = false;
        write(out, value);
    }
    out.close(']');
}

template <class V>
void write(writer& out, const std::map<std::string, V>& entries) {
    out.open('{');
    bool first = true;
    for (const auto& [name, value] : entries) {
        if (!first) out.separate();
        first = false;
        out.key(name);
        write(out, value);
    }
    out.close('}');
}

template <record T>
void write(writer& out, const T& value) {
    out.open('{');
    bool first = true;
    std::apply(
        [&](const auto&... fields) {
            auto one = [&](const auto& field) {
                if (!first) out.separate();
                first = false;
                out.key(field.name);
                write(out, value.*(field.member));
            };
            (one(fields), ...);
        },
        T::fields());
    out.close('}');
}

// The JSON text of `value`.
template <class T>
std::string toJson(const T& value) {
    writer out;
    write(out, value);
    return out.take();
}

// ---- reading ----

using element = simdjson::dom::element;

// What a JSON value is, in words, for failure texts.
std::string_view kindOf(element value);

// Whether two member names are equal without regard to ASCII case.
bool sameName(std::string_view a, std::string_view b);

// The failure "{path}: expected {what}, found {kind}" (or without the path at the top).
error mismatch(const std::string& path, std::string_view what, element found);

expected<void> read(element value, std::string& into, const std::string& path);
expected<void> read(element value, bool& into, const std::string& path);
expected<void> read(element value, std::uint64_t& into, const std::string& path);
expected<void> read(element value, std::int64_t& into, const std::string& path);
expected<void> read(element value, std::uint32_t& into, const std::string& path);
expected<void> read(element value, double& into, const std::string& path);
expected<void> read(element value, rawJson& into, const std::string& path);

template <class T>
expected<void> read(element value, std::optional<T>& into, const std::string& path);
template <class T>
expected<void> read(element value, std::vector<T>& into, const std::string& path);
template <class V>
expected<void> read(element value, std::map<std::string, V>& into, const std::string& path);
template <record T>
expected<void> read(element value, T& into, const std::string& path);

template <class T>
expected<void> read(element value, std::optional<T>& into, const std::string& path) {
    if (value.is_null()) {
        into.reset();
        return {};
    }
    T made{};
    auto result = read(value, made, path);
    if (!result) return result;
    into = std::move(made);
    return {};
}

inline std::string joinPath(const std::string& path, std::string_view member) {
    return path.empty() ? std::string(member) : path + "." + std::string(member);
}

template <class T>
expected<void> read(element value, std::vector<T>& into, const std::string& path) {
    into.clear();
    if (value.is_null()) return {};
    simdjson::dom::array array;
    if (value.get_array().get(array)) return std::unexpected(mismatch(path, "a list", value));
    into.reserve(array.size());
    size_t index = 0;
    for (element item : array) {
        T made{};
        auto result = read(item, made, path + "[" + std::to_string(index++) + "]");
        if (!result) return result;
        into.push_back(std::move(made));
    }
    return {};
}

template <class V>
expected<void> read(element value, std::map<std::string, V>& into, const std::string& path) {
    into.clear();
    if (value.is_null()) return {};
    simdjson::dom::object object;
    if (value.get_object().get(object)) return std::unexpected(mismatch(path, "an object", value));
    for (auto [name, item] : object) {
        V made{};
        auto result = read(item, made, joinPath(path, name));
        if (!result) return result;
        into.insert_or_assign(std::string(name), std::move(made));
    }
    return {};
}

// Reads one member into the field whose name matches it exactly, else into the first field whose name
// matches it without regard to case; a member no field takes is ignored.
template <record T>
expected<void> readMember(std::string_view name, element item, T& into, const std::string& path) {
    constexpr auto fields = T::fields();
    int exact = -1;
    int folded = -1;
    int index = 0;
    std::apply(
        [&](const auto&... field) {
            auto look = [&](const auto& one) {
                if (exact < 0 && name == one.name) exact = index;
                if (folded < 0 && sameName(name, one.name)) folded = index;
                ++index;
            };
            (look(field), ...);
        },
        fields);
    int chosen = exact >= 0 ? exact : folded;
    if (chosen < 0) return {};
    expected<void> result;
    index = 0;
    std::apply(
        [&](const auto&... field) {
            auto assign = [&](const auto& one) {
                if (index++ != chosen) return;
                using member = std::remove_cvref_t<decltype(into.*(one.member))>;
                member made{};
                result = read(item, made, joinPath(path, one.name));
                if (result) into.*(one.member) = std::move(made);
            };
            (assign(field), ...);
        },
        fields);
    return result;
}

template <record T>
expected<void> read(element value, T& into, const std::string& path) {
    if (value.is_null()) return {};
    simdjson::dom::object object;
    if (value.get_object().get(object)) return std::unexpected(mismatch(path, "an object", value));
    for (auto [name, item] : object) {
        auto result = readMember(name, item, into, path);
        if (!result) return result;
    }
    if constexpr (hasComputed<T>) {
        std::apply([&](auto... member) { ((into.*member = {}), ...); }, T::computed());
    }
    return {};
}

// Parses `text` (any bytes) as one JSON value; the failure names what went wrong.
expected<element> parse(simdjson::dom::parser& parser, std::string_view text);

// Reads the JSON `text` into a T by the record rules.
template <class T>
expected<T> fromJson(std::string_view text) {
    thread_local simdjson::dom::parser parser;
    auto parsed = parse(parser, text);
    if (!parsed) return std::unexpected(parsed.error());
    T value{};
    auto result = read(*parsed, value, "");
    if (!result) return std::unexpected(result.error());
    return value;
}

}  // namespace tallowmere::json
