// A small JSON writer with the program's escaping and number rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere::json {

// Appends JSON tokens to a text. Commas are the caller's business through `separate`, so the
// writer stays a plain, fast appender.
class writer {
public:
    // A text, with `<`, `>`, `&`, U+2028 and U+2029 written as \u escapes and invalid UTF-8 as U+FFFD.
    void text(std::string_view value);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void number(std::uint32_t value) { number(static_cast<std::uint64_t>(value)); }
    // The shortest form that reads back, with an exponent only below 1e-6 and from 1e21 on;
    // a value that is not finite has no JSON form and is written as null.
    void number(double value);
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void null() { out_ += "null"; }
    void raw(std::string_view json) { out_ += json; }
    void open(char bracket) { out_ += bracket; }
    void close(char bracket) { out_ += bracket; }
    void separate() { out_ += ','; }
    void key(std::string_view name) {
        text(name);
        out_ += ':';
    }

    std::string& buffer() { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace tallowmere::json
