// Typed literals of values of any type, for dumps: the type, then its fields, elements or entries, nested.
//
// Scalars, texts, durations, points in time, optionals, pointers, pairs, maps and other ranges are rendered
// here. A record type with a static fields() that gives a tuple of {name, member pointer} is rendered field by
// field. Any other type gets a literal by defining, in its own namespace,
//     void dumpLiteral(quorvane::literalWriter& out, const T& v)
// (out.open("T"); out.field("name", v.name); ...; out.close();), which is found by argument lookup.
#pragma once

#include "quorvane/format.h"
#include "quorvane/value.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace quorvane {

// A type's C++ spelling with its namespaces, as the compiler names it.
std::string demangledName(const std::type_info& type);

// The name of a type's template, without its arguments ("std::deque" for a deque of any kind).
std::string templateName(const std::type_info& type);

namespace detail {

template <class T, template <class...> class Template>
struct isInstance : std::false_type {};
template <template <class...> class Template, class... Arguments>
struct isInstance<Template<Arguments...>, Template> : std::true_type {};

template <class T, template <class...> class Template>
inline constexpr bool instanceOf = isInstance<std::remove_cvref_t<T>, Template>::value;

template <class T>
struct isDuration : std::false_type {};
template <class Rep, class Period>
struct isDuration<std::chrono::duration<Rep, Period>> : std::true_type {};

template <class T>
struct isSystemTime : std::false_type {};
template <class Duration>
struct isSystemTime<std::chrono::time_point<std::chrono::system_clock, Duration>> : std::true_type {};

template <class T>
struct isArray : std::false_type {};
template <class T, std::size_t N>
struct isArray<std::array<T, N>> : std::true_type {};

}  // namespace detail

class literalWriter;

// A type with its own literal, through dumpLiteral(literalWriter&, const T&).
template <class T>
concept customLiteral = requires(literalWriter& out, const T& v) { dumpLiteral(out, v); };

// A record type that lists its fields: static fields() gives a tuple of {name, member pointer}.
template <class T>
concept fieldRecord = requires { std::tuple_size<std::remove_cvref_t<decltype(T::fields())>>::value; };

template <class T>
concept textLike = std::convertible_to<const T&, std::string_view>;

template <class T>
concept mapLike = std::ranges::range<const T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

template <class T>
concept smartPointer = requires(const T& p) {
    typename T::element_type;
    *p;
    static_cast<bool>(p);
};

// A readable type name: the standard scalars and containers by short names (int32, string, vector<double>,
// map<string, int64>), other types by their C++ name.
template <class T>
std::string typeName() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::same_as<U, bool>) return "bool";
    else if constexpr (std::same_as<U, char>) return "char";
    else if constexpr (std::integral<U>) return (std::is_signed_v<U> ? "int" : "uint") + std::to_string(sizeof(U) * 8);
    else if constexpr (std::same_as<U, float>) return "float";
    else if constexpr (std::same_as<U, double>) return "double";
    else if constexpr (std::same_as<U, std::string> || std::same_as<U, std::string_view>) return "string";
    else if constexpr (detail::isDuration<U>::value) return "duration";
    else if constexpr (detail::isSystemTime<U>::value) return "time";
    else if constexpr (detail::isArray<U>::value)
        return "array<" + typeName<typename U::value_type>() + ", " + std::to_string(std::tuple_size_v<U>) + ">";
    else if constexpr (detail::instanceOf<U, std::vector>) return "vector<" + typeName<typename U::value_type>() + ">";
    else if constexpr (detail::instanceOf<U, std::optional>)
        return "optional<" + typeName<typename U::value_type>() + ">";
    else if constexpr (detail::instanceOf<U, std::shared_ptr>)
        return "shared_ptr<" + typeName<typename U::element_type>() + ">";
    else if constexpr (detail::instanceOf<U, std::unique_ptr>)
        return "unique_ptr<" + typeName<typename U::element_type>() + ">";
    else if constexpr (detail::instanceOf<U, std::pair>)
        return "pair<" + typeName<typename U::first_type>() + ", " + typeName<typename U::second_type>() + ">";
    else if constexpr (mapLike<U>)
        return "map<" + typeName<typename U::key_type>() + ", " + typeName<typename U::mapped_type>() + ">";
    else if constexpr (std::ranges::range<const U> && requires { typename U::value_type; })
        return templateName(typeid(U)) + "<" + typeName<typename U::value_type>() + ">";
    else return demangledName(typeid(U));
}

// Builds typed literals. Composite literals put each member on its own line, indented by two spaces a level:
//     server{
//       name: "a",
//       ports: vector<int32>{
//         int32(8123),
//       },
//     }
class literalWriter {
public:
    // Writes the typed literal of `v`.
    template <class T>
    void put(const T& v);

    // Writes text as it is.
    void raw(std::string_view text) { out_ += text; }

    // Opens a composite literal: the type name and "{".
    void open(std::string_view name);

    // One member of the open literal: a named field, an element, or a key with its value.
    template <class T>
    void field(std::string_view name, const T& v) {
        member();
        out_ += name;
        out_ += ": ";
        put(v);
        out_ += ',';
    }
    template <class T>
    void element(const T& v) {
        member();
        put(v);
        out_ += ',';
    }
    template <class K, class V>
    void entry(const K& key, const V& v) {
        member();
        put(key);
        out_ += ": ";
        put(v);
        out_ += ',';
    }

    // Closes the open literal with "}", on a line of its own when it has members.
    void close();

    // What was written so far, taken out of the writer.
    std::string take() { return std::move(out_); }

private:
    void member();
    void putValue(const value& v);
    void putChar(char c);
    void putQuoted(std::string_view text) { appendQuoted(out_, text); }

    std::string out_;
    std::vector<bool> filled_;  // per open literal: whether it has a member yet
};

template <class T>
void literalWriter::put(const T& v) {
    if constexpr (customLiteral<T>) {
        dumpLiteral(*this, v);
    } else if constexpr (std::same_as<T, value>) {
        putValue(v);
    } else if constexpr (std::same_as<T, bool>) {
        out_ += v ? "true" : "false";
    } else if constexpr (std::same_as<T, char>) {
        putChar(v);
    } else if constexpr (std::integral<T>) {
        using widest = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
        out_ += fmt::format("{}({})", typeName<T>(), static_cast<widest>(v));
    } else if constexpr (std::floating_point<T>) {
        out_ += fmt::format("{}({})", typeName<T>(), formatFloat(static_cast<double>(v)));
    } else if constexpr (std::is_enum_v<T>) {
        auto number = static_cast<std::int64_t>(static_cast<std::underlying_type_t<T>>(v));
        out_ += fmt::format("{}({})", typeName<T>(), number);
    } else if constexpr (textLike<T>) {
        putQuoted(std::string_view(v));
    } else if constexpr (detail::isDuration<T>::value) {
        out_ += "duration(" + formatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(v)) + ")";
    } else if constexpr (detail::isSystemTime<T>::value) {
        auto when = std::chrono::time_point_cast<std::chrono::system_clock::duration>(v);
        out_ += "time(" + formatTime(when, 9, true) + ")";
    } else if constexpr (std::same_as<T, failure>) {
        out_ += "failure(";
        putQuoted(v.text);
        out_ += ')';
    } else if constexpr (failureLike<T>) {
        out_ += typeName<T>() + "(";
        putQuoted(std::string_view(v.text()));
        out_ += ')';
    } else if constexpr (detail::instanceOf<T, std::optional>) {
        if (v) put(*v);
        else out_ += "nullopt";
    } else if constexpr (smartPointer<T>) {
        if (!v) {
            out_ += "nullptr";
            return;
        }
        out_ += '&';
        put(*v);
    } else if constexpr (std::is_pointer_v<T>) {
        out_ += fmt::format("({}*){}", typeName<std::remove_pointer_t<T>>(), fmt::ptr(v));
    } else if constexpr (detail::instanceOf<T, std::pair>) {
        open(typeName<T>());
        element(v.first);
        element(v.second);
        close();
    } else if constexpr (mapLike<T>) {
        open(typeName<T>());
        for (const auto& [key, mapped] : v) entry(key, mapped);
        close();
    } else if constexpr (std::ranges::range<const T>) {
        open(typeName<T>());
        for (const auto& each : v) element(each);
        close();
    } else if constexpr (fieldRecord<T>) {
        open(typeName<T>());
        std::apply([&](const auto&... fields) { (field(fields.name, v.*(fields.member)), ...); }, T::fields());
        close();
    } else if constexpr (fmt::is_formattable<T>::value) {
        out_ += fmt::format("{}({})", typeName<T>(), v);
    } else {
        // Nothing says how to look inside: name the type at least.
        out_ += typeName<T>() + "{...}";
    }
}

// Holds a copy of a value of any type and renders its typed literal.
template <class T>
class heldObject final : public object {
public:
    explicit heldObject(T held) : held_(std::move(held)) {}
    const std::type_info& type() const override { return typeid(T); }
    void render(literalWriter& out) const override { out.put(held_); }

protected:
    const void* address() const override { return &held_; }

private:
    T held_;
};

// A value of kind any that holds a copy of `v` (moved from when given a temporary); character pointers are
// held as texts, so that they cannot dangle.
template <class T>
value anyValue(T&& v) {
    using decayed = std::decay_t<T>;
    using held = std::conditional_t<std::is_convertible_v<decayed, const char*>, std::string, decayed>;
    return value::any(std::make_shared<const heldObject<held>>(held(std::forward<T>(v))));
}

// An attribute holding an object of any type.
template <class T>
attr any(std::string key, T&& v) {
    return attr{std::move(key), anyValue(std::forward<T>(v))};
}

}  // namespace quorvane
