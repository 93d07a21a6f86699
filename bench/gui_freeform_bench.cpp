// A free-form dashboard page of many gauges, offscreen: the time from
// restoring its record to its first picture, for 500 to 5000 gauges
// (a step linear in the gauge count keeps the ratios near 2).
#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "bench_timing.h"
#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "ui/pages/freeform_view.h"

using namespace dravik;

namespace {

// A store that reports itself open but lists no channels and drops each data request without
// calling back, so no session data enters the timing.
struct NoData : ui::PageDataStore {
    std::vector<ChannelMeta> get_channel_list(const SourceRef*) const override { return {}; }
    void get_channel_data(const SourceRef&, const std::vector<std::string>&,
                          std::function<void(const Results&)>) override {}
    bool is_open() const override { return true; }
};

nlohmann::json record(int gauges) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < gauges; ++i) {
        // 37 and 61 share no factor with 100, so x and y each step through 100 different values
        // from 0.05 to 0.941; gauge 1 sits at 0.383, 0.599. The pattern repeats every 100 gauges,
        // so 500 gauges lie five deep at each spot.
        const double x = 0.05 + 0.9 * ((i * 37) % 100) / 100.0,
                     y = 0.05 + 0.9 * ((i * 61) % 100) / 100.0;
        list.push_back(
            {{"center_x", x},
             {"center_y", y},
             {"size_hint_x", 0.1},
             {"size_hint_y", 0.1},
             {"config",
              {{"Gauge Type", {{"gauge", "Digital"}}}, {"Channel", {{"channel", "RPM"}}}}}});
    }
    return {{"dash_type", "freeform"}, {"locked", true}, {"gauges", list}};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    log::set_level(log::Level::warning);
    for (int gauges : {500, 1000, 2000, 5000}) {
        // A new folder and new preferences for each count, so no record carries over from the one
        // before.
        QTemporaryDir dir;
        DravikUserPrefs prefs(dir.path().toStdString(), dir.path().toStdString());
        prefs.load();
        prefs.set_pref_dict("dashboard", "free", record(gauges));
        NoData store;
        // The record is already stored, so the time covers building the page, sizing it and
        // restoring its gauges.
        const auto start = bench::Steady::now();
        auto page = std::make_unique<ui::FreeformView>(&prefs, "dashboard", "free", &store,
                                                       ui::GaugeContext{});
        page->resize(1024, 576);
        page->init_view();
        const double restored = bench::ms_since(start);
        // grab() renders the page into a pixmap without a window being shown. The second figure
        // runs from the same start, so it includes the restore time.
        const QPixmap picture = page->grab();
        std::printf("%5d gauges: restored in %8.1f ms, first picture after %8.1f ms\n", gauges,
                    restored, bench::ms_since(start));
    }
    return 0;
}
