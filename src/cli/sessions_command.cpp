// dravik-cli sessions: the stored sessions, newest first, with --ago their
// ages as the sessions dialog shows them.
#include <cstdio>

#include "cli/cli_command.h"
#include "cli/session_args.h"
#include "store/datastore.h"
#include "store/session_text.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

// Lists the stored sessions as tab-separated lines: id, name, lap count, date and, on request,
// age. The database is opened for reading only, and store errors end the command with a message.
constexpr const char* kUsage = "sessions [--ago] [--db FILE]";

int run_sessions(CliArgs& args) {
    const auto db = args.take_option("--db");
    const bool ago = args.take_flag("--ago");
    std::vector<std::string> pos;
    std::string err;
    if (!args.error.empty()) return fail(args.error, 2);
    if (!args.positional(pos, err)) return fail(err, 2);
    if (!pos.empty()) return fail(std::string("usage: dravik-cli ") + kUsage, 2);
    try {
        // Without a database at the default location there is nothing to list, which is a success
        // with no output. A missing file named by --db throws instead.
        if (!session_database_exists(db)) return 0;
        DataStore store(store_paths::program_base_dir());
        store.open_db(db ? *db : store_paths::default_datastore_location(),
                      DataStore::Access::for_reading);
        // Read once, so that all ages are measured from the same moment.
        const double now = DataStore::local_now();
        for (const auto& s : store.get_sessions()) {
            std::printf("%lld\t%s\t%d\t%s", static_cast<long long>(s.session_id), s.name.c_str(),
                        s.lap_count, session_date_text(s.date).c_str());
            // The age as the sessions dialog shows it.
            if (ago) std::printf("\t%s", s.date ? session_age_text(*s.date, now).c_str() : "");
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("sessions", kUsage, run_sessions);

}  // namespace
}  // namespace dravik::cli
