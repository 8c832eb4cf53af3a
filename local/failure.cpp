#include "failure.h"

#include <charconv>

namespace tallowmere::local {

namespace {

constexpr std::string_view exceptionMark = ". DB::Exception: ";

// The length of a leading "Code: N. DB::Exception: " and its code, or 0 when the text does not start so.
size_t codePrefix(std::string_view text, int& code) {
    if (!text.starts_with("Code: ")) {
        return 0;
    }
    const char* digits = text.data() + 6;
    auto [end, result] = std::from_chars(digits, text.data() + text.size(), code);
    if (result != std::errc() || end == digits) {
        return 0;
    }
    std::string_view rest(end, text.data() + text.size() - end);
    if (!rest.starts_with(exceptionMark)) {
        return 0;
    }
    return static_cast<size_t>(end - text.data()) + exceptionMark.size();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

// The name in the final "(NAME)" of an exception text, or empty.
std::string_view finalName(std::string_view text) {
    if (!text.ends_with(')')) {
        return {};
    }
    size_t open = text.rfind('(');
    if (open == std::string_view::npos) {
        return {};
    }
    return text.substr(open + 1, text.size() - open - 2);
}

}  // namespace

failure refusal(int code, std::string_view name, std::string_view message) {
    std::string text = "Code: " + std::to_string(code) + std::string(exceptionMark);
    text += message;
    text += " (";
    text += name;
    text += ")";
    return {code, std::move(text)};
}

failure engineFailure(std::string_view text) {
    text = trimmed(text);
    int code = 0;
    size_t prefix = codePrefix(text, code);
    if (prefix == 0) {
        // Not an exception text (a failure of the library itself): keep it whole.
        return {1002, "Code: 1002. DB::Exception: " + std::string(text) + ". (UNKNOWN_EXCEPTION)"};
    }
    std::string_view message = text.substr(prefix);
    int innerCode = 0;
    bool nested = false;
    while (size_t inner = codePrefix(message, innerCode)) {
        message.remove_prefix(inner);
        nested = true;
    }
    if (nested) {
        // The wrappers repeat the inner text's ". (NAME) (version ...)" ending; keep the inner one once.
        std::string_view name = finalName(text);
        std::string closing = "(" + std::string(name) + ")";
        size_t end = name.empty() ? std::string_view::npos : message.find(closing);
        if (end != std::string_view::npos) {
            message = message.substr(0, end + closing.size());
        }
    }
    return {code, "Code: " + std::to_string(code) + std::string(exceptionMark) + std::string(message)};
}

int httpStatus(int code) {
    switch (code) {
    case 194:  // REQUIRED_PASSWORD
        return 401;
    case 164:  // READONLY
    case 192:  // UNKNOWN_USER
    case 193:  // WRONG_PASSWORD
    case 497:  // ACCESS_DENIED
    case 512:  // SET_NON_GRANTED_ROLE
    case 516:  // AUTHENTICATION_FAILED
        return 403;
    case 6: case 8: case 15: case 25: case 26: case 27: case 36: case 37: case 38: case 41: case 44:
    case 53: case 62: case 72: case 117: case 123: case 167: case 168: case 223: case 321: case 376:
    case 427: case 441: case 456: case 457: case 675: case 676:
        return 400;  // the request itself is wrong: parse failures, bad arguments, bad parameters
    case 46: case 47: case 50: case 56: case 60: case 63: case 73: case 78: case 81: case 115:
    case 152: case 336:
        return 404;  // names nothing that exists: tables, databases, functions, formats, settings
    case 229:  // QUERY_IS_TOO_LARGE
        return 413;
    case 48:  // NOT_IMPLEMENTED
        return 501;
    case 76: case 209: case 439:  // CANNOT_OPEN_FILE, SOCKET_TIMEOUT, CANNOT_SCHEDULE_TASK
        return 503;
    case 381:  // HTTP_LENGTH_REQUIRED
        return 411;
    case 159:  // TIMEOUT_EXCEEDED
        return 408;
    default:
        return 500;
    }
}

}  // namespace tallowmere::local
