/*
 * Takes a readable sentry.cfg in the working directory as the switch and logs the request; the
 * file's content is not used.
 */
#include "app/crash_reporting.h"

#include "core/file_util.h"
#include "core/logging.h"

namespace dravik {

bool init_crash_reporting(const std::string& working_dir, const std::string& version) {
    const auto endpoint = read_file(join_path(working_dir, "sentry.cfg"));
    if (!endpoint) return false;
    log::info(
        "DravikApp: crash reporting requested by sentry.cfg for version {}, but no crash "
        "reporter is built in; nothing will be sent",
        version);
    return true;
}

}  // namespace dravik
