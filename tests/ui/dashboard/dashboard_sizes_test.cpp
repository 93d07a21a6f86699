// The default dashboard as a racer sees it at the three window sizes that
// matter (a small tablet, the default window, a large laptop): the pages fill
// the window without a scrollbar, their gauges grow with it, and each page is
// pictured at each size.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

#include "dash/track_projection.h"
#include "dash_fixture.h"
#include "gui_test_app.h"
#include "track_test_data.h"
#include "ui/gauges/base_gauge.h"
#include "ui/gauges/trackmap_gauge.h"
#include "ui/pages/flow_gauge_view.h"
#include "ui/trackmap/race_track_view.h"
#include "ui/trackmap/track_map_view.h"

namespace dravik {
namespace {

using test::advance_gui;
using test::DashFixture;

struct WindowSize {
    const char* name;
    int width, height;
};
constexpr WindowSize kSizes[] = {
    {"800x480", 800, 480}, {"1024x576", 1024, 576}, {"1280x800", 1280, 800}};

// The car goes round the circuit, one bus cycle per point.
void drive(DashFixture& f, const std::vector<GeoPoint>& lap, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        const GeoPoint& p = lap[i % lap.size()];
        const double t = static_cast<double>(i);
        f.cycle({{"Latitude", p.latitude},
                 {"Longitude", p.longitude},
                 {"Speed", 120 + 60 * std::sin(t / 15)},
                 {"RPM", 7000 + 2500 * std::sin(t / 15)},
                 {"TPS", 50 + 50 * std::sin(t / 9)},
                 {"Brake", std::max(0.0, -80 * std::sin(t / 9))},
                 {"AccelX", 1.2 * std::sin(t / 7)},
                 {"AccelY", 1.1 * std::cos(t / 5)},
                 {"EngineTemp", 92},
                 {"OilPress", 52},
                 {"OilTemp", 104},
                 {"FuelPress", 3.1},
                 {"FuelLevel", 61},
                 {"Battery", 13.8},
                 {"CurrentLap", 3},
                 {"LapCount", 2},
                 {"LapTime", 1.4},
                 {"ElapsedTime", t / 3000}});
    }
}

TEST(DashboardSizes, EveryDefaultPageFillsTheWindowAtEachSize) {
    DashFixture f;
    f.open();
    f.meta({"Latitude", "Longitude", "Speed", "RPM", "TPS", "Brake", "AccelX", "AccelY",
            "EngineTemp", "OilPress", "OilTemp", "FuelPress", "FuelLevel", "Battery", "CurrentLap",
            "LapCount", "LapTime", "ElapsedTime"});
    f.cycle({});
    advance_gui(ui::META_REBUILD_DELAY_MS);
    advance_gui(0);
    const auto lap = test::circuit("at-1969");
    std::size_t at = 0;
    for (const auto& size : kSizes) {
        SCOPED_TRACE(size.name);
        f.window.resize(size.width, size.height);
        advance_gui(0);
        for (std::size_t page = 0; page < f.view->pages().size(); ++page) {
            drive(f, lap, at, 150);
            at += 150;
            advance_gui(0);
            auto* shown = f.view->current_page();
            const std::string name = shown->page_key() + "_" + size.name + ".png";
            test::save_picture(f.window, "dashboard_" + name);
            if (auto* flow = dynamic_cast<ui::FlowGaugeView*>(shown)) {
                auto* scroll = flow->findChild<QScrollArea*>();
                ASSERT_TRUE(scroll);
                EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << name;
                // The rows take the page's height, less its margins.
                int lowest = 0;
                for (auto* host : flow->hosts())
                    lowest = std::max(lowest, host->mapTo(flow, QPoint(0, host->height())).y());
                EXPECT_GT(lowest, flow->height() * 3 / 4) << name;
                EXPECT_LE(lowest, flow->height()) << name;
                for (auto* host : flow->hosts())
                    EXPECT_GT(host->height(), size.height / 5)
                        << name << " " << host->gauge_record().dump();
            }
            f.view->next_page();
            advance_gui(0);
        }
    }
}

// The largest step between two points the path keeps, in projected units.
double largest_step(const std::vector<ProjectedPoint>& points) {
    double largest = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        largest = std::max(
            largest, std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
    return largest;
}

// The charts page hidden for longer than the live buffer holds: when it is
// shown again its track trace has a gap where the car went unseen, not a
// straight line across the infield.
TEST(DashboardSizes, APageHiddenForAWhileShowsAGapNotAChord) {
    DashFixture f;
    f.open();
    f.meta({"Latitude", "Longitude", "Speed", "RPM", "AccelX", "AccelY", "CurrentLap", "LapCount",
            "LapTime", "ElapsedTime"});
    f.cycle({});
    advance_gui(ui::META_REBUILD_DELAY_MS);
    advance_gui(0);
    while (f.view->current_page()->page_key() != "charts_view") f.view->next_page();
    advance_gui(0);
    ui::TrackmapGauge* map = nullptr;
    for (auto* host : f.view->current_page()->hosts())
        if (auto* m = dynamic_cast<ui::TrackmapGauge*>(host->gauge())) map = m;
    ASSERT_TRUE(map);
    const auto lap = test::circuit("at-1969");
    double circuit_step = largest_step(project_points(lap));
    drive(f, lap, 0, 60);
    advance_gui(0);
    f.view->next_page();  // the charts page is hidden while the car goes on
    drive(f, lap, 60, 700);
    f.view->previous_page();
    advance_gui(0);
    drive(f, lap, 760, 20);
    advance_gui(0);
    const auto* path = map->track_view()->view()->get_path(SourceRef::live().to_string());
    ASSERT_TRUE(path);
    ASSERT_GT(path->points.kept().size(), 10u);
    EXPECT_LE(largest_step(path->points.kept()), 2 * circuit_step);
    test::save_picture(f.window, "dashboard_charts_after_hidden.png");
}

}  // namespace
}  // namespace dravik
