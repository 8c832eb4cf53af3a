#include "clickhouse/chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tallowmere {

namespace {

using micros = std::chrono::sys_time<std::chrono::microseconds>;

// The fields of a wall-clock time, as read from or written for the server.
struct civil {
    int year = 0;
    unsigned month = 1;
    unsigned day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    long micro = 0;
};

bool takeDigits(std::string_view& rest, std::size_t count, int& value) {
    if (rest.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return false;
        value = value * 10 + (rest[i] - '0');
    }
    rest.remove_prefix(count);
    return true;
}

bool takeChar(std::string_view& rest, char c) {
    if (rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
}

// YYYY-MM-DD from the front of `rest`, on the calendar.
bool takeDate(std::string_view& rest, civil& at) {
    int month = 0;
    int day = 0;
    if (!takeDigits(rest, 4, at.year) || !takeChar(rest, '-') || !takeDigits(rest, 2, month) || !takeChar(rest, '-') ||
        !takeDigits(rest, 2, day)) {
        return false;
    }
    at.month = static_cast<unsigned>(month);
    at.day = static_cast<unsigned>(day);
    return std::chrono::year_month_day{std::chrono::year{at.year}, std::chrono::month{at.month},
                                       std::chrono::day{at.day}}
        .ok();
}

// A fraction of a second: digits after the point, kept to the microsecond.
bool takeFraction(std::string_view& rest, long& micro) {
    if (!takeChar(rest, '.') || rest.empty()) return false;
    micro = 0;
    std::size_t n = 0;
    for (; n < rest.size() && rest[n] >= '0' && rest[n] <= '9'; ++n) {
        if (n < 6) micro = micro * 10 + (rest[n] - '0');
    }
    if (n == 0) return false;
    for (std::size_t scale = n; scale < 6; ++scale) micro *= 10;
    rest.remove_prefix(n);
    return true;
}

bool readDateTime(std::string_view rest, civil& at) {
    if (!takeDate(rest, at) || !takeChar(rest, ' ') || !takeDigits(rest, 2, at.hour) || !takeChar(rest, ':') ||
        !takeDigits(rest, 2, at.minute) || !takeChar(rest, ':') || !takeDigits(rest, 2, at.second)) {
        return false;
    }
    if (!rest.empty() && !takeFraction(rest, at.micro)) return false;
    return rest.empty() && at.hour < 24 && at.minute < 60 && at.second < 60;
}

bool readDate(std::string_view rest, civil& at) { return takeDate(rest, at) && rest.empty(); }

micros pointOf(const civil& at) {
    using namespace std::chrono;
    sys_days date{year{at.year} / month{at.month} / day{at.day}};
    return date + hours{at.hour} + minutes{at.minute} + seconds{at.second} + microseconds{at.micro};
}

civil civilOf(micros point) {
    using namespace std::chrono;
    sys_days date = floor<days>(point);
    year_month_day ymd{date};
    hh_mm_ss clock{floor<seconds>(point - date)};
    return civil{.year = static_cast<int>(ymd.year()),
                 .month = static_cast<unsigned>(ymd.month()),
                 .day = static_cast<unsigned>(ymd.day()),
                 .hour = static_cast<int>(clock.hours().count()),
                 .minute = static_cast<int>(clock.minutes().count()),
                 .second = static_cast<int>(clock.seconds().count())};
}

// Writes a time in a label form: YYYY, MM, DD, hh, mm, ss with leading zeros, every other character as it is.
std::string formatted(micros point, std::string_view layout) {
    civil at = civilOf(point);
    std::string text;
    while (!layout.empty()) {
        auto field = [&](std::string_view name, int value, int width) {
            if (!layout.starts_with(name)) return false;
            text += fmt::format("{:0{}d}", value, width);
            layout.remove_prefix(name.size());
            return true;
        };
        if (field("YYYY", at.year, 4) || field("MM", static_cast<int>(at.month), 2) ||
            field("DD", static_cast<int>(at.day), 2) || field("hh", at.hour, 2) || field("mm", at.minute, 2) ||
            field("ss", at.second, 2)) {
            continue;
        }
        text += layout.front();
        layout.remove_prefix(1);
    }
    return text;
}

expected<double> readNumber(std::string_view text) {
    double value = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc() || end != text.data() + text.size() || text.empty()) {
        return fail(fmt::format("{} is not a number", tallowmere::quoted(text)));
    }
    if (!std::isfinite(value)) return fail(fmt::format("{} is not a finite number", tallowmere::quoted(text)));
    return value;
}

// A fortieth of the extent, as a nice step that is finite and positive for any finite extent.
double numberStep(double low, double high, const std::string& type) {
    double step = 1;
    if (high > low) {
        // Extremes of opposite sign overflow their difference: each is divided first.
        double span = high - low;
        double wanted = std::isfinite(span) ? span / 40 : high / 40 - low / 40;
        // A subnormal width (or one rounded to 0) would be lost to rounding in the step's text and the division.
        step = niceStep(std::max(wanted, std::numeric_limits<double>::min()));
    }
    if (type.find("Int") != std::string::npos) step = std::max(step, 1.0);
    return step;
}

// The JSON text of a bucket value read as a JSON string.
expected<std::string> decodedText(std::string_view raw) { return json::fromJson<std::string>(raw); }

// Dates before 1970 or after 2106 do not fit DateTime: such columns are bucketed as DateTime64, whose range
// (1900 to 2299) holds every Date32 and DateTime64 value, with the setting that keeps toStartOfInterval from
// narrowing its result back to Date or DateTime.
constexpr std::string_view wideSetting = "enable_extended_results_for_datetime_functions = 1";

bool wideTime(const std::string& type) {
    return type.find("Date32") != std::string::npos || type.find("DateTime64") != std::string::npos;
}

std::string asTime(const std::string& expression, bool wide) {
    return wide ? "toDateTime64(" + expression + ", 0)" : "toDateTime(" + expression + ")";
}

const timeStep& stepFor(double aim) {
    const std::vector<timeStep>& steps = timeSteps();
    auto found = std::find_if(steps.begin(), steps.end(), [&](const timeStep& step) { return step.seconds >= aim; });
    return found == steps.end() ? steps.back() : *found;
}

std::string timeFill(const chartQuery& query, const timeStep& step, bool wide) {
    std::string interval = "INTERVAL " + std::string(step.interval);
    if (!query.span) return " WITH FILL STEP " + interval;
    std::string first = "toStartOfInterval(" + asTime(query.span->start, wide) + ", " + interval + ")";
    std::string back = "toDateTime(" + query.span->until() + ") - INTERVAL 1 SECOND";
    std::string last = "toStartOfInterval(" + asTime(back, wide) + ", " + interval + ")";
    return " WITH FILL FROM " + first + " TO " + last + " + " + interval + " STEP " + interval;
}

}  // namespace

const std::vector<timeStep>& timeSteps() {
    static const std::vector<timeStep> steps{
        {1, "1 SECOND", "1s", "hh:mm:ss"},           {5, "5 SECOND", "5s", "hh:mm:ss"},
        {15, "15 SECOND", "15s", "hh:mm:ss"},        {30, "30 SECOND", "30s", "hh:mm:ss"},
        {60, "1 MINUTE", "1m", "MM-DD hh:mm"},       {300, "5 MINUTE", "5m", "MM-DD hh:mm"},
        {900, "15 MINUTE", "15m", "MM-DD hh:mm"},    {1800, "30 MINUTE", "30m", "MM-DD hh:mm"},
        {3600, "1 HOUR", "1h", "MM-DD hh:mm"},       {10800, "3 HOUR", "3h", "MM-DD hh:mm"},
        {21600, "6 HOUR", "6h", "MM-DD hh:mm"},      {43200, "12 HOUR", "12h", "MM-DD hh:mm"},
        {86400, "1 DAY", "1d", "YYYY-MM-DD"},        {604800, "1 WEEK", "1w", "YYYY-MM-DD"},
        {2592000, "1 MONTH", "1mo", "YYYY-MM"},      {7776000, "3 MONTH", "3mo", "YYYY-MM"},
        {31536000, "1 YEAR", "1y", "YYYY"},
    };
    return steps;
}

expected<std::chrono::sys_time<std::chrono::microseconds>> parseTime(std::string_view text) {
    civil at;
    if (readDateTime(text, at)) return pointOf(at);
    at = civil{};
    if (readDate(text, at)) return pointOf(at);
    return fail(fmt::format("{} is not a date and time like 2024-03-07 14:05:09\n{} is not a date like 2024-03-07",
                            tallowmere::quoted(text), tallowmere::quoted(text)));
}

double niceStep(double wanted) {
    double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double times : {1.0, 2.0, 5.0}) {
        if (times * power >= wanted) return times * power;
    }
    return 10 * power;
}

expected<axis> axisFor(const std::string& kind, const chartRange& range, const chartQuery& query) {
    if (kind == "time") return timeAxis(range, query);
    if (kind == "number") return numberAxis(range, query);
    return categoryAxis(query);
}

expected<axis> timeAxis(const chartRange& range, const chartQuery& query) {
    expected<micros> low = parseTime(range.low.value_or(""));
    if (!low) return std::unexpected(wrap("reading the earliest time", low.error()));
    expected<micros> high = parseTime(range.high.value_or(""));
    if (!high) return std::unexpected(wrap("reading the latest time", high.error()));
    double span = std::chrono::duration<double>(*high - *low).count();
    // A column of dates never gets a step shorter than a day.
    double least = range.type.find("DateTime") != std::string::npos ? 1 : 86400;
    const timeStep& step = stepFor(std::max(span / 60, least));
    bool wide = wideTime(range.type);
    std::string interval = "INTERVAL " + std::string(step.interval);
    std::string layout(step.layout);
    return axis{.kind = "time",
                .bucket = "toStartOfInterval(" + asTime(query.x, wide) + ", " + interval + ")",
                .fill = timeFill(query, step, wide),
                .name = std::string(step.name),
                .label = [layout](std::string_view raw) -> expected<std::string> {
                    expected<std::string> text = decodedText(raw);
                    if (!text) return std::unexpected(text.error());
                    expected<micros> point = parseTime(*text);
                    if (!point) return std::unexpected(point.error());
                    return formatted(*point, layout);
                },
                .setting = wide ? std::string(wideSetting) : ""};
}

expected<axis> numberAxis(const chartRange& range, const chartQuery& query) {
    expected<double> low = readNumber(range.low.value_or(""));
    if (!low) return std::unexpected(wrap("reading the lowest value", low.error()));
    expected<double> high = readNumber(range.high.value_or(""));
    if (!high) return std::unexpected(wrap("reading the highest value", high.error()));
    double step = numberStep(*low, *high, range.type);
    int digits = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
    std::string text = fmt::format("{:.{}f}", step, digits);
    return axis{.kind = "number",
                .bucket = "toInt64(floor(toFloat64(" + query.x + ") / " + text + "))",
                .fill = " WITH FILL STEP 1",
                .name = "width " + text,
                .label = [step, digits](std::string_view raw) -> expected<std::string> {
                    std::int64_t index = 0;
                    auto [end, code] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
                    if (code != std::errc() || end != raw.data() + raw.size() || raw.empty()) {
                        return fail(fmt::format("{} is not a whole number", tallowmere::quoted(raw)));
                    }
                    return fmt::format("{:.{}f}", static_cast<double>(index) * step, digits);
                }};
}

axis categoryAxis(const chartQuery& query) {
    return axis{.kind = "category",
                .bucket = "ifNull(toString(" + query.x + "), 'NULL')",
                .fill = "",
                .name = "",
                .label = decodedText};
}

}  // namespace tallowmere
