// Text forms of numbers, durations, points in time and quoted texts, as log lines write them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorvane {

// The shortest decimal form that reads back as the same number; exponent form when the decimal exponent is
// below -4 or at least 6 (1.234567e+06, 1e-05); NaN, +Inf and -Inf for the others.
std::string formatFloat(double number);

// A duration as hours, minutes and seconds ("1h2m3.5s"), or in ms, µs or ns below a second; "0s" for none.
std::string formatDuration(std::chrono::nanoseconds length);

// A point in time in the local time zone: date, "T", time, a fraction of `digits` digits (none for 0) and the
// zone offset ("Z" when it is zero, else +hh:mm). With `trim`, trailing zeros of the fraction are dropped,
// and the dot with them when nothing is left.
std::string formatTime(std::chrono::system_clock::time_point when, int digits, bool trim = false);

// Whether a text must be written in double quotes: it is empty or holds a space, "=", a double quote, or a
// character that does not print (or bytes that are not UTF-8).
bool needsQuoting(std::string_view text);

// Appends the text in double quotes, with backslash escapes for quotes, backslashes and what does not print.
void appendQuoted(std::string& out, std::string_view text);

// Appends the text as it is, or quoted when it needs quoting.
void appendMaybeQuoted(std::string& out, std::string_view text);

}  // namespace quorvane
