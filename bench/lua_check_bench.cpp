// The script editor's Lua syntax check of a 64 KB script, as it runs after a
// pause in typing. Target: under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "config/lua_syntax_check.h"

using namespace dravik;

namespace {

// A logger script of the usual shape: functions, tables, loops and
// conditions, repeated up to the size.
std::string lua_script(std::size_t size) {
    std::string script;
    for (int i = 0; script.size() < size; ++i) {
        const std::string n = std::to_string(i);
        script += "-- channel group " + n +
                  "\n"
                  "limits" +
                  n +
                  " = {oil = 80, water = 105, rpm = 7200}\n"
                  "function check" +
                  n +
                  "(values)\n"
                  "  for name, limit in pairs(limits" +
                  n +
                  ") do\n"
                  "    local v = values[name] or 0\n"
                  "    if v > limit then setChannel(" +
                  n +
                  ", v // 2) elseif v < 0 then goto skip end\n"
                  "  end\n"
                  "  ::skip::\n"
                  "  return \"group " +
                  n +
                  " ok\"\n"
                  "end\n";
    }
    return script;
}

void BM_LuaCheck64KB(benchmark::State& state) {
    const std::string script = lua_script(64 * 1024);
    for (auto _ : state) {
        const LuaSyntaxResult r = check_lua_syntax(script);
        if (!r.ok) state.SkipWithError(r.message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::to_string(script.size()) + " bytes");
}
BENCHMARK(BM_LuaCheck64KB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
