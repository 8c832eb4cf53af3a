#include "query/period.h"

#include "quorvane/slog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tallowmere {

std::string period::within(const std::string& column) const {
    if (!end) return "(" + column + " >= " + start + ")";
    return "(" + column + " >= " + start + " AND " + column + " < " + *end + ")";
}

std::string period::until() const { return end ? *end : "now()"; }

namespace {

struct namedPeriod {
    std::string_view word;
    std::string_view start;
    std::string_view end;
};

// Weeks begin on Monday (week mode 1).
constexpr std::array<namedPeriod, 3> namedPeriods{{
    {"today", "today()", "addDays(today(), 1)"},
    {"yesterday", "yesterday()", "today()"},
    {"this week", "toStartOfWeek(today(), 1)", "addWeeks(toStartOfWeek(today(), 1), 1)"},
}};

struct periodUnit {
    char letter;
    std::string_view unit;
};

constexpr std::array<periodUnit, 3> periodUnits{{{'m', "MINUTE"}, {'h', "HOUR"}, {'d', "DAY"}}};

// The absolute forms, from the coarsest; each form's step is one of its last field.
enum class periodLayout { year, month, date, hour, minute, second };

// A wall-clock instant without a time zone.
struct instant {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string trimmedLower(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Takes at least `least` and at most `most` digits from the front of `rest`.
bool takeDigits(std::string_view& rest, size_t least, size_t most, int& value) {
    size_t n = 0;
    value = 0;
    while (n < most && n < rest.size() && isDigit(rest[n])) value = value * 10 + (rest[n++] - '0');
    rest.remove_prefix(n);
    return n >= least;
}

bool takeChar(std::string_view& rest, char c) {
    if (rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
}

// Reads the fields of the absolute forms in order; the form is the last field that the whole text reaches.
std::optional<periodLayout> readFields(std::string_view rest, instant& at) {
    if (!takeDigits(rest, 4, 4, at.year)) return std::nullopt;
    if (rest.empty()) return periodLayout::year;
    if (!takeChar(rest, '-') || !takeDigits(rest, 2, 2, at.month)) return std::nullopt;
    if (rest.empty()) return periodLayout::month;
    if (!takeChar(rest, '-') || !takeDigits(rest, 2, 2, at.day)) return std::nullopt;
    if (rest.empty()) return periodLayout::date;
    if (!takeChar(rest, ' ') || !takeDigits(rest, 1, 2, at.hour)) return std::nullopt;
    if (rest.empty()) return periodLayout::hour;
    if (!takeChar(rest, ':') || !takeDigits(rest, 2, 2, at.minute)) return std::nullopt;
    if (rest.empty()) return periodLayout::minute;
    if (!takeChar(rest, ':') || !takeDigits(rest, 2, 2, at.second)) return std::nullopt;
    if (rest.empty()) return periodLayout::second;
    return std::nullopt;
}

bool onCalendar(const instant& at) {
    using namespace std::chrono;
    year_month_day date{year{at.year}, month{static_cast<unsigned>(at.month)}, day{static_cast<unsigned>(at.day)}};
    return date.ok() && at.hour < 24 && at.minute < 60 && at.second < 60;
}

std::chrono::sys_seconds secondsOf(const instant& at) {
    using namespace std::chrono;
    sys_days date{year{at.year} / month{static_cast<unsigned>(at.month)} / day{static_cast<unsigned>(at.day)}};
    return date + hours{at.hour} + minutes{at.minute} + seconds{at.second};
}

instant instantOf(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    sys_days date = floor<days>(time);
    year_month_day ymd{date};
    hh_mm_ss clock{time - date};
    instant made;
    made.year = static_cast<int>(ymd.year());
    made.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    made.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    made.hour = static_cast<int>(clock.hours().count());
    made.minute = static_cast<int>(clock.minutes().count());
    made.second = static_cast<int>(clock.seconds().count());
    return made;
}

// The end of a form's window: a year or month later keeps the day number, shorter steps add their time.
instant stepAfter(instant at, periodLayout layout) {
    using namespace std::chrono;
    switch (layout) {
        case periodLayout::year: ++at.year; return at;
        case periodLayout::month:
            if (++at.month > 12) at = {at.year + 1, 1, at.day, at.hour, at.minute, at.second};
            return at;
        case periodLayout::date: return instantOf(secondsOf(at) + days{1});
        case periodLayout::hour: return instantOf(secondsOf(at) + hours{1});
        case periodLayout::minute: return instantOf(secondsOf(at) + minutes{1});
        case periodLayout::second: return instantOf(secondsOf(at) + seconds{1});
    }
    return at;
}

std::string wallClock(const instant& at) {
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", at.year, at.month, at.day, at.hour, at.minute,
                       at.second);
}

std::optional<period> named(const std::string& text) {
    for (const namedPeriod& entry : namedPeriods) {
        if (text == entry.word) return period{std::string(entry.start), std::string(entry.end)};
    }
    return std::nullopt;
}

std::optional<period> absolute(const std::string& text, const parameterMaker& makeParameter) {
    instant start;
    std::optional<periodLayout> layout = readFields(text, start);
    if (!layout || !onCalendar(start)) return std::nullopt;
    instant end = stepAfter(start, *layout);
    std::string from = makeParameter(wallClock(start), "String");
    std::string to = makeParameter(wallClock(end), "String");
    return period{"toDateTime(" + from + ")", "toDateTime(" + to + ")"};
}

// An unsigned decimal of at most 32 bits: digits only, leading zeros allowed.
std::optional<std::uint32_t> readCount(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<period> relative(const std::string& text, const parameterMaker& makeParameter) {
    for (const periodUnit& entry : periodUnits) {
        if (text.empty() || text.back() != entry.letter) continue;
        std::optional<std::uint32_t> count = readCount(std::string_view(text).substr(0, text.size() - 1));
        if (!count) continue;
        std::string placeholder = makeParameter(std::to_string(*count), "UInt32");
        return period{"now() - INTERVAL " + placeholder + " " + std::string(entry.unit), std::nullopt};
    }
    return std::nullopt;
}

// Why a trimmed, lower-cased text read as no period: the forms' failure, then each unit's.
std::string whyNoPeriod(const std::string& text) {
    std::vector<std::string> failures;
    instant at;
    if (readFields(text, at)) {
        failures.push_back(fmt::format("{} is not on the calendar or the clock", tallowmere::quoted(text)));
    } else {
        failures.push_back(fmt::format("{} is not a date or time of any form", tallowmere::quoted(text)));
    }
    for (const periodUnit& entry : periodUnits) {
        if (text.empty() || text.back() != entry.letter) {
            failures.push_back(fmt::format("{} does not end with {}", tallowmere::quoted(text), entry.letter));
            continue;
        }
        std::string count = text.substr(0, text.size() - 1);
        failures.push_back(fmt::format("{} is not a count of at most 32 bits", tallowmere::quoted(count)));
    }
    return fmt::format("{}", fmt::join(failures, "; "));
}

}  // namespace

expected<period> newPeriod(const std::string& text, const parameterMaker& makeParameter) {
    std::string plain = trimmedLower(text);
    if (std::optional<period> word = named(plain)) return *word;
    if (std::optional<period> dated = absolute(plain, makeParameter)) return *dated;
    if (std::optional<period> back = relative(plain, makeParameter)) return *back;
    const quorvane::logger& log = quorvane::processLogger();
    if (log.enabled(quorvane::level::debug)) {
        log.debug("text read as no period", {{"scope", "newPeriod"}, {"text", text}, {"error", whyNoPeriod(plain)}});
    }
    return fail(fmt::format("{} is no period: type a date or time to any precision (2026, 2026-10, 2026-10-23 14:30), "
                            "today, yesterday, this week, or Nm, Nh or Nd back from now",
                            tallowmere::quoted(text)));
}

}  // namespace tallowmere
