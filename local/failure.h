// Refusals in the engine's own terms: an exception code and the text a ClickHouse server sends for it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tallowmere::local {

// Exception codes the server raises itself (the engine raises the rest).
namespace codes {
inline constexpr int badArguments = 36;
inline constexpr int syntaxError = 62;
inline constexpr int unknownSetting = 115;
inline constexpr int readonly = 164;
inline constexpr int queryIsTooLarge = 229;
inline constexpr int httpLengthRequired = 381;
inline constexpr int intoOutfileNotAllowed = 358;
inline constexpr int queryWasCancelled = 394;
inline constexpr int accessDenied = 497;
inline constexpr int authenticationFailed = 516;
}  // namespace codes

// A refusal: the exception code and the whole text, "Code: N. DB::Exception: ... (NAME)".
struct failure {
    int code = 0;
    std::string text;
};

template <class T>
using outcome = std::expected<T, failure>;

// The refusal for `code` named `name` with `message`, written as the engine writes its own.
failure refusal(int code, std::string_view name, std::string_view message);

// Reads the engine's exception text: its code, and the text without the wrappers the library adds
// around it (the same exception repeated inside itself).
failure engineFailure(std::string_view text);

// The HTTP status that answers a refusal with this code.
int httpStatus(int code);

}  // namespace tallowmere::local
