// The System Status screen rendering one full status message (the simulated
// logger's every section): the status text on its own, and the screen
// rendering and drawing each section. Median and p99 of repeated runs.
#include <QApplication>
#include <QListWidget>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/status_text.h"
#include "bench_timing.h"
#include "core/logging.h"
#include "ui/foundation/theme.h"
#include "ui/status/status_view.h"

namespace {

using bench::ms_since;
using bench::Steady;
using bench::summarise;

const char* kStatus = R"({"status": {
    "system": {"model": "DVX_MK3", "ver_major": 2, "ver_minor": 12, "ver_bugfix": 1,
               "serial": "0417", "uptime": 3723500},
    "GPS": {"init": 1, "qual": 3, "lat": 47.2197, "lon": 14.7647, "sats": 11, "DOP": 0.8},
    "cell": {"init": 4, "IMEI": "354173279332239", "sig_str": 18, "number": "", "buff": 0,
             "state": "registered"},
    "bt": {"init": 1},
    "wifi": {"initialized": 1, "ap": {"active": true}, "client": {"active": true, "connected": true}},
    "imu": {"init": true},
    "logging": {"status": 1, "dur": 754200},
    "telemetry": {"status": 1, "dur": 754200},
    "track": {"status": 2, "trackId": 0, "inLap": 1, "armed": 1}}})";

}  // namespace

int main(int argc, char** argv) {
    dravik::log::Options options;
    options.console_level = dravik::log::Level::warning;
    dravik::log::init(options);
    QApplication app(argc, argv);
    dravik::ui::apply_app_style(app);
    const auto message = nlohmann::ordered_json::parse(kStatus);

    std::vector<double> text;
    for (int i = 0; i < 2000; ++i) {
        const auto start = Steady::now();
        const auto sections = dravik::render_status_screen(message["status"], "2.5.0", {}, nullptr);
        if (sections.size() != 11) return 1;
        text.push_back(ms_since(start));
    }
    const auto t = summarise(text);
    std::printf("status text of one full message: median %.3f ms, p99 %.3f ms\n", t.median, t.p99);

    dravik::ui::StatusView view(nullptr, nullptr);
    view.resize(1024, 576);
    view.show();
    view.show_status(message);
    std::vector<double> screen;
    for (int i = 0; i < 500; ++i) {
        view.menu()->setCurrentRow(2 + i % 9);  // every section of the message in turn
        const auto start = Steady::now();
        view.show_status(message);  // a new message re-renders the section shown
        (void)view.grab();          // and the whole screen is drawn
        screen.push_back(ms_since(start));
    }
    const auto s = summarise(screen);
    std::printf("status screen: a new message rendered and drawn: median %.3f ms, p99 %.3f ms\n",
                s.median, s.p99);
    return 0;
}
