// dravik-cli script-check: whether a Lua script parses, as the script editor
// says under its text. The script is never run.
#include <cstdio>

#include "cli/cli_command.h"
#include "config/lua_syntax_check.h"
#include "core/file_util.h"

namespace dravik::cli {
namespace {

// Far beyond any logger's script space; a larger file is not a script.
constexpr std::size_t SCRIPT_CHECK_MAX_BYTES = 64u * 1024 * 1024;

int run_script_check(CliArgs& args) {
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err) || pos.size() != 1)
        return fail(err.empty() ? "usage: dravik-cli script-check FILE" : err, 2);
    const std::string& path = pos[0];
    std::string read_error;
    const auto script = read_text_file(path, SCRIPT_CHECK_MAX_BYTES, read_error);
    if (!script) return fail(path + ": " + read_error, 2);
    const LuaSyntaxResult result = check_lua_syntax(*script);
    if (result.ok) {
        std::puts("OK");
        return 0;
    }
    const std::string where = result.line > 0 ? path + ":" + std::to_string(result.line) : path;
    std::printf("%s: %s\n", where.c_str(), result.message.c_str());
    return 1;
}

CliRegistrar reg_script_check("script-check", "script-check FILE", run_script_check);

}  // namespace
}  // namespace dravik::cli
