// dravik-cli import: imports a log file (ours, or another logger's: NMEA,
// GPX, RaceChrono CSV, VBOX, plain CSV) as a new session.
#include <unistd.h>

#include <QFileInfo>
#include <cstdio>

#include "cli/cli_command.h"
#include "store/datastore.h"
#include "store/foreign/foreign_log.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

// Opens the store, hands the file to import_any_log with a name, notes and a progress callback,
// and prints the new session's number. For a format other than our own it adds the format, the
// sample count and the importer's notes. Progress is drawn on stderr, and only on a terminal, so
// stdout holds just the results.
constexpr const char* kUsage =
    "import FILE [--name NAME] [--notes TEXT] [--db FILE]  (our .log, NMEA, GPX, RaceChrono CSV "
    "v3, VBOX .vbo or CSV)";

int run_import(CliArgs& args) {
    const auto db = args.take_option("--db");
    const auto name = args.take_option("--name");
    const auto notes = args.take_option("--notes");
    if (!args.error.empty()) return fail(args.error, 2);
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err)) return fail(err, 2);
    if (pos.size() != 1) return fail(std::string("usage: dravik-cli ") + kUsage, 2);
    const std::string& file = pos[0];

    const bool terminal = isatty(fileno(stderr));
    // -1 means that nothing has been drawn yet. It lets 0 % be drawn, and tells the code below
    // whether a progress line needs ending.
    int shown = -1;
    const auto progress = [&](double percent) {
        // Cutting to whole percents limits the redraws: 41.2 and 41.9 both give 41, and the second
        // is skipped.
        const int whole = static_cast<int>(percent);
        if (!terminal || whole == shown) return;
        shown = whole;
        std::fprintf(stderr, "\rImporting %s: %3d%%", file.c_str(), whole);
        std::fflush(stderr);
    };
    try {
        DataStore store(store_paths::program_base_dir());
        store.open_db(db ? *db : store_paths::default_datastore_location());
        // completeBaseName drops the folder and the last extension only, so "logs/day.one.csv"
        // becomes "day.one".
        const std::string session_name =
            name ? *name : QFileInfo(QString::fromStdString(file)).completeBaseName().toStdString();
        const ImportedLog imported =
            import_any_log(store, file, session_name, notes.value_or(""), progress);
        if (terminal && shown >= 0) std::fprintf(stderr, "\n");
        std::printf("Imported session %lld\n", static_cast<long long>(imported.session_id));
        if (imported.report.format != LogFormat::ours) {
            std::printf("Read as %s: %zu samples\n", log_format_name(imported.report.format),
                        imported.report.rows);
            for (const std::string& note : imported.report.notes())
                std::printf("%s\n", note.c_str());
        }
    } catch (const std::exception& e) {
        // An import can fail with the progress line half drawn; the newline keeps the error from
        // being appended to it.
        if (terminal && shown >= 0) std::fprintf(stderr, "\n");
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("import", kUsage, run_import);

}  // namespace
}  // namespace dravik::cli
