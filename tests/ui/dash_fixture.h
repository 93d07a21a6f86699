#pragma once
// A live dashboard in a 1024x576 window over a real data bus, fed with
// metadata and bus cycles as the logger would.
#include <QMainWindow>
#include <memory>

#include "core/dravik_user_prefs.h"
#include "core/pref_keys.h"
#include "gui_test_app.h"
#include "live/data_bus.h"
#include "live/sample.h"
#include "live/system_channels.h"
#include "support/test_support.h"
#include "ui/dashboard/dashboard_view.h"

namespace dravik::test {

using nlohmann::json;

struct DashFixture {
    bool app = (gui_app(), true);
    TempDir dir;
    DravikUserPrefs prefs{dir.path(), dir.path()};
    SystemChannels catalogue{resource_base()};
    std::unique_ptr<DataBus> bus = DataBusFactory::create_standard_databus(catalogue);
    Sample decoder;
    QMainWindow window;
    ui::DashboardView* view = nullptr;
    TrackManager* tracks = nullptr;  // the track library, when a test needs one

    // The first-visit help bubble is acknowledged, so pictures show the screen under test.
    DashFixture() {
        prefs.load();
        prefs.set_pref(prefs::kHelp, "dashboard_gauge_help", false);
    }
    void open() {
        view = new ui::DashboardView(*bus, prefs, catalogue, tracks, resource_base());
        window.setCentralWidget(view);
        window.resize(1024, 576);
        window.show();
        view->enter();
    }
    void meta(const std::vector<std::string>& names) {
        json list = json::array();
        for (const auto& n : names)
            list.push_back(
                {{"nm", n}, {"ut", ""}, {"min", 0}, {"max", 10000}, {"prec", 0}, {"sr", 50}});
        ChannelMetaCollection c;
        c.fromJson(nlohmann::ordered_json::parse(list.dump()));
        decoder.metas = c;
        bus->update_channel_meta(c);
    }
    // One bus cycle with these values, far enough from the last one for the gauges to redraw.
    void cycle(const std::vector<std::pair<std::string, double>>& values,
               int ms = ui::MIN_REDRAW_INTERVAL_MS) {
        gui_clock().advance(ms);
        decoder.samples.clear();
        for (const auto& m : decoder.metas.channel_metas)
            for (const auto& [name, v] : values)
                if (m->name == name) decoder.samples.push_back({v, m});
        if (!decoder.samples.empty()) bus->update_samples(decoder);
        bus->notify_listeners();
    }
    std::string shown_key() { return view->current_page() ? view->current_page()->page_key() : ""; }
};

}  // namespace dravik::test
