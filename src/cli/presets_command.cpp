// dravik-cli presets: the local preset library (list, show) and bringing it
// up to date from the cloud service (refresh).
#include <cstdio>

#include "app/connection_params.h"
#include "cli/cli_command.h"
#include "cloud/vantor_application.h"
#include "core/paths.h"
#include "library/preset_manager.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

// Checks the whole command line first, then loads the local preset library and lists it, prints
// one preset, or refreshes it from the cloud service. All verbs share one PresetManager, which
// gets its default presets checked before the load. Results go to stdout, load errors and refresh
// progress to stderr. A load error does not stop the verb, but it is remembered for the exit
// status.
constexpr const char* kUsage =
    "usage: dravik-cli presets list [--type T] | show ID | refresh [--url BASE]";

int run_presets(CliArgs& args) {
    const auto url = args.take_option("--url");
    const auto type = args.take_option("--type");
    std::vector<std::string> pos;
    std::string err;
    if (!args.error.empty()) return fail(args.error + "\n" + kUsage, 2);
    if (!args.positional(pos, err) || pos.empty())
        return fail((err.empty() ? "" : err + "\n") + kUsage, 2);
    const std::string verb = pos[0];
    // Verb and word count are tested together, which is why pos[1] can be read for show further
    // down.
    const bool known = (verb == "list" && pos.size() == 1) || (verb == "show" && pos.size() == 2) ||
                       (verb == "refresh" && pos.size() == 1);
    // An option given with a verb that does not use it is refused, not ignored: --type belongs to
    // list, --url to refresh.
    if (!known || (type && verb != "list") || (url && verb != "refresh")) return fail(kUsage, 2);
    std::int64_t id = 0;
    if (verb == "show") {
        try {
            // Read before the data folder is touched, so a malformed number ends with status 2 and
            // nothing is loaded.
            id = preset_id_from_json(pos[1]);
        } catch (const PresetError& e) {
            return fail(e.what(), 2);
        }
    }

    const std::string data_dir = paths::get_default_data_dir();
    paths::ensure_dir(data_dir);
    // A --url value is used as the base just as given; otherwise the base comes from the
    // production connection settings.
    PresetManager manager(data_dir, store_paths::program_base_dir(),
                          url ? *url : cloud_base_url(ConnectionParams::production().api_uri));
    manager.check_load_default_presets();
    // Broken files do not stop the others from loading; they are reported, and
    // list and show then end with status 1.
    std::optional<std::string> load_error;
    // Each error overwrites the one before it, so when several files are broken only the last is
    // printed.
    manager.load_presets({}, {}, [&load_error](const std::string& e) { load_error = e; });
    if (load_error) std::fprintf(stderr, "dravik-cli: %s\n", load_error->c_str());

    try {
        if (verb == "list") {
            for (const auto& [pid, p] : *manager.presets()) {
                // The type must match type_key() exactly. A type that matches nothing prints no
                // lines and is not an error.
                if (type && p->type_key() != *type) continue;
                std::printf("%lld\t%s\t%s\n", static_cast<long long>(pid), p->type_key().c_str(),
                            p->display_name().c_str());
            }
        } else if (verb == "show") {
            const auto p = manager.get_preset_by_id(id);
            if (!p) return fail("No preset " + pos[1]);
            // Printed through "%s" with no newline added, so the output is the file text
            // unchanged.
            std::printf("%s", p->to_file_text().c_str());
        } else {
            // A progress report with a message prints that alone; the count is shown only when
            // both count and total are present, for example "12/80".
            manager.refresh([](const LibraryProgress& p) {
                if (p.message)
                    std::fprintf(stderr, "%s\n", p.message->c_str());
                else if (p.count && p.total)
                    std::fprintf(stderr, "%lld/%lld\n", *p.count, *p.total);
            });
            const auto counts = manager.last_refresh_counts();
            std::printf("Presets: %zu (%lld new, %lld changed)\n", manager.presets()->size(),
                        counts.added, counts.changed);
            // Returns here, past the load_error test below, so files that failed to load before
            // the refresh do not affect its status.
            return 0;
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return load_error ? 1 : 0;
}

// Listed without the "usage: dravik-cli " that the command's own errors start with.
CliRegistrar reg("presets", kUsage + sizeof("usage: dravik-cli ") - 1, run_presets);

}  // namespace
}  // namespace dravik::cli
