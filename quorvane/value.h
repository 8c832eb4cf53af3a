// Typed attribute values and the attributes of log records.
#pragma once

#include "quorvane/failure.h"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace quorvane {

class literalWriter;
struct attr;

// Which of its kinds a value holds.
enum class valueKind { text, int64, uint64, float64, boolean, duration, time, failure, group, any };

// A value of any type, held for dumping and rendered as a typed literal only when a record is written.
class object {
public:
    virtual ~object() = default;

    // The held value's type.
    virtual const std::type_info& type() const = 0;

    // Writes the held value's typed literal.
    virtual void render(literalWriter& out) const = 0;

    // The held value's typed literal as a text.
    std::string text() const;

    // The held value when it is a T, else null.
    template <class T>
    const T* get() const {
        return type() == typeid(T) ? static_cast<const T*>(address()) : nullptr;
    }

protected:
    virtual const void* address() const = 0;
};

template <class T>
concept characterType = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
                        std::same_as<T, char16_t> || std::same_as<T, char32_t>;

// A failure of another library or of the program: anything with a text() (it is logged as a failure).
template <class E>
concept failureLike = !std::same_as<E, failure> && requires(const E& e) {
    { e.text() } -> std::convertible_to<std::string_view>;
};

// One attribute value: a text, a number, a truth value, a duration, a point in time, a failure, a group of
// attributes, or an object of any type.
class value {
public:
    using timePoint = std::chrono::system_clock::time_point;

    // The empty text.
    value() = default;

    value(const char* text) : data_(std::string(text ? text : "")) {}
    value(std::string text) : data_(std::move(text)) {}
    value(std::string_view text) : data_(std::string(text)) {}
    value(char one) : data_(std::string(1, one)) {}
    value(bool truth) : data_(truth) {}

    template <std::signed_integral T>
        requires(!characterType<T>)
    value(T number) : data_(static_cast<std::int64_t>(number)) {}

    template <std::unsigned_integral T>
        requires(!characterType<T> && !std::same_as<T, bool>)
    value(T number) : data_(static_cast<std::uint64_t>(number)) {}

    template <std::floating_point T>
    value(T number) : data_(static_cast<double>(number)) {}

    template <class Rep, class Period>
    value(std::chrono::duration<Rep, Period> length)
        : data_(std::chrono::duration_cast<std::chrono::nanoseconds>(length)) {}

    template <class Duration>
    value(std::chrono::time_point<std::chrono::system_clock, Duration> when)
        : data_(std::chrono::time_point_cast<timePoint::duration>(when)) {}

    value(failure cause) : data_(std::move(cause)) {}

    template <failureLike E>
    value(const E& cause) : data_(failure{std::string(cause.text())}) {}

    // A pointer would otherwise turn silently into a truth value.
    template <class T>
        requires(!characterType<std::remove_cv_t<T>>)
    value(T*) = delete;

    // A group of attributes, written as group.key for each member.
    static value group(std::vector<attr> members);

    // An object of any type (see anyValue in literal.h for the usual way to make one).
    static value any(std::shared_ptr<const object> held);

    valueKind kind() const { return static_cast<valueKind>(data_.index()); }

    // The held value; each is valid only for its own kind.
    const std::string& asText() const { return std::get<std::string>(data_); }
    std::int64_t asInt64() const { return std::get<std::int64_t>(data_); }
    std::uint64_t asUint64() const { return std::get<std::uint64_t>(data_); }
    double asFloat64() const { return std::get<double>(data_); }
    bool asBool() const { return std::get<bool>(data_); }
    std::chrono::nanoseconds asDuration() const { return std::get<std::chrono::nanoseconds>(data_); }
    timePoint asTime() const { return std::get<timePoint>(data_); }
    const failure& asFailure() const { return std::get<failure>(data_); }
    const std::vector<attr>& asGroup() const;
    const object& asAny() const { return *std::get<std::shared_ptr<const object>>(data_); }

private:
    // In the order of valueKind.
    std::variant<std::string, std::int64_t, std::uint64_t, double, bool, std::chrono::nanoseconds, timePoint,
                 failure, std::shared_ptr<const std::vector<attr>>, std::shared_ptr<const object>>
        data_;
};

// A key and its value.
struct attr {
    std::string key;
    value val;
};

// An attribute holding a group: its members are written as key.member.
attr group(std::string key, std::vector<attr> members);

}  // namespace quorvane
