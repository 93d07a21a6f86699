// The analysis screen against a session database of five sessions, one of
// them an hour at 50 Hz (180,000 rows, 30 channels):
//  1. entering the screen with two laps of the hour selected, until the
//     default page's first frame with data is drawn: the work (wall time)
//     and, apart, the screen's own fixed waits (the 0.5 s before the session
//     list restores and its 0.1 s steps), which run on the GUI clock;
//  2. one playback tick plus the repaint of a page of 6 line charts with 4
//     laps each (median and p99);
//  3. the sessions dialog listing 500 sessions, until its first frame.
// Usage: gui_analysis_bench [--rows N]
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_timing.h"
#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "live/system_channels.h"
#include "store/caching_analysis_datastore.h"
#include "store_log_generator.h"
#include "ui/analysis/analysis_view.h"
#include "ui/analysis/session_list_view.h"
#include "ui/analysis/sessions_dialog.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/line_chart_gauge.h"

namespace {

using namespace dravik;
using ::bench::ms_since;
using WallClock = ::bench::Steady;

// A fresh screen over the database, as at each start of the application.
struct Screen {
    // Belongs to main and is shared by the screens in turn, so its time runs on from one to the
    // next. Waits have to be taken as differences of now_ms().
    ManualClock& clock;
    // Members are destroyed in reverse order: the window goes first, and with it the view it owns,
    // then the store, catalogue and prefs which that view was given. Keep window declared after
    // them.
    DravikUserPrefs prefs;
    SystemChannels catalogue{DRAVIK_SOURCE_DIR};
    CachingAnalysisDatastore store;
    QMainWindow window;
    ui::AnalysisView* view = nullptr;

    // The comma expression for prefs creates the directory before DravikUserPrefs is handed its
    // path.
    Screen(ManualClock& c, const std::string& dir, const std::string& db)
        : clock(c),
          prefs((QDir().mkpath(QString::fromStdString(dir)), dir), dir),
          store(DRAVIK_SOURCE_DIR, c) {
        prefs.load();
        prefs.set_pref(prefs::kHelp, "analysis_welcome", false);
        store.open_db(db);
    }
    // Lets background work of the store finish while the window and view still exist, as members
    // are destroyed only after this body.
    ~Screen() { store.wait_idle(); }
    // Preferences that choose the page and laps have to be set before this call. The window gets
    // its size and is shown before the view is entered, so layout and drawing work on 1024 x 576.
    void open() {
        view = new ui::AnalysisView(
            {store, prefs, catalogue, nullptr, nullptr, nullptr, DRAVIK_SOURCE_DIR});
        window.setCentralWidget(view);
        window.resize(1024, 576);
        window.show();
        view->enter();
    }
    // Moves the GUI clock in 10 ms steps until done() holds; false after 60 s of it.
    bool run_until(const std::function<bool()>& done) {
        // 6000 steps of 10 ms make the 60 s. Each step first lets the store finish its work, then
        // fires due timers, then delivers Qt events, and only then asks done(). As the clock moves
        // by hand, the waits cost no real time.
        for (int i = 0; i < 6000; ++i) {
            store.wait_idle();
            clock.advance(10);
            QCoreApplication::processEvents();
            if (done()) return true;
        }
        return false;
    }
    // Looks at the current page only and gives null while it has no line chart, so callers polling
    // during start-up must check the result.
    ui::LineChartGauge* first_chart() {
        for (auto* host : view->current_page()->hosts())
            if (auto* g = dynamic_cast<ui::LineChartGauge*>(host->gauge())) return g;
        return nullptr;
    }
    // Paints at once into an image in memory instead of asking for a later repaint, so a timing
    // around this call includes the painting.
    void draw(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        widget.render(&p);
    }
};

// For session 3 and laps 1 and 2 this gives {"sessions":{"3":{"selected_laps":[1,2]}}}. The
// session id is a string because it is a JSON object key.
std::string selection(std::int64_t session, std::initializer_list<int> laps) {
    nlohmann::json list = nlohmann::json::array();
    for (int lap : laps) list.push_back(lap);
    return nlohmann::json{{"sessions", {{std::to_string(session), {{"selected_laps", list}}}}}}
        .dump();
}

// Three rows of two charts, one channel each. The index r * 2 + c runs from 0 to 5, so row 2,
// column 1 shows "Sensor14"; the channel list must keep six names.
nlohmann::json six_charts_page() {
    const char* channels[] = {"Speed", "Sensor10", "Sensor11", "Sensor12", "Sensor13", "Sensor14"};
    nlohmann::json rows = nlohmann::json::array();
    for (int r = 0; r < 3; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < 2; ++c)
            row.push_back({{"config",
                            {{"Gauge Type", {{"gauge", "Line Chart"}}},
                             {"Channel", {{"channel", {channels[r * 2 + c]}}}},
                             {"Splitter height", 140}}}});
        rows.push_back(row);
    }
    return {{"dash_type", "flowgauge"}, {"dash_name", "Six"}, {"locked", true}, {"gauges", rows}};
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rows = 3600 * 50;
    // Stops one short of the end so that argv[i + 1] exists; a "--rows" without a value is
    // ignored, and the last of several wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rows") rows = std::stoul(argv[i + 1]);
    // Qt picks its platform plugin when QApplication is constructed, so this has to come before
    // it. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    log::Options options;
    options.console_level = log::Level::error;
    log::init(options);
    QApplication app(argc, argv);
    ui::apply_app_style(app);
    ManualClock clock;
    // Set before the first widget is built, so that the screen's timers run on the clock that the
    // bench moves.
    ui::set_ui_clock(&clock);
    ui::set_ui_resource_dir(DRAVIK_SOURCE_DIR);

    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string db = dir + "/datastore.sq3";
    std::int64_t hour = 0;
    {
        // The store lives only in this block, so it is closed before the screens below open the
        // same database.
        CachingAnalysisDatastore store(DRAVIK_SOURCE_DIR, clock);
        store.open_db(db);
        const auto start = WallClock::now();
        for (int s = 0; s < 5; ++s) {
            const std::string log = dir + "/s" + std::to_string(s) + ".log";
            // The third session gets the full row count. The other four have 3000 rows, one minute
            // at 50 Hz, and just fill up the database.
            dravik::bench::write_generated_log(log, "", s == 2 ? rows : 3000, 30, 50, true);
            const std::int64_t id = store.import_datalog(log, "Session " + std::to_string(s));
            if (s == 2) hour = id;
        }
        std::printf("database: 5 sessions, one of %zu rows x 30 channels (%.0f ms to import)\n",
                    rows, ms_since(start));
    }

    // 1. Entering the screen until the default page draws its first frame with data.
    std::vector<double> enter_ms;
    // Overwritten by each run, so the figure printed is that of the last one.
    std::int64_t waits_ms = 0;
    for (int r = 0; r < 5; ++r) {
        // Each run has its own preference directory and a new store, so that no run finds the
        // cache of the one before. Building them is not timed, as the start is taken afterwards.
        Screen s(clock, dir + "/p" + std::to_string(r), db);
        s.prefs.set_pref(prefs::kSelectedSessionsLaps.section, prefs::kSelectedSessionsLaps.option,
                         selection(hour, {1, 2}));
        // Two clocks are read: this one gives the screen's fixed waits, and the wall clock below
        // gives the work done.
        const std::int64_t virtual_start = clock.now_ms();
        const auto start = WallClock::now();
        s.open();
        // The chart gets one plot for each selected lap, so two plots mean that both laps have
        // arrived.
        const bool ok = s.run_until([&] {
            auto* chart = s.first_chart();
            return chart && chart->plot_count() == 2;
        });
        s.draw(s.window);
        enter_ms.push_back(ms_since(start));
        waits_ms = clock.now_ms() - virtual_start;
        if (!ok) std::printf("entering: the laps never reached the chart\n");
    }
    // With five runs, the median is the third fastest, and p99 (index 4) is simply the slowest.
    const auto entering = ::bench::summarise(enter_ms);
    std::printf(
        "entering to the first frame with data: median %.1f ms, p99 %.1f ms of work "
        "(5 runs, a fresh datastore cache each); plus %lld ms of the screen's own waits on the "
        "GUI clock\n",
        entering.median, entering.p99, static_cast<long long>(waits_ms));

    // 2. One playback tick and the repaint of 6 line charts with 4 laps each.
    {
        Screen s(clock, dir + "/tick", db);
        s.prefs.set_pref_dict(ui::ANALYSIS_SECTION, "six", six_charts_page());
        s.prefs.set_pref(prefs::kSelectedSessionsLaps.section, prefs::kSelectedSessionsLaps.option,
                         selection(hour, {1, 2, 3, 4}));
        s.open();
        // Playback starts right after this, so it waits until all six charts hold their four laps
        // and the longest lap is known; a tick over half-loaded charts would look too cheap.
        s.run_until([&] {
            std::size_t full = 0;
            for (auto* host : s.view->current_page()->hosts())
                if (auto* g = dynamic_cast<ui::LineChartGauge*>(host->gauge()))
                    full += g->plot_count() == 4;
            return full == 6 && s.view->playback().longest_lap().has_value();
        });
        QWidget& page = *s.view->current_page();
        s.draw(page);  // warm-up: static layers cached
        s.view->playback().play();
        std::vector<double> ticks, tick_only;
        for (int i = 0; i < 300; ++i) {
            const auto start = WallClock::now();
            // Moves the clock by exactly one playback period, so each pass measures one tick.
            clock.advance(DataPlaybackControl::TICK_MS);
            // Read before the repaint, while the value stored below runs from the same start and
            // so covers tick and repaint together.
            tick_only.push_back(ms_since(start));
            s.draw(page);
            ticks.push_back(ms_since(start));
        }
        // Over 300 passes, p99 is the sorted value at index 297, the third slowest.
        const auto f = ::bench::summarise(ticks);
        const auto t = ::bench::summarise(tick_only);
        std::printf(
            "playback tick + repaint of 6 line charts x 4 laps: median %.2f ms, p99 %.2f ms "
            "(the tick alone: median %.2f ms)\n",
            f.median, f.p99, t.median);
    }

    // 3. The sessions dialog listing 500 sessions.
    {
        // A database of its own, so that the list holds exactly the 500 sessions checked for below
        // and not the five from before.
        const std::string many = dir + "/many.sq3";
        {
            DataStore store(DRAVIK_SOURCE_DIR);
            store.open_db(many);
            for (int i = 0; i < 500; ++i) store.create_session("Session " + std::to_string(i));
        }
        Screen s(clock, dir + "/many", many);
        s.open();
        // The session list has to finish restoring first, or that work would fall into the first
        // dialog timing.
        s.run_until([&] { return s.view->session_list()->initialized(); });
        std::vector<double> lists;
        for (int r = 0; r < 7; ++r) {
            if (s.view->sessions_dialog()) s.view->sessions_dialog()->dismiss();
            clock.advance(0);
            // No event loop is running, so objects marked with deleteLater are deleted by hand
            // here. This comes before the start is taken, so clearing away the last dialog is not
            // counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const auto start = WallClock::now();
            s.view->open_sessions_dialog();
            // Skips the delay without real time passing, so the timing holds only the work of
            // filling the list.
            clock.advance(ui::SESSIONS_LIST_DELAY_MS);  // its "Loading..." wait, on the clock
            s.draw(s.window);
            lists.push_back(ms_since(start));
            if (s.view->sessions_view()->listed_names().size() != 500)
                std::printf("sessions dialog: %zu listed\n",
                            s.view->sessions_view()->listed_names().size());
        }
        // The same read once more without the dialog, to show how much of the figure is the
        // database.
        const auto query_start = WallClock::now();
        const auto listed = s.store.get_sessions();
        std::printf("  of which reading the %zu sessions: %.1f ms\n", listed.size(),
                    ms_since(query_start));
        // With seven runs, the median is index 3 and p99 is index 6, the slowest.
        const auto f = ::bench::summarise(lists);
        std::printf(
            "sessions dialog listing 500 sessions to its first frame: median %.1f ms, "
            "p99 %.1f ms (plus its 100 ms \"Loading...\" wait)\n",
            f.median, f.p99);
    }
    return 0;
}
