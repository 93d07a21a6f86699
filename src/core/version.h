#pragma once
// The program's version and the git commit it was built from ("unknown"
// outside a checkout; "-modified" when the checkout had changes).
#include <string>

namespace dravik {

const char* app_version();
const char* app_commit();
// "2.5.0 (commit 0123456789ab)", for --version and the about line.
std::string version_text();

}  // namespace dravik
