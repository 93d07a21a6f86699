/*
 * Checks how a typed number is shown and judged against a range. The text is first turned into a
 * number, with 0 standing in for what cannot be read, then rounded to the given decimals, and only
 * then compared with the limits. A value out of range is reported, not clamped.
 */
#include "core/number_entry.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

TEST(NumberEntry, ShownValueIsRoundedAndWholeWithoutDecimals) {
    EXPECT_EQ(format_number_entry(12.0, 2), "12");
    EXPECT_EQ(format_number_entry(12.345, 2), "12.35");
    // A half rounds up here, so 12.5 without decimals becomes 13.
    EXPECT_EQ(format_number_entry(12.5, 0), "13");
    EXPECT_EQ(format_number_entry(0.1 + 0.2, 3), "0.3");
}

TEST(NumberEntry, RangeChecks) {
    struct Case {
        const char* text;
        std::optional<double> min, max;
        int precision;
        double value;
        bool valid;
        const char* message;
    };
    // Rounding before the check can change the verdict: "0.5" becomes 1 and passes a minimum of 1,
    // while "0.4" becomes 0 and fails. A missing limit is written as "-" in the message.
    const Case cases[] = {
        {"11", 0.0, 0.0, 0, 11, true, ""},  // 0 and 0: no limits
        {"-5000", 0.0, 0.0, 0, -5000, true, ""},
        {"11", 1.0, 10.0, 0, 11, false, "Valid range is 1 - 10"},
        {"0.4", 1.0, 10.0, 0, 0, false, "Valid range is 1 - 10"},  // rounded to 0 first
        {"0.5", 1.0, 10.0, 0, 1, true, ""},
        {"1.04", 1.0, 10.0, 1, 1, true, ""},
        {"", 1.0, 10.0, 0, 0, false, "Valid range is 1 - 10"},  // empty counts as 0
        {"abc", -1.0, 1.0, 0, 0, true, ""},                     // invalid counts as 0
        {"10.5", std::nullopt, 10.0, 1, 10.5, false, "Valid range is - - 10"},
        {"-99", std::nullopt, 10.0, 0, -99, true, ""},               // no lower bound
        {"1e999", 1.0, 10.0, 0, 0, false, "Valid range is 1 - 10"},  // not a finite number: 0
        {"2.5", 0.5, 2.25, 2, 2.5, false, "Valid range is 0.5 - 2.25"},
    };
    for (const auto& c : cases) {
        const auto check = check_number_entry(c.text, c.min, c.max, c.precision);
        EXPECT_EQ(check.value, c.value) << c.text;
        EXPECT_EQ(check.valid, c.valid) << c.text;
        EXPECT_EQ(check.range_message, c.message) << c.text;
    }
}

}  // namespace
}  // namespace dravik
