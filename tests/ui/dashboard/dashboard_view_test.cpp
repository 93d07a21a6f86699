// The live dashboard over a real data bus: default pages, page order and
// navigation, the live buffer, metadata changes, and a picture.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "dash_fixture.h"
#include "gui_test_app.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/gauges/numeric_gauges.h"
#include "ui/pages/gauge_bar.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::advance_gui;
using test::DashFixture;

TEST(DashboardView, DefaultsSeedThePagesInNameOrderAndTheRaceViewShowsFirst) {
    DashFixture f;
    f.open();
    std::vector<std::string> keys;
    for (auto* p : f.view->pages()) keys.push_back(p->page_key());
    EXPECT_EQ(keys, (std::vector<std::string>{"5x_gauge_view", "engine_view", "driver_view",
                                              "charts_view"}));
    EXPECT_EQ(f.shown_key(), "5x_gauge_view");
    EXPECT_EQ(f.view->brief_message(), "1 Race");
    // The gauge bar shows its three defaults and stores them.
    EXPECT_EQ(f.view->gauge_bar()->hosts().size(), 3u);
    EXPECT_EQ(f.prefs.get_pref_dict("dashboard_bar", "gauges")["gauges"].size(), 3u);
}

TEST(DashboardView, UnknownPageTypesAreDroppedFromThePreferences) {
    DashFixture f;
    f.prefs.set_pref_dict("dashboard", "old_grid",
                          {{"dash_type", "grid"}, {"dash_name", "Old"}, {"gauges", json::array()}});
    f.prefs.set_pref_dict(
        "dashboard", "mine",
        {{"dash_type", "flowgauge"}, {"dash_name", "Mine"}, {"gauges", json::array()}});
    f.open();
    ASSERT_EQ(f.view->pages().size(), 1u);
    EXPECT_EQ(f.view->pages()[0]->page_key(), "mine");
    EXPECT_FALSE(f.prefs.get_pref_section("dashboard").contains("old_grid"));
}

TEST(DashboardView, ArrowKeysAndButtonsStepThroughTheRingAndRememberThePage) {
    DashFixture f;
    f.open();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(f.view, &right);
    EXPECT_EQ(f.shown_key(), "engine_view");
    EXPECT_EQ(f.prefs.get(prefs::kLastDashScreen, ""), "engine_view");
    f.view->next_page();
    f.view->next_page();
    f.view->next_page();  // wraps
    EXPECT_EQ(f.shown_key(), "5x_gauge_view");
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(f.view, &left);
    EXPECT_EQ(f.shown_key(), "charts_view");

    DashFixture again;
    again.prefs.set(prefs::kLastDashScreen, "engine_view");
    again.open();
    EXPECT_EQ(again.shown_key(), "engine_view");
}

TEST(DashboardView, LockingAPageKeepsItAcrossARestart) {
    DashFixture f;
    f.open();
    ASSERT_TRUE(f.view->current_page()->locked());  // the defaults come locked
    f.view->toggle_lock();
    EXPECT_FALSE(f.view->current_page()->locked());
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    EXPECT_EQ(f.prefs.get_pref_dict("dashboard", "5x_gauge_view")["locked"], false);
    delete f.view;  // a pending save is written on the way out
    DravikUserPrefs reloaded(f.dir.path(), f.dir.path());
    reloaded.load();
    EXPECT_EQ(reloaded.get_pref_dict("dashboard", "5x_gauge_view")["locked"], false);
}

TEST(DashboardView, LiveBufferFollowsTheBusAndOnlyTheVisiblePageIsUpdated) {
    DashFixture f;
    f.open();
    f.meta({"RPM", "Speed", "EngineTemp", "TPS", "Brake", "OilPress", "Utc", "CurrentLap",
            "SessionTime", "ElapsedTime", "PredTime", "LapTime", "LapCount", "LapDelta", "Never"});
    f.cycle({});
    f.cycle({});  // the same metadata again: no second rebuild
    advance_gui(ui::META_REBUILD_DELAY_MS);
    EXPECT_EQ(f.view->meta_rebuilds(), 1);
    ASSERT_TRUE(f.view->live_buffer());
    advance_gui(0);  // data answers arrive on the next frame
    for (int i = 0; i < 600; ++i)
        f.cycle({{"RPM", 3000.0 + i},
                 {"Speed", 100},
                 {"EngineTemp", 90},
                 {"TPS", 40},
                 {"Brake", 0},
                 {"OilPress", 50},
                 {"ElapsedTime", 0.5 + i / 3000.0},
                 {"PredTime", 1.52},
                 {"LapTime", 1.5},
                 {"LapCount", 2},
                 {"LapDelta", -0.4},
                 {"Utc", 1719837296789.0},
                 {"CurrentLap", 3},
                 {"SessionTime", 12.5}});
    EXPECT_EQ(f.view->live_buffer()->length(), 500u);
    EXPECT_EQ(f.view->live_buffer()->channel_data("Never")->count(), 0u);
    auto* race = f.view->pages()[0];
    auto* rpm = dynamic_cast<ui::NumericGauge*>(race->hosts()[0]->gauge());
    ASSERT_TRUE(rpm);
    EXPECT_EQ(rpm->elements()[0].text, "3599");
    EXPECT_EQ(f.prefs.get(prefs::kLastChannelMeta, "").rfind("[{\"nm\":\"RPM\"", 0), 0u);
    test::save_picture(f.window, "dashboard_race.png");

    // The engine page is not visible: its gauges get no data until shown.
    auto* engine = f.view->pages()[1];
    EXPECT_FALSE(engine->is_initialized());
    f.view->next_page();
    advance_gui(0);
    auto* oil = dynamic_cast<ui::NumericGauge*>(engine->hosts()[0]->gauge());
    ASSERT_TRUE(oil);
    f.cycle({{"RPM", 4000}, {"OilPress", 55}});
    EXPECT_EQ(oil->elements()[0].text, "55");
    EXPECT_EQ(rpm->elements()[0].text, "3599");  // the race page is hidden now
    test::save_picture(f.window, "dashboard_engine.png");
    f.view->next_page();
    advance_gui(0);
    f.cycle({{"RPM", 4100}, {"Speed", 120}});
    test::save_picture(f.window, "dashboard_driver.png");
}

// Every gauge of the dashboard, on its pages and on the bar.
std::vector<ui::BaseGauge*> all_gauges(ui::DashboardView& view) {
    std::vector<ui::BaseGauge*> gauges;
    auto pages = view.pages();
    pages.push_back(view.gauge_bar());
    for (auto* page : pages)
        for (auto* host : page->hosts())
            if (host->has_gauge()) gauges.push_back(host->gauge());
    return gauges;
}

TEST(DashboardView, ALostLinkOrSilentLoggerVeilsEveryGaugeUntilFreshDataArrives) {
    DashFixture f;
    f.open();
    f.meta({"RPM", "Speed", "EngineTemp", "TPS", "Brake", "OilPress", "CurrentLap", "LapTime",
            "LapCount"});
    f.cycle({});
    advance_gui(ui::META_REBUILD_DELAY_MS);
    advance_gui(0);
    const std::vector<std::pair<std::string, double>> values = {
        {"RPM", 6200}, {"Speed", 140},   {"EngineTemp", 92},
        {"TPS", 80},   {"OilPress", 48}, {"CurrentLap", 2}};
    auto run = [&](int cycles, bool with_data) {
        for (int i = 0; i < cycles; ++i)
            f.cycle(with_data ? values : std::vector<std::pair<std::string, double>>{});
    };
    auto stale_count = [&] {
        int n = 0;
        for (auto* g : all_gauges(*f.view)) n += g->stale();
        return n;
    };
    run(30, true);
    ASSERT_FALSE(all_gauges(*f.view).empty());
    EXPECT_EQ(stale_count(), 0);

    // The link goes: every gauge says so at once, and the repeated last
    // values are not kept as data.
    f.view->on_link_lost();
    run(10, false);
    EXPECT_EQ(stale_count(), static_cast<int>(all_gauges(*f.view).size()));
    const auto length = f.view->live_buffer()->length();
    run(20, false);
    EXPECT_EQ(f.view->live_buffer()->length(), length);
    test::save_picture(f.window, "dashboard_link_lost.png");
    // A page first shown while the link is down is veiled too.
    f.view->next_page();
    advance_gui(0);
    EXPECT_EQ(stale_count(), static_cast<int>(all_gauges(*f.view).size()));

    // Fresh data lifts the veil.
    run(10, true);
    EXPECT_EQ(stale_count(), 0);
    EXPECT_GT(f.view->live_buffer()->length(), length);

    // A logger that falls silent without the link going: stale after the
    // limit (seen by a check up to one interval after the sample, and noticed
    // by the next one after the limit).
    run((DATA_STALE_AFTER_MS - DATA_FRESHNESS_CHECK_MS) / ui::MIN_REDRAW_INTERVAL_MS, false);
    EXPECT_EQ(stale_count(), 0);
    run(3 * DATA_FRESHNESS_CHECK_MS / ui::MIN_REDRAW_INTERVAL_MS + 1, false);
    EXPECT_EQ(stale_count(), static_cast<int>(all_gauges(*f.view).size()));
}

TEST(DashboardView, GaugesRedrawAtMost25TimesASecondWhileEveryRowIsKept) {
    DashFixture f;
    f.open();
    f.meta({"RPM"});
    f.cycle({});
    advance_gui(ui::META_REBUILD_DELAY_MS);
    advance_gui(0);
    f.cycle({{"RPM", 1000}});
    auto* rpm = dynamic_cast<ui::NumericGauge*>(f.view->pages()[0]->hosts()[0]->gauge());
    ASSERT_TRUE(rpm);
    EXPECT_EQ(rpm->elements()[0].text, "1000");
    f.cycle({{"RPM", 2000}}, 20);  // 20 ms later: kept, not yet drawn
    EXPECT_EQ(f.view->live_buffer()->channel_data("RPM")->value_at(1), 2000.0);
    EXPECT_EQ(rpm->elements()[0].text, "1000");
    f.cycle({{"RPM", 3000}}, 20);  // 40 ms after the last redraw: the newest row shows
    EXPECT_EQ(rpm->elements()[0].text, "3000");
}

TEST(DashboardView, CachedMetadataIsUsedBeforeTheLoggerSendsAnyAndBadTextIsIgnored) {
    DashFixture f;
    f.prefs.set(prefs::kLastChannelMeta,
                R"([{"nm": "RPM", "ut": "", "min": 0, "max": 9000, "prec": 0, "sr": 50}])");
    f.open();
    advance_gui(ui::META_REBUILD_DELAY_MS);
    ASSERT_TRUE(f.view->live_buffer());
    EXPECT_EQ(f.view->live_buffer()->channels(), std::vector<std::string>{"RPM"});

    for (const char* bad : {"{}", "not json", "[1, 2]"}) {
        DashFixture g;
        g.prefs.set(prefs::kLastChannelMeta, bad);
        g.open();
        advance_gui(ui::META_REBUILD_DELAY_MS);
        EXPECT_FALSE(g.view->live_buffer() && !g.view->live_buffer()->channels().empty()) << bad;
    }
}

TEST(DashboardView, ASwipeStepsBetweenLockedPagesOnly) {
    DashFixture f;
    f.open();
    advance_gui(0);
    ASSERT_EQ(f.shown_key(), "5x_gauge_view");
    ASSERT_TRUE(f.view->current_page()->locked());
    QWidget* page = f.view->current_page();
    const auto swipe = [&](QWidget* on, int dx) {
        const QPoint from(on->width() / 2 + (dx < 0 ? 150 : -150), on->height() / 2);
        QTest::mousePress(on, Qt::LeftButton, {}, from);
        QTest::mouseRelease(on, Qt::LeftButton, {}, from + QPoint(dx, 10));
    };
    swipe(page, -300);  // right to left: the next page
    EXPECT_EQ(f.shown_key(), "engine_view");
    swipe(f.view->current_page(), 300);
    EXPECT_EQ(f.shown_key(), "5x_gauge_view");
    swipe(f.view->current_page(), 40);  // too short: a tap
    EXPECT_EQ(f.shown_key(), "5x_gauge_view");

    f.view->toggle_lock();  // unlocked: drags edit the page instead
    swipe(f.view->current_page(), -300);
    EXPECT_EQ(f.shown_key(), "5x_gauge_view");
}

TEST(DashboardView, TheFirstVisitShowsHowToFindYourWayOnce) {
    DashFixture f;
    f.prefs.set_pref(prefs::kHelp, "dashboard_gauge_help", true);
    f.open();
    advance_gui(ui::DASHBOARD_HELP_DELAY_MS - 1);
    EXPECT_FALSE(f.view->findChild<ui::HelpBubble*>());
    advance_gui(1);
    auto* bubble = f.view->window()->findChild<ui::HelpBubble*>();
    ASSERT_TRUE(bubble);
    // The lock it points at stays in sight while it is read; the gear fades.
    auto* lock = f.view->findChild<ui::IconButton*>("lock");
    auto* gear = f.view->findChild<ui::IconButton*>("customise");
    ASSERT_TRUE(lock && gear);
    advance_gui(2 * ui::IconButton::BRIGHT_HOLD_MS);
    EXPECT_EQ(lock->alpha(), 1.0);
    EXPECT_EQ(gear->alpha(), 0.0);
    QTest::mouseClick(bubble->findChild<QPushButton*>("GOT IT"), Qt::LeftButton);
    advance_gui(0);
    EXPECT_FALSE(f.prefs.get_pref_bool(prefs::kHelp, "dashboard_gauge_help", true));
    advance_gui(ui::ANSWER_DELAY_MS);  // the bubble closes
    // Read: the lock fades out with the gear, and presses go through it.
    advance_gui(2 * ui::IconButton::BRIGHT_HOLD_MS);
    EXPECT_EQ(lock->alpha(), 0.0);
    EXPECT_TRUE(lock->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A touch anywhere on the dashboard brings both back.
    QTest::mousePress(f.view->current_page(), Qt::LeftButton);
    advance_gui(1000);
    EXPECT_EQ(lock->alpha(), 1.0);
    EXPECT_EQ(gear->alpha(), 1.0);
    EXPECT_FALSE(lock->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace dravik
