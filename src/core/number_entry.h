#pragma once
// The number editor's rules, without its widget: how a value is shown, and
// whether typed text is a value within the editor's bounds.
#include <optional>
#include <string>

namespace dravik {

// The value rounded to `precision` places, without a decimal part when whole
// ("12", "12.5").
std::string format_number_entry(double value, int precision);

struct NumberEntryCheck {
    double value = 0;  // the text read as a number (empty or invalid: 0), rounded
    bool valid = true;
    std::string range_message;  // "Valid range is {min} - {max}" when not valid
};

// Min and max both 0 (or both absent) mean no limits; an absent bound does not limit.
NumberEntryCheck check_number_entry(const std::string& text, std::optional<double> min,
                                    std::optional<double> max, int precision);

}  // namespace dravik
