// Session store figures, measured side by side in one run:
// - import of a generated 200,000-line log with 60 channels at mixed rates,
//   against the sqlite3 shell's .import of the same rows, gap-filled, from CSV
//   into a table of the same shape (same journal mode and sync level), with
//   SQLite's default page size and with the page size of our new files; the
//   medians of three runs, the three taking turns, each to its last
//   checkpoint (the shell's at its close);
// - export of that session, rows per second;
// - one lap's 10 channels from a 1-hour, 50 rows/s, 100-channel session,
//   cold and cached, through CachingAnalysisDatastore.
// Options: --lines N (default 200000), --write-log N FILE (only write a log,
// for peak-memory runs of dravik-cli import under /usr/bin/time -v).
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/clock.h"
#include "core/logging.h"
#include "store/caching_analysis_datastore.h"
#include "store_log_generator.h"

using namespace dravik;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// page_size 0: SQLite's default.
double time_sqlite_shell(const std::string& db, const std::string& csv,
                         const std::vector<std::string>& names, int page_size) {
    fs::remove(db);
    std::string schema = "CREATE TABLE datapoint (sample_id INTEGER";
    for (const auto& n : names) schema += ", \"" + n + "\" REAL";
    schema += ");";
    const std::string script = db + ".sql";
    std::ofstream out(script);
    if (page_size) out << "PRAGMA page_size=" << page_size << ";\n";
    out << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n"
        << schema << "\nCREATE INDEX datapoint_sample_id_index ON datapoint (sample_id);\n"
        << ".mode csv\n.import " << csv << " datapoint\n";
    out.close();
    const std::string command = "sqlite3 " + db + " < " + script + " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    log::Options options;
    options.console_level = log::Level::warning;
    log::init(options);
    std::size_t lines = 200000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lines" && i + 1 < argc) lines = std::stoul(argv[++i]);
        if (arg == "--write-log" && i + 2 < argc) {
            bench::write_generated_log(argv[i + 2], "", std::stoul(argv[i + 1]), 60);
            return 0;
        }
    }
    const fs::path dir =
        fs::temp_directory_path() / ("dravik_store_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string base = DRAVIK_SOURCE_DIR;

    // ---- import vs sqlite3 .import
    const std::string log_path = (dir / "bench.log").string();
    const std::string csv_path = (dir / "bench.csv").string();
    const auto generated = bench::write_generated_log(log_path, csv_path, lines, 60);
    std::printf(
        "store bench: %zu lines, 60 channels at 1000/50/25/10/5/1 per second (log %.1f MB)\n",
        lines, fs::file_size(log_path) / 1e6);

    std::vector<double> shell_t, shell_paged_t, ours_t;
    std::int64_t session = 0;
    for (int run = 0; run < 3; ++run) {
        shell_t.push_back(
            time_sqlite_shell((dir / "shell.sq3").string(), csv_path, generated.names, 0));
        fs::remove(dir / "ours.sq3");
        fs::remove(dir / "ours.sq3-wal");
        DataStore store(base);
        store.open_db((dir / "ours.sq3").string());
        const auto start = std::chrono::steady_clock::now();
        session = store.import_datalog(log_path, "bench");
        ours_t.push_back(seconds_since(start));
        shell_paged_t.push_back(
            time_sqlite_shell((dir / "shell.sq3").string(), csv_path, generated.names, 16384));
    }
    const double ours = median_of(ours_t);
    const double shell = median_of(shell_t);
    const double shell_paged = median_of(shell_paged_t);
    std::printf(
        "  import (parse, gap fill, lap statistics, sample rows, laps): %.2f s (%.0f lines/s)\n",
        ours, lines / ours);
    std::printf("  sqlite3 shell .import of the same rows pre-filled from CSV:  %.2f s\n", shell);
    std::printf("  the same with 16 KiB pages, as our new files have:         %.2f s\n",
                shell_paged);
    std::printf("  ratio ours / shell: %.2f (goal <= 0.8); with the same pages: %.2f\n",
                ours / shell, ours / shell_paged);

    // ---- export
    {
        DataStore store(base);
        store.open_db((dir / "ours.sq3").string());
        std::ofstream out((dir / "export.log").string(), std::ios::binary);
        const auto start = std::chrono::steady_clock::now();
        const auto rows = store.export_session(session, out);
        out.close();
        const double s = seconds_since(start);
        std::printf("  export: %zu rows in %.2f s (%.0f rows/s)\n", rows, s, rows / s);
    }

    // ---- query: one lap's 10 channels from a 1-hour session, 50 rows/s, 100 channels
    {
        const std::string hour_log = (dir / "hour.log").string();
        bench::write_generated_log(hour_log, "", 3600 * 50, 100);
        const std::string db = (dir / "hour.sq3").string();
        std::int64_t id = 0;
        {
            DataStore store(base);
            store.open_db(db);
            const auto start = std::chrono::steady_clock::now();
            id = store.import_datalog(hour_log, "hour");
            std::printf("  1-hour session (180,000 lines, 100 channels) imported in %.2f s\n",
                        seconds_since(start));
        }
        ManualClock clock;
        CachingAnalysisDatastore store(base, clock);
        store.open_db(db);  // fresh connection: SQLite's page cache is empty
        const std::vector<std::string> channels = {"Speed",    "Latitude", "Longitude", "Sensor10",
                                                   "Sensor20", "Sensor30", "Sensor40",  "Sensor50",
                                                   "Sensor60", "Sensor70"};
        std::size_t points = 0;
        const auto fetch = [&] {
            const auto start = std::chrono::steady_clock::now();
            store.get_channel_data(SourceRef(10, id), channels, [&](const ChannelDataMap& r) {
                points = 0;
                for (const auto& [name, data] : r)
                    if (data && data->values) points += data->values->size();
            });
            store.wait_idle();
            clock.run_pending();
            return seconds_since(start);
        };
        const double cold = fetch();
        const double cached = fetch();
        std::printf("  query one lap x 10 channels (%zu values): cold %.2f ms, cached %.3f ms\n",
                    points, cold * 1e3, cached * 1e3);
    }
    fs::remove_all(dir);
    return 0;
}
