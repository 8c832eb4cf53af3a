// A failure as a value: its text, and the failures it wraps.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tallowmere {

// A failure carries its text and the failures it wraps, so a caller can recognise a cause by identity
// (the sentinel made with `error::sentinel`), whatever words were put in front of it.
class error {
public:
    explicit error(std::string text) : text_(std::move(text)) {}

    // A failure recognised by identity: copies of it, and every failure wrapping one, answer `is` for it.
    static error sentinel(std::string text);

    // A failure whose text is `text` and which wraps `causes` (the causes' texts are already in `text`).
    static error wrapping(std::string text, std::vector<error> causes);

    const std::string& text() const { return text_; }

    // Whether this failure is `target`, or wraps it at any depth; only sentinels have an identity.
    bool is(const error& target) const;

private:
    std::string text_;
    std::shared_ptr<const int> identity_;
    std::shared_ptr<const std::vector<error>> causes_;
};

template <class T>
using expected = std::expected<T, error>;

inline std::unexpected<error> fail(std::string text) { return std::unexpected(error(std::move(text))); }

// The failure "{words}: {cause}", still recognisable as its cause.
inline error wrap(const std::string& words, const error& cause) {
    return error::wrapping(words + ": " + cause.text(), {cause});
}

// The failure that marks every call ended by supersession, recognised by identity.
const error& cancelledByNewerAsk();

// The C library's words for an error number, as a lower-case phrase ("is a directory").
std::string systemText(int code);

// `%q`: a text in double quotes, with backslash escapes for quotes, backslashes and unprintable characters.
std::string quoted(std::string_view text);

}  // namespace tallowmere
