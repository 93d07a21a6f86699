// dravik-cli script-check: the Lua syntax check from the command line.
#include <gtest/gtest.h>

#include <fstream>

#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Writes small scripts to files and runs the check on each as a separate process. Exit code 0
// means the syntax is right, 1 that the script was refused, with the place and the reason on
// standard output, and 2 that there was nothing to check.
TEST(ScriptCheckCli, AnswersOkOrTheFileLineAndMessage) {
    test::ensure_qt_app();
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        int exit_code;
        // The whole output for a good script, but for a refused one just the part after the file
        // path, which is not known until the test runs.
        std::string out;
    };
    const std::vector<Case> cases = {
        {"good.lua", "local n = 9 // 2\nfunction onTick() end\n", 0, "OK\n"},
        {"bad.lua", "x = 1\n\n\n\n\n\nif x then\n", 1, ":8: 'end' expected"},
        {"binary.lua", std::string("\x1bLua\x54\x00", 6), 1, ": attempt to load a binary chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the program reads it.
        std::ofstream(dir.file(c.name), std::ios::binary) << c.text;
        const auto r = test::run_program("dravik-cli", {"script-check", dir.file(c.name)}, {});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.exit_code == 0)
            EXPECT_EQ(r.out, c.out);
        else
            EXPECT_EQ(r.out.rfind(dir.file(c.name) + c.out, 0), 0u) << r.out;
    }
    const auto missing =
        test::run_program("dravik-cli", {"script-check", dir.file("none.lua")}, {});
    // A file that cannot be read is told apart from a script with an error, and the message goes
    // to stderr.
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("none.lua"), std::string::npos) << missing.err;
    const auto usage = test::run_program("dravik-cli", {"script-check"}, {});
    EXPECT_EQ(usage.exit_code, 2);
}

}  // namespace
}  // namespace dravik
