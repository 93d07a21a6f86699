/*
 * Rounds numbers for display and checks typed text against optional bounds, using the same
 * rounding for both.
 */
#include "core/number_entry.h"

#include <cmath>

#include "core/number_format.h"
#include "core/value_format.h"

namespace dravik {

namespace {

// Rounds halves away from zero: 2.5 at precision 0 gives 3. Scaling a huge value such as 1e300 by
// 1e15 overflows to infinity, and then the value comes back unrounded.
double round_to(double value, int precision) {
    if (precision < 0) precision = 0;
    if (precision > 15) precision = 15;
    const double scale = std::pow(10.0, precision);
    const double rounded = std::round(value * scale) / scale;
    return std::isfinite(rounded) ? rounded : value;
}

std::optional<double> read_number(const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        // stod stops at the first character it can't use, so "12abc" gives used 2 of 5 and is
        // refused; "inf" and "nan" parse but are not finite.
        if (used == text.size() && std::isfinite(v)) return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

std::string format_number_entry(double value, int precision) {
    return autoformat_number(round_to(value, precision));
}

NumberEntryCheck check_number_entry(const std::string& text, std::optional<double> min,
                                    std::optional<double> max, int precision) {
    NumberEntryCheck check;
    // Bounds apply to the rounded value: 10.04 at precision 1 passes a max of 10. Unreadable text
    // is checked as 0.
    check.value = round_to(read_number(text).value_or(0.0), precision);
    const bool unlimited = min.value_or(0) == 0 && max.value_or(0) == 0;
    if (!unlimited) {
        if (min && check.value < *min) check.valid = false;
        if (max && check.value > *max) check.valid = false;
    }
    if (!check.valid)
        check.range_message = "Valid range is " +
                              (min ? autoformat_number(*min) : std::string("-")) + " - " +
                              (max ? autoformat_number(*max) : std::string("-"));
    return check;
}

}  // namespace dravik
