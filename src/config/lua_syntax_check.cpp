#include "config/lua_syntax_check.h"

#include <algorithm>
#include <cstdlib>
#include <lua.hpp>

namespace dravik {
namespace {

// The chunk name errors start with: "script:7: ..."
constexpr const char* LUA_CHUNK_NAME = "=script";
constexpr std::string_view LUA_CHUNK_PREFIX = "script:";

struct LuaBudget {
    std::size_t used = 0;
    std::size_t cap = 0;
};

// lua_Alloc over malloc that refuses to grow past the budget; Lua then
// reports "not enough memory" as an error of the load.
void* capped_lua_alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
    auto* budget = static_cast<LuaBudget*>(ud);
    // Without a block, old_size is a type tag, not a size.
    const std::size_t held = ptr ? old_size : 0;
    if (new_size == 0) {
        std::free(ptr);
        budget->used -= held;
        return nullptr;
    }
    if (new_size > held && budget->used - held + new_size > budget->cap) return nullptr;
    void* grown = std::realloc(ptr, new_size);
    if (grown) budget->used = budget->used - held + new_size;
    return grown;
}

LuaSyntaxResult parse_lua_error(std::string text) {
    LuaSyntaxResult result;
    if (text.rfind(LUA_CHUNK_PREFIX, 0) == 0) {
        const std::size_t digits = LUA_CHUNK_PREFIX.size();
        std::size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits && end < text.size() && text[end] == ':') {
            result.line = std::atoi(text.c_str() + digits);
            text.erase(0, end + 1);
            if (!text.empty() && text.front() == ' ') text.erase(0, 1);
        }
    }
    result.message = std::move(text);
    return result;
}

}  // namespace

LuaSyntaxResult check_lua_syntax(std::string_view script, std::size_t memory_cap) {
    LuaBudget budget{0, memory_cap};
    lua_State* state = lua_newstate(capped_lua_alloc, &budget);
    if (!state) return {false, 0, "not enough memory"};
    // No library is opened: nothing the chunk names could reach the machine,
    // and the chunk is never called anyway. Text mode refuses binary chunks,
    // which skip the parser and can hold anything.
    const int status = luaL_loadbufferx(state, script.data(), script.size(), LUA_CHUNK_NAME, "t");
    LuaSyntaxResult result;
    if (status == LUA_OK) {
        result.ok = true;
    } else {
        const char* text = lua_tostring(state, -1);
        result = parse_lua_error(text ? text : "unknown error");
    }
    lua_close(state);
    return result;
}

std::string lua_syntax_text(const LuaSyntaxResult& result) {
    if (result.ok) return "Syntax OK";
    if (result.line > 0) return "Line " + std::to_string(result.line) + ": " + result.message;
    return result.message;
}

}  // namespace dravik

namespace dravik {
namespace {

std::string with_thousands(unsigned long long n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

}  // namespace

ScriptSizeNotice script_size_notice(std::size_t size, long long limit) {
    ScriptSizeNotice notice;
    notice.text = with_thousands(size) + " of " +
                  with_thousands(static_cast<unsigned long long>(std::max(0LL, limit))) +
                  " characters";
    notice.too_large = static_cast<long long>(size) > limit;
    if (notice.too_large) notice.text += ": too large for the logger";
    return notice;
}

}  // namespace dravik
