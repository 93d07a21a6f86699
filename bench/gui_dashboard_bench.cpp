// The dashboard's cost on one core, offscreen: 4 pages of 12 gauges plus the
// gauge bar, 50 data bus cycles a second for 20 s of data, each cycle
// appended to the live buffer and painted. Also the whole-process cold start
// of `dravik --view home|dash --grab ... --grab-after 0` (median of 10 runs).
#include <sys/resource.h>

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "live/sample.h"
#include "live/system_channels.h"
#include "ui/dashboard/dashboard_view.h"
#include "ui/foundation/theme.h"

using namespace dravik;

namespace {

// User plus system time of the whole process, threads included. It also holds everything spent
// since start-up, so only the difference between two calls means anything.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Gauge types repeat by position within the page, while channels carry on from one page to the
// next: page 1 starts at channels[12]. Both lists must be non-empty, because their sizes are used
// as divisors.
nlohmann::json page(int index, const std::vector<std::string>& channels,
                    const std::vector<std::string>& types) {
    nlohmann::json rows = nlohmann::json::array();
    for (int r = 0; r < 3; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int g = 0; g < 4; ++g) {
            const int n = r * 4 + g;
            row.push_back(
                {{"config",
                  {{"Gauge Type", {{"gauge", types[n % types.size()]}}},
                   {"Channel", {{"channel", channels[(index * 12 + n) % channels.size()]}}},
                   {"Splitter height", 140}}}});
        }
        rows.push_back(row);
    }
    return {{"dash_type", "flowgauge"},
            {"dash_name", std::to_string(index)},
            {"locked", true},
            {"gauges", rows}};
}

// Starts the real program through the shell and times it to its exit. The temporary folder serves
// as home and data folder for every run of one call, so later runs find what earlier ones stored.
// One non-zero exit gives up the whole measurement and returns -1.
double cold_start_ms(const std::string& view) {
    std::vector<double> runs;
    QTemporaryDir dir;
    const std::string cmd = "XDG_DATA_HOME=" + dir.path().toStdString() +
                            " HOME=" + dir.path().toStdString() + " QT_QPA_PLATFORM=offscreen " +
                            DRAVIK_BIN_DIR + "/dravik --conn_type wifi --port 127.0.0.1 --view " +
                            view + " --grab " + dir.path().toStdString() +
                            "/g.png --grab-after 0 >/dev/null 2>&1";
    for (int i = 0; i < 11; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return -1;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (i > 0) runs.push_back(ms);  // the first run warms the page cache
    }
    // Ten runs remain after the first is dropped, so index 5 is the sixth smallest, the upper of
    // the two middle values.
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

// Options: --no-start skips the cold start; --types A,B,... puts other gauge
// types on the pages (default Analog,Digital,Bargraph,Tiny Digital).
int main(int argc, char** argv) {
    bool cold_start = true;
    std::vector<std::string> types = {"Analog", "Digital", "Bargraph", "Tiny Digital"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-start") {
            cold_start = false;
        } else if (arg == "--types" && i + 1 < argc) {
            // The given list replaces the defaults. It is split at commas only, so a name with a
            // space such as "Tiny Digital" stays whole when the shell passes it as one argument.
            types.clear();
            std::stringstream list(argv[++i]);
            for (std::string t; std::getline(list, t, ',');) types.push_back(t);
        } else {
            // Also reached when --types is the last argument and has no list after it.
            std::fprintf(stderr, "usage: gui_dashboard_bench [--no-start] [--types A,B,...]\n");
            return 2;
        }
    }
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    log::Options options;
    options.console_level = log::Level::error;
    log::init(options);
    QApplication app(argc, argv);
    ui::apply_app_style(app);
    // Time in the UI moves only when advance() is called, which ties it to the simulated data and
    // not to how fast the machine gets through the cycles. Declared before the window, the clock
    // also outlives the widgets.
    ManualClock clock;
    ui::set_ui_clock(&clock);

    QTemporaryDir dir;
    DravikUserPrefs prefs(dir.path().toStdString(), dir.path().toStdString());
    prefs.load();
    prefs.set_pref(prefs::kHelp, "dashboard_gauge_help",
                   false);  // a returning user: the first-visit help was read
    // The lap channels first, for the gauge types that always show them.
    std::vector<std::string> channels = {"ElapsedTime", "Distance", "PredTime", "LapTime",
                                         "CurrentLap",  "LapCount", "LapDelta"};
    // Fills up to 60 names, Channel7 to Channel59. The four pages take indexes 0 to 47, so no
    // channel appears on two gauges, and the lap channels all land on page 0.
    for (int c = static_cast<int>(channels.size()); c < 60; ++c)
        channels.push_back("Channel" + std::to_string(c));
    for (int p = 0; p < 4; ++p)
        prefs.set_pref_dict("dashboard", "page" + std::to_string(p), page(p, channels, types));
    SystemChannels catalogue(DRAVIK_SOURCE_DIR);
    auto bus = DataBusFactory::create_standard_databus(catalogue);
    QMainWindow window;
    // setCentralWidget() hands the view to the window. The window is declared after the
    // preferences, catalogue and bus, so it is destroyed first and takes the view with it while
    // they still exist.
    auto* view = new ui::DashboardView(*bus, prefs, catalogue, nullptr, DRAVIK_SOURCE_DIR);
    window.setCentralWidget(view);
    window.resize(1024, 576);
    window.show();
    view->enter();

    nlohmann::ordered_json meta = nlohmann::ordered_json::array();
    for (const auto& c : channels)
        meta.push_back({{"nm", c}, {"ut", ""}, {"min", 0}, {"max", 1000}, {"prec", 1}, {"sr", 50}});
    ChannelMetaCollection collection;
    collection.fromJson(meta);
    Sample sample;
    sample.metas = collection;
    bus->update_channel_meta(collection);
    bus->notify_listeners();
    // The manual clock stands still by itself, so the rebuild delay is stepped over here, before
    // any cycle is run.
    clock.advance(ui::META_REBUILD_DELAY_MS);
    clock.advance(0);
    QCoreApplication::processEvents();

    // One bus cycle: all channels get the same new value, a sine between 100 and 900 that stays
    // inside the declared range of 0 to 1000. The 20 ms step is one period at 50 Hz. Nothing
    // sleeps, so the cycles run back to back.
    auto cycle = [&](int i) {
        sample.samples.clear();
        for (const auto& m : sample.metas.channel_metas)
            sample.samples.push_back({500 + 400 * std::sin(i * 0.05), m});
        bus->update_samples(sample);
        bus->notify_listeners();
        clock.advance(20);
        QCoreApplication::processEvents();  // paints what changed
    };
    for (int i = 0; i < 100; ++i) cycle(i);  // warm-up
    const int cycles = 50 * 20;
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) cycle(i);
    const double cpu = cpu_seconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    // CPU time is set against the 20 s of data, not against the wall time, which is printed for
    // information. With 2 s of CPU over the 1000 cycles this prints 2.0 ms per cycle and 10 % of a
    // core.
    std::printf(
        "dashboard, 4 pages x 12 gauges + bar, %d cycles (20 s at 50/s): %.1f ms CPU per cycle, "
        "%.1f %% of a core at 50 cycles/s (run took %.2f s)\n",
        cycles, cpu / cycles * 1000, cpu / 20.0 * 100, wall);
    if (!cold_start) return 0;
    // Each call makes its own temporary folder, so the order in which the two arguments are
    // evaluated does not matter. A figure of -1 means that a run failed.
    std::printf(
        "cold start to the first painted window, whole process, median of 10: home %.0f ms, dash "
        "%.0f ms\n",
        cold_start_ms("home"), cold_start_ms("dash"));
    return 0;
}
