/*
 * Checks the text shown for lap times, plain numbers, time differences and times of day by
 * comparing each formatter's output with a literal. The cases sit where formatting tends to go
 * wrong: rounding that carries, ties, negative values that round to zero, and missing or
 * non-finite input. The time-of-day test changes the process-wide locale and time zone, so it has
 * to put them back for the tests that follow.
 */
#include "core/value_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "support/test_support.h"

namespace dravik {
namespace {

TEST(ValueFormat, LapTimes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> minutes;
        const char* text;
    };
    // Input is in minutes: 12.345678 is 740.74068 s, hence 12:20.74. Zero reads as no lap time,
    // and minutes run past 59 without an hours part.
    const Case cases[] = {
        {std::nullopt, "--:--.---"}, {0.0, "--:--.---"},      {inf, "--:--.---"},
        {std::nan(""), "--:--.---"}, {1.5, "1:30.00"},        {0.75, "0:45.00"},
        {2.0166, "2:01.00"},         {0.0875, "0:05.25"},     {0.0001, "0:00.01"},
        {1.99999, "2:00.00"},  // rounds to hundredths first: never 1:60.00
        {0.999999, "1:00.00"},       {12.345678, "12:20.74"}, {125.0, "125:00.00"},
        {-0.0875, "-0:05.25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_laptime(c.minutes), c.text) << c.minutes.value_or(-999);
}

TEST(ValueFormat, FixedPointNumbersRoundHalfToEvenAndNeverShowMinusZero) {
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    // 12.5, 13.5 and 0.125 are exact in binary, so these are true ties and go to the even digit. A
    // precision of -1 acts as 0, and 99 yields 15 decimals.
    const Case cases[] = {
        {12.5, 2, "12.50"},
        {12.5, 0, "12"},
        {13.5, 0, "14"},
        {0.125, 2, "0.12"},
        {-0.4, 0, "0"},
        {-0.004, 2, "0.00"},
        {-1.5, 1, "-1.5"},
        {3.0, 3, "3.000"},
        {1e20, 0, "100000000000000000000"},
        {2.0, -1, "2"},
        {1.0 / 3, 99, "0.333333333333333"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_fixed(c.value, c.precision), c.text) << c.value << " " << c.precision;
    EXPECT_EQ(format_fixed(std::nan(""), 2), "nan");
    EXPECT_EQ(autoformat_number(3.0), "3");
    EXPECT_EQ(autoformat_number(3.25), "3.25");
}

TEST(ValueFormat, TimeDeltas) {
    EXPECT_EQ(format_time_delta(0.4), "+0.4\u2206");
    EXPECT_EQ(format_time_delta(-0.26), "-0.3\u2206");
    EXPECT_EQ(format_time_delta(5.0), "+5.0\u2206");
    EXPECT_EQ(format_time_delta(std::nullopt), "+0.0\u2206");
    // The sign follows the rounded value: -0.04 becomes zero at one decimal and so shows a plus.
    EXPECT_EQ(format_time_delta(-0.04), "+0.0\u2206");
}

TEST(ValueFormat, TimeOfDayIsLocalTime) {
    const char* old = std::setlocale(LC_TIME, nullptr);
    // A later setlocale call may overwrite the string behind old, so it is copied first.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_TIME, "C");
    {
        test::ZoneGuard zone("America/New_York");
        // 2024-07-01 12:34:56.789 UTC is 08:34:56 in New York (summer time).
        EXPECT_EQ(format_utc_millis(1719837296789.0), "08:34:56");
        // 2024-01-01 00:00:00.500 UTC is 19:00:00 the evening before.
        EXPECT_EQ(format_utc_millis(1704067200500.0), "19:00:00");
    }
    {
        test::ZoneGuard zone("UTC");
        EXPECT_EQ(format_utc_millis(1719837296789.0), "12:34:56");
        EXPECT_EQ(format_utc_millis(-1.0),
                  "23:59:59");  // a moment before the epoch is still a time
    }
    for (std::optional<double> bad :
         {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(std::nan("")),
          std::optional<double>(1e300)})
        EXPECT_EQ(format_utc_millis(bad), "--:--:--");
    std::setlocale(LC_TIME, saved.c_str());
}

}  // namespace
}  // namespace dravik
