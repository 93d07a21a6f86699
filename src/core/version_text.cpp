/*
 * Joins the version and the commit into one line of text.
 */
#include <string>

#include "core/version.h"

namespace dravik {

std::string version_text() { return std::string(app_version()) + " (commit " + app_commit() + ")"; }

}  // namespace dravik
