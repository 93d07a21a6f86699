// The Lua syntax check: parse only, never run.
#include "config/lua_syntax_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

using namespace dravik;

TEST(LuaSyntaxCheck, ValidScriptsAndErrorsWithTheirLines) {
    struct Case {
        const char* name;
        std::string script;
        bool ok;
        // Zero stands for "no line", used both for valid scripts and for errors without a
        // position.
        int line;
        const char* message;  // part of the message
    };
    // Errors found only at the end of the text are reported on the line after the last newline:
    // the two-line unclosed block gives 3, and the one-line goto gives 2. A thousand open
    // parentheses must end in an error from the parser, not exhaust the stack.
    const std::vector<Case> cases = {
        {"integer division and goto",
         "local n = 7 // 2\n"
         "for i = 1, 3 do\n"
         "  if i == n then goto done end\n"
         "end\n"
         "::done::\n"
         "function onTick() setTickRate(10) end\n",
         true, 0, ""},
        {"empty", "", true, 0, ""},
        {"error on line 7",
         "-- tick\n\nlocal a = 1\nlocal b = 2\n\nfunction onTick()\n  a = = b\nend\n", false, 7,
         "unexpected symbol near '='"},
        {"unclosed block", "function onTick()\n  x = 1\n", false, 3, "'end' expected"},
        {"goto without label", "goto nowhere\n", false, 2, "no visible label 'nowhere'"},
        {"deep nesting", std::string(1000, '(') + "1" + std::string(1000, ')'), false, 0,
         "overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LuaSyntaxResult r = check_lua_syntax(c.script);
        EXPECT_EQ(r.ok, c.ok) << r.message;
        EXPECT_EQ(r.line, c.line) << r.message;
        // An empty expected message is found in any text, so valid cases pass here without a
        // condition.
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        // The "Line N: " prefix appears only when there is a line to name.
        if (!c.ok)
            EXPECT_EQ(lua_syntax_text(r),
                      (c.line ? "Line " + std::to_string(c.line) + ": " : "") + r.message);
    }
    EXPECT_EQ(lua_syntax_text(check_lua_syntax("x = 1")), "Syntax OK");
}

TEST(LuaSyntaxCheck, ScriptsReachingTheMachineParseButNeverRun) {
    test::TempDir dir;
    const std::string opened = dir.file("opened.txt");
    const std::string ran = dir.file("ran.txt");
    // Running this would leave traces: two files in the temporary directory, then an error from
    // the last statement. A true result with neither file present shows that the script was only
    // parsed.
    const std::string script = "local f = io.open('" + opened +
                               "', 'w')\nf:write('x')\nf:close()\n"
                               "os.execute('touch " +
                               ran + "')\nrequire('socket')\nerror('stop')\n";
    const LuaSyntaxResult r = check_lua_syntax(script);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(std::filesystem::exists(opened));
    EXPECT_FALSE(std::filesystem::exists(ran));
}

TEST(LuaSyntaxCheck, BinaryChunksAreRefused) {
    // The header of a compiled chunk: parsing it would skip the parser.
    const std::string binary = std::string("\x1bLua\x54\x00\x19\x93\r\n\x1a\n", 12) + "junk";
    // The literal above has an explicit length because it holds a zero byte. The refusal carries
    // no line, so its text is the bare message.
    const LuaSyntaxResult r = check_lua_syntax(binary);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, 0);
    EXPECT_NE(r.message.find("binary chunk"), std::string::npos) << r.message;
    EXPECT_EQ(lua_syntax_text(r), r.message);
}

TEST(LuaSyntaxCheck, MemoryIsCapped) {
    std::string script;
    // Each statement uses a new name and a new table, so the memory needed grows with the script.
    // It fits the default limit but not 64 KiB.
    for (int i = 0; i < 20000; ++i) script += "t" + std::to_string(i) + " = {1, 2, 3}\n";
    EXPECT_TRUE(check_lua_syntax(script).ok);
    const LuaSyntaxResult starved = check_lua_syntax(script, 64 * 1024);
    EXPECT_FALSE(starved.ok);
    EXPECT_EQ(starved.message, "not enough memory");
}

TEST(LuaSyntaxCheck, AFiveMegabyteScriptIsAnswered) {
    std::string script;
    // The extra 64 bytes leave room for the last repeated line and the faulty one, so the buffer
    // need not grow.
    script.reserve(5u * 1024 * 1024 + 64);
    while (script.size() < 5u * 1024 * 1024) script += "x = x + 1 -- counting laps\n";
    EXPECT_TRUE(check_lua_syntax(script).ok);
    script += "x = = 1\n";
    const LuaSyntaxResult r = check_lua_syntax(script);
    EXPECT_FALSE(r.ok);
    // Each line ends in a newline and the bad one comes last, so the number of newlines is its
    // line number.
    EXPECT_EQ(r.line, static_cast<int>(std::count(script.begin(), script.end(), '\n')));
}

TEST(ScriptSizeNotice, SizeAgainstTheLoggersLimit) {
    struct Case {
        std::size_t size;
        long long limit;
        const char* text;
        bool too_large;
    };
    // The limit itself still fits: 100,000 passes and 100,001 does not.
    for (const Case& c : std::vector<Case>{
             {0, 100000, "0 of 100,000 characters", false},
             {100000, 100000, "100,000 of 100,000 characters", false},
             {100001, 100000, "100,001 of 100,000 characters: too large for the logger", true},
             {1234567, 65536, "1,234,567 of 65,536 characters: too large for the logger", true},
         }) {
        SCOPED_TRACE(c.text);
        const ScriptSizeNotice n = script_size_notice(c.size, c.limit);
        EXPECT_EQ(n.text, c.text);
        EXPECT_EQ(n.too_large, c.too_large);
    }
}
