// dravik-cli prefs: read and change preferences without the GUI.
#include <cstdio>

#include "cli/cli_command.h"
#include "core/dravik_user_prefs.h"
#include "core/paths.h"

namespace dravik::cli {
namespace {

// Loads the preferences from the default data folder and runs one verb on them: path, list and get
// only print, while set changes an option and saves the file. Each verb is matched together with
// its exact number of words, so a known verb with too few or too many falls through to the usage
// error at the end.
int run_prefs(CliArgs& args) {
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err)) return fail(err, 2);
    if (pos.empty()) return fail("usage: dravik-cli prefs get|set|list|path ...", 2);

    const std::string data_dir = paths::get_default_data_dir();
    // The folder is made sure of before any verb runs, so even a first call that only reads may
    // create it.
    paths::ensure_dir(data_dir);
    DravikUserPrefs prefs(data_dir, paths::get_default_user_files_dir());
    prefs.load();

    const std::string& verb = pos[0];
    try {
        if (verb == "path" && pos.size() == 1) {
            std::printf("%s\n", prefs.prefs_file().c_str());
            return 0;
        }
        if (verb == "list" && pos.size() == 1) {
            // The output is one SECTION.OPTION=VALUE per line, with the value printed as it is and
            // no quoting.
            for (const auto& [section, option, value] : prefs.all_options())
                std::printf("%s.%s=%s\n", section.c_str(), option.c_str(), value.c_str());
            return 0;
        }
        if (verb == "get" && pos.size() == 3) {
            const auto value = prefs.get_pref(pos[1], pos[2]);
            // An absent option is an error with no output on stdout, so it differs from an option
            // set to empty text, which prints an empty line.
            if (!value) return fail("no option " + pos[1] + "." + pos[2]);
            std::printf("%s\n", value->c_str());
            return 0;
        }
        if (verb == "set" && pos.size() == 4) {
            // The section is prepared before the option is set in it; set_pref comes second for
            // that reason.
            prefs.init_pref_section(pos[1]);
            prefs.set_pref(pos[1], pos[2], pos[3]);
            // Saved again even when the value was already set: the command promises it is on disk.
            const std::string save_error = prefs.save();
            if (!save_error.empty())
                return fail("could not save " + prefs.prefs_file() + ": " + save_error);
            return 0;
        }
    } catch (const NoSectionError& e) {
        return fail(e.what());
    }
    return fail(
        "usage: dravik-cli prefs get SECTION OPTION | set SECTION OPTION VALUE | list | path", 2);
}

CliRegistrar reg("prefs", "prefs get SECTION OPTION | set SECTION OPTION VALUE | list | path",
                 run_prefs);

}  // namespace
}  // namespace dravik::cli
