#pragma once
// Gauges over laps imported into a real session store, fed as the analysis
// screen feeds them: each lap's series through the page store, the store's
// lap times and the session's sector table through the gauge context.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "analysis_logs.h"
#include "dash/sector_table.h"
#include "gui_test_app.h"
#include "live/system_channels.h"
#include "store/caching_analysis_datastore.h"
#include "support/test_support.h"
#include "track_test_data.h"
#include "ui/gauges/gauge_factory.h"
#include "ui/pages/analysis_page_store.h"

namespace dravik::test {

template <typename Gauge>
struct StoredLapGauge {
    bool app = (gui_app(), true);
    TempDir dir;
    SystemChannels catalogue{resource_base()};
    ColorSequence colors;
    const std::vector<GeoPoint> spa = circuit("be-1925");
    CachingAnalysisDatastore store{resource_base(), gui_clock()};
    ui::AnalysisPageStore page_store{store};
    std::vector<std::vector<ui::MarkerEvent>> reported;
    std::string type;
    std::unique_ptr<Gauge> gauge;

    explicit StoredLapGauge(std::string type_name) : type(std::move(type_name)) {
        store.open_db(dir.file("datastore.sq3"));
        gauge.reset(dynamic_cast<Gauge*>(ui::gauge_factory_create(type)));
        EXPECT_TRUE(gauge) << type;
        gauge->set_context(context());
        gauge->set_data_index_callback(
            [this](const std::vector<ui::MarkerEvent>& e) { reported.push_back(e); });
        gauge->resize(640, 260);
    }
    ~StoredLapGauge() { store.wait_idle(); }

    // What the analysis screen gives its gauges; the session's sectors arrive on a later frame.
    ui::GaugeContext context() {
        ui::GaugeContext c;
        c.roles = GaugeChannelRoles::dashboard();
        c.catalogue = &catalogue;
        c.color_sequence = &colors;
        c.lap_time_min = [this](const SourceRef& lap) -> std::optional<double> {
            const auto info = store.get_cached_lap_info(lap);
            return info ? info->lap_time : std::nullopt;
        };
        c.session_sectors = [this](std::int64_t session,
                                   std::function<void(const SectorTable&)> done) {
            gui_clock().post([table = session_sector_table(store, session), done] { done(table); });
        };
        return c;
    }
    std::int64_t import(const std::string& name, const AnalysisLogOptions& options) {
        const std::string file = dir.file(name + ".log");
        { std::ofstream(file) << analysis_log(spa, options); }
        return store.import_datalog(file, name);
    }
    // The lap's series as the gauge's host asks for them.
    void add_lap(const SourceRef& lap) {
        const auto channels =
            gauge_factory_get_preset_channels(type, GaugeChannelRoles::dashboard());
        bool answered = false;
        page_store.get_channel_data(lap, channels, [&](const ui::BaseGauge::Results& results) {
            gauge->add_results(channels, results);
            answered = true;
        });
        for (int i = 0; i < 50 && !answered; ++i) {
            store.wait_idle();
            advance_gui(10);
        }
        advance_gui(10);
        ASSERT_TRUE(answered);
    }
};

}  // namespace dravik::test
