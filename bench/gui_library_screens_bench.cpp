// The library screens' two waits a racer notices. First, refilling a track
// list of 2,000 tracks after a region change or a search, with the cards in
// view painted. Second, the time from opening the preset browser's "Shared"
// tab to its first page drawn, against dravik-cloud on 127.0.0.1 holding 50
// shared dashboard presets. Median and p99 of repeated runs.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/connection_params.h"
#include "bench_timing.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "core/clock.h"
#include "core/logging.h"
#include "library/track_manager.h"
#include "ui/foundation/theme.h"
#include "ui/presets/preset_views.h"
#include "ui/presets/preset_widgets.h"
#include "ui/tracks/tracks_browser.h"

namespace {

using bench::ms_since;
using bench::Steady;
using bench::summarise;

// 2,000 tracks spread over Europe, each a small loop.
void write_library(const std::string& dir) {
    // The folders must exist before the files are written, since std::ofstream does not create
    // them.
    QDir().mkpath(QString::fromStdString(dir + "/data/venues"));
    QDir().mkpath(QString::fromStdString(dir + "/base/resource/settings"));
    // The track list looks its regions up by name, so the test library gets a copy of the real
    // region file.
    std::ifstream regions(std::string(DRAVIK_SOURCE_DIR) + "/resource/settings/geo_regions.json");
    std::ofstream(dir + "/base/resource/settings/geo_regions.json") << regions.rdbuf();
    for (int i = 0; i < 2000; ++i) {
        // A grid of 40 latitudes by 50 longitudes, from 40 to 53.65 and from -5 to 14.6 degrees.
        // Track 41, for example, lies at 40.35, -4.6.
        const double lat = 40 + (i % 40) * 0.35, lon = -5 + (i / 40) * 0.4;
        nlohmann::json points = nlohmann::json::array();
        // The 60 steps of 0.105 rad end at 6.195, just short of a full turn, so the last point
        // comes close to the first without repeating it.
        for (int k = 0; k < 60; ++k)
            points.push_back(
                {lat + 0.004 * std::sin(k * 0.105), lon + 0.006 * std::cos(k * 0.105)});
        // 7919 shares no factor with 2000, so each number from 0 to 1999 is used once but out of
        // order: tracks 0, 1 and 2 become Circuit 0, 1919 and 1838.
        const nlohmann::json venue = {{"id", std::to_string(10000 + i)},
                                      {"name", "Circuit " + std::to_string(i * 7919 % 2000)},
                                      {"created", "2020-01-01T00:00:00Z"},
                                      {"updated", "u"},
                                      {"start_finish", {lat, lon}},
                                      {"length", 2.5},
                                      {"track_map_array", points}};
        std::ofstream(dir + "/data/venues/" + std::to_string(10000 + i) + ".json") << venue.dump();
    }
}

// Runs the event loop in slices of up to 5 ms until done() holds, and returns false once the time
// is up. done() is tested before each slice, so it may be called many times, and a condition that
// already holds returns without handling events.
bool pump_until(const std::function<bool()>& done, int ms) {
    const auto start = Steady::now();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms_since(start) > ms) return false;
    }
    return true;
}

void track_list(const std::string& dir) {
    dravik::TrackManager tracks(dir + "/data", dir + "/base", "http://127.0.0.1:1");
    tracks.load_regions();
    tracks.load_tracks();
    dravik::ui::TracksBrowser browser;
    browser.resize(1024, 576);
    browser.show();
    browser.set_track_manager(&tracks);
    QComboBox* region = browser.region_selector();
    const int europe = region->findText("Europe"), asia = region->findText("Asia");
    std::vector<double> region_ms, search_ms;
    for (int run = 0; run < 40; ++run) {
        // Selecting the current index again emits no change signal, so the list is moved to Asia
        // first, outside the timing, to make the switch to Europe a real change.
        region->setCurrentIndex(asia);
        auto start = Steady::now();
        region->setCurrentIndex(europe);  // refills
        // repaint() paints before it returns, which keeps the painting inside the measured time;
        // update() would only queue it.
        browser.list()->viewport()->repaint();
        region_ms.push_back(ms_since(start));

        // Alternates between a broad and a narrower search. The text is set before the clock
        // starts and refill() is called directly, so the figure holds one refill and one paint.
        browser.search_field()->setText(run % 2 ? "circuit 1" : "circuit");
        start = Steady::now();
        browser.refill();
        browser.list()->viewport()->repaint();
        search_ms.push_back(ms_since(start));
    }
    const auto r = summarise(region_ms), s = summarise(search_ms);
    std::printf(
        "track list refill, %zu tracks in Europe: region change median %.2f ms p99 %.2f ms\n",
        tracks.filter_tracks_by_region("Europe").size(), r.median, r.p99);
    std::printf("track list refill after a search: median %.2f ms p99 %.2f ms\n", s.median, s.p99);
}

void shared_presets(const std::string& dir) {
    QProcess cloud;
    // Port 0 lets the system choose a free port, so the address has to be read from the server's
    // output.
    cloud.start(QString(DRAVIK_BIN_DIR) + "/dravik-cloud",
                {"--http-port", "0", "--data-dir", QString::fromStdString(dir + "/cloud")});
    std::string out;
    pump_until(
        [&] {
            // Output arrives in pieces, so it is gathered across calls; a READY split between two
            // reads is still found.
            out += cloud.readAllStandardOutput().toStdString();
            return out.find("READY") != std::string::npos;
        },
        20000);
    const auto at = out.find("HTTP ");
    if (at == std::string::npos) {
        std::printf("dravik-cloud did not start: no preset figure\n");
        return;
    }
    // Takes the rest of the line after "HTTP ", whose five characters are skipped. For "HTTP abc"
    // with the line break at position 8, the length is 8 - 0 - 5 = 3.
    const std::string base = out.substr(at + 5, out.find('\n', at) - at - 5);
    dravik::register_vantor_application(dravik::ConnectionParams::development().app_id, "", base);
    dravik::Clock& clock = dravik::ui::ui_clock();
    std::optional<dravik::VantorToken> token;
    dravik::VantorCallbacks login;
    login.success = [&](const dravik::VantorResult& r) { token = r.token; };
    // A failed login stores an empty token, so the wait below ends at once and does not run to its
    // limit.
    login.failure = [&](const dravik::VantorFailure&) { token = dravik::VantorToken{}; };
    dravik::vantor_login(clock, "rival@dravik.local", "dravik-demo", login);
    pump_until([&] { return token.has_value(); }, 10000);
    auto vantor = std::make_shared<dravik::VantorAPI>(*token, clock);
    int created = 0;
    // Each outcome raises the counter, so it counts answers and not presets stored. A refused
    // request therefore does not hold up the wait for all 50.
    for (int i = 0; i < 50; ++i) {
        dravik::VantorCallbacks c;
        c.redirect = [&](const dravik::VantorRedirect&, const dravik::VantorData&) { ++created; };
        c.success = [&](const dravik::VantorResult&) { ++created; };
        c.failure = [&](const dravik::VantorFailure&) { ++created; };
        vantor->presets.create({{"name", "Bench dash " + std::to_string(i)},
                                {"notes", "A shared page"},
                                {"preset_data", "{}"},
                                {"type", "dvk_dash"},
                                {"private", "False"}},
                               c);
    }
    pump_until([&] { return created == 50; }, 20000);
    std::vector<double> times;
    for (int run = 0; run < 20; ++run) {
        // Each run builds a new browser, so the figure includes constructing and showing the view
        // as well as fetching the page. A run that never reaches the loaded state is entered at
        // about 10 s.
        const auto start = Steady::now();
        dravik::ui::PresetBrowserView view("dvk_dash", vantor, nullptr);
        view.resize(1024, 576);
        view.show();
        view.tabs()->setCurrentWidget(view.shared());
        pump_until(
            [&] { return view.shared()->pager()->status() == dravik::PresetPager::Status::loaded; },
            10000);
        view.repaint();
        times.push_back(ms_since(start));
    }
    const auto f = summarise(times);
    std::printf("presets opened to the first shared page drawn: median %.2f ms p99 %.2f ms\n",
                f.median, f.p99);
    // Waiting here lets the server exit before main() removes the temporary folder that holds its
    // data.
    cloud.terminate();
    cloud.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dravik::log::Options options;
    options.console_level = dravik::log::Level::error;
    dravik::log::init(options);
    dravik::ui::apply_app_style(app);
    dravik::QtClock clock;
    dravik::ui::set_ui_clock(&clock);
    // One folder serves both measurements: the track list uses its data and base folders, the
    // server its cloud folder. The library must be written before track_list() loads it.
    QTemporaryDir dir;
    write_library(dir.path().toStdString());
    track_list(dir.path().toStdString());
    shared_presets(dir.path().toStdString());
    return 0;
}
