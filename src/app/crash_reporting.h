#pragma once
#include <string>

namespace dravik {

// Crash reporting is switched on by a one-line "sentry.cfg" in the working
// directory naming the endpoint. No reporter is built into this program, so
// the switch is honoured by saying so; nothing is ever sent anywhere.
// Returns true when the switch file is present.
bool init_crash_reporting(const std::string& working_dir, const std::string& version);

}  // namespace dravik
