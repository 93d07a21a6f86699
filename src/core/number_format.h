#pragma once
// Text forms of numbers that match what the logger, the preference file and
// the log files use: the shortest text that reads back to the same double,
// with whole reals keeping ".0" ("1.0", "0.25", "1e-07").
#include <string>

namespace dravik {

std::string format_real(double value);
// Whole numbers without a fraction ("12"); non-whole values as format_real.
std::string format_number(double value);

}  // namespace dravik
