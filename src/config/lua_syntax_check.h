#pragma once
// Whether a Lua script parses, without running any of it: the script is
// compiled as text in a private interpreter state that has no libraries and a
// capped memory budget, and the compiled chunk is thrown away uncalled.
// Advisory only: the logger's own Lua may differ from ours.
#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

struct LuaSyntaxResult {
    bool ok = false;
    int line = 0;         // of the error; 0 when it has none (a binary chunk, no memory)
    std::string message;  // the error without its chunk name and line
};

// The memory a check may use beyond the script's own text.
inline constexpr std::size_t LUA_CHECK_MEMORY_BYTES = 256u * 1024 * 1024;

LuaSyntaxResult check_lua_syntax(std::string_view script,
                                 std::size_t memory_cap = LUA_CHECK_MEMORY_BYTES);

// "Syntax OK", or "Line N: message" ("message" alone without a line).
std::string lua_syntax_text(const LuaSyntaxResult& result);

}  // namespace dravik

namespace dravik {

// The script's size against the logger's script space (`storage.script`,
// characters): "1,234 of 100,000 characters", and whether it is beyond it.
struct ScriptSizeNotice {
    std::string text;
    bool too_large = false;
};
ScriptSizeNotice script_size_notice(std::size_t size, long long limit);

}  // namespace dravik
