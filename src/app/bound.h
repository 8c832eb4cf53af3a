// The bound methods of `App`, callable by name with one JSON text per parameter.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "json/binding.h"

namespace tallowmere {

class App;

// One bound method: its name, its parameters' names and how to run it from JSON arguments.
struct boundMethod {
    std::string_view name;
    std::vector<std::string_view> params;
    // Reads each argument into its parameter's type, runs the method and answers its result as JSON
    // ("null" for a method without one). An argument that cannot be read is refused before the method runs.
    std::function<expected<std::string>(App&, std::span<const std::string_view>)> run;
};

namespace detail {

// The failure of a call with `given` arguments to a method taking `takes`, named `params`.
error wrongCount(std::string_view method, size_t takes, const std::vector<std::string_view>& params, size_t given);

// Reads every argument into its slot of `values`; the first that cannot be read ends it.
template <class Tuple, size_t... I>
expected<void> readArguments(Tuple& values, std::span<const std::string_view> args, std::string_view method,
                             const std::vector<std::string_view>& params, std::index_sequence<I...>) {
    expected<void> result;
    [[maybe_unused]] auto one = [&](auto& slot, size_t index) {
        if (!result) return;
        using T = std::remove_cvref_t<decltype(slot)>;
        auto read = json::fromJson<T>(args[index]);
        if (read) {
            slot = std::move(*read);
            return;
        }
        result = fail(fmt::format("{}: argument {} ({}): {}", method, index + 1, params[index], read.error().text()));
    };
    (one(std::get<I>(values), I), ...);
    return result;
}

}  // namespace detail

// A bound method that runs `call(app, Args...)`: the count and every argument are checked before it runs.
// The application's methods are bound this way, and so are the methods only test builds offer.
template <class R, class... Args, class Call>
boundMethod bindCall(std::string_view name, Call call, std::vector<std::string_view> params) {
    auto run = [name, call, params](App& app, std::span<const std::string_view> args) -> expected<std::string> {
        if (args.size() != sizeof...(Args)) {
            return std::unexpected(detail::wrongCount(name, sizeof...(Args), params, args.size()));
        }
        std::tuple<std::remove_cvref_t<Args>...> values;
        auto read = detail::readArguments(values, args, name, params, std::index_sequence_for<Args...>{});
        if (!read) return std::unexpected(read.error());
        expected<R> result = std::apply([&](auto&... value) { return call(app, value...); }, values);
        if (!result) return std::unexpected(result.error());
        if constexpr (std::is_void_v<R>) return std::string("null");
        else return json::toJson(*result);
    };
    return boundMethod{name, std::move(params), std::move(run)};
}

// Every bound method, in the order the application object declares them.
const std::vector<boundMethod>& boundMethods();

// The bound method named `name`, or none.
const boundMethod* findBound(std::string_view name);

// Runs the bound method `name`. An unknown name (the failure lists the methods), a wrong number of
// arguments or an unreadable argument (the failure names the method and the parameter) is refused
// before anything runs.
expected<std::string> callBound(App& app, std::string_view name, std::span<const std::string_view> args);

}  // namespace tallowmere
