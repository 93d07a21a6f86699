/*
 * Turns numbers into display text, giving a placeholder or fixed text instead of an error for
 * missing or unusable input. format_time_delta() relies on format_fixed() for rounding and for
 * dropping the sign of a zero.
 */
#include "core/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/number_format.h"

namespace dravik {

std::string format_laptime(std::optional<double> minutes) {
    if (!minutes || *minutes == 0 || !std::isfinite(*minutes) || std::fabs(*minutes) > 1e12)
        return NULL_LAPTIME;
    const bool negative = *minutes < 0;
    // Whole hundredths first, so the seconds can never show 60.00.
    const long long hundredths = std::llround(std::fabs(*minutes) * 6000.0);
    char text[48];
    // 1.5 minutes are 9000 hundredths: 9000 / 6000 is 1, the remaining 3000 / 100 is 30, and
    // nothing is left over, so "1:30.00".
    std::snprintf(text, sizeof text, "%s%lld:%02lld.%02lld", negative ? "-" : "", hundredths / 6000,
                  hundredths % 6000 / 100, hundredths % 100);
    return text;
}

std::string format_utc_millis(std::optional<double> millis) {
    // Beyond ±1e14 ms (about 3,000 years) time_t arithmetic and the calendar stop being meaningful.
    if (!millis || *millis == 0 || !std::isfinite(*millis) || std::fabs(*millis) > 1e14)
        return NULL_TIME_OF_DAY;
    // floor keeps times before 1970 in the right second: -500 ms belongs to second -1, where a
    // plain cast would give 0.
    const auto seconds = static_cast<std::time_t>(std::floor(*millis / 1000.0));
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return NULL_TIME_OF_DAY;
    char text[64];
    if (std::strftime(text, sizeof text, "%X", &local) == 0) return NULL_TIME_OF_DAY;
    return text;
}

std::string autoformat_number(double value) { return format_number(value); }

std::string format_fixed(double value, int precision) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (precision < 0) precision = 0;
    if (precision > 15) precision = 15;
    // to_chars: the same in every locale, correctly rounded from the exact binary value.
    char text[400];
    // The largest double has 309 integer digits; with sign, point and 15 decimals that is 326
    // characters, so the buffer cannot run out.
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision).ptr;
    std::string out(text, end);
    // -0.04 at one decimal prints as "-0.0", which holds no other digit than 0 and loses its sign;
    // "-0.1" keeps it.
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::string format_time_delta(std::optional<double> seconds) {
    const double v = seconds && std::isfinite(*seconds) ? *seconds : 0.0;
    std::string text = format_fixed(v, 1);
    // A tiny negative delta arrives here as "0.0" and so shows a plus sign.
    if (text.front() != '-') text = "+" + text;
    return text + "\u2206";
}

}  // namespace dravik
