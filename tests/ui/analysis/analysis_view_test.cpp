// The analysis screen as a user drives it: its pages from the "analysis"
// section, the arrows, the lock and the page menu's rules, laps selected in
// the side panel reaching every page and the playback, the playback strip at
// 2x, and a chart cursor moved by hand that the playback does not undo.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <regex>

#include "analysis_fixture.h"
#include "live/data_bus.h"
#include "store/session_recorder.h"
#include "ui/analysis/playback_view.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/gauges/line_chart_gauge.h"
#include "ui/gauges/trackmap_gauge.h"
#include "ui/trackmap/race_track_view.h"
#include "ui/trackmap/track_map_view.h"

namespace dravik {
namespace {

using nlohmann::json;

std::vector<std::string> page_names(ui::AnalysisView& view) {
    std::vector<std::string> names;
    for (auto* p : view.pages()) names.push_back(p->dash_name());
    return names;
}

template <typename G>
G* first_gauge(ui::ConfigurablePage* page) {
    for (auto* host : page->hosts())
        if (auto* g = dynamic_cast<G*>(host->gauge())) return g;
    return nullptr;
}

void tick(ui::SessionListView& list, const SourceRef& lap) {
    QCheckBox* item = list.lap_item(lap);
    ASSERT_TRUE(item) << lap.to_string();
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
}

TEST(AnalysisPages, FirstEntrySeedsTheDefaultsAndTheArrowsWrap) {
    test::AnalysisFixture f;
    f.open();
    EXPECT_EQ(page_names(*f.view),
              (std::vector<std::string>{"Lap Compare", "Driver", "Engine", "G-Force"}));
    EXPECT_EQ(f.prefs.get_pref_section(ui::ANALYSIS_SECTION).size(), 4u);
    EXPECT_EQ(f.view->current_page()->dash_name(), "Lap Compare");
    auto* next = f.view->findChild<ui::IconButton*>(QStringLiteral("next page"));
    auto* previous = f.view->findChild<ui::IconButton*>(QStringLiteral("previous page"));
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(f.view->current_page()->dash_name(), "G-Force");
    EXPECT_EQ(f.view->brief_message().toStdString(), "G-Force");
    for (int i = 0; i < 2; ++i) QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(f.view->current_page()->dash_name(), "Driver");
    // Only the shown page is visible, so only it receives the playback's marks;
    // left for another screen and entered again, it shows once more.
    const auto visible = [&] {
        int n = 0;
        for (auto* p : f.view->pages()) n += p->isVisible();
        return n;
    };
    EXPECT_EQ(visible(), 1);
    f.view->leave();
    EXPECT_EQ(visible(), 0);
    f.view->enter();
    EXPECT_EQ(visible(), 1);
    EXPECT_TRUE(f.view->current_page()->isVisible());
}

TEST(AnalysisPages, UnknownTypesAreRemovedAndAnEmptyRingGetsANewPage) {
    struct Case {
        const char* name;
        json section;
        std::vector<std::string> pages;
    };
    const json grouped = {
        {"dash_type", "flowgauge"}, {"dash_name", "Mine"}, {"gauges", json::array()}};
    const Case cases[] = {
        {"one unknown beside a page",
         {{"a_wall", {{"dash_type", "gaugewall"}}}, {"b_mine", grouped}},
         {"Mine"}},
        {"only an unknown", {{"a_wall", {{"dash_type", "gaugewall"}}}}, {"Analysis"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AnalysisFixture f;
        for (const auto& [key, record] : c.section.items())
            f.prefs.set_pref_dict(ui::ANALYSIS_SECTION, key, record);
        f.open();
        EXPECT_EQ(page_names(*f.view), c.pages);
        const json section = f.prefs.get_pref_section(ui::ANALYSIS_SECTION);
        EXPECT_FALSE(section.contains("a_wall")) << section.dump();
        ASSERT_EQ(section.size(), 1u) << section.dump();
        // A page the screen adds is saved under "analysis_" and a version-1 UUID.
        if (c.pages.front() == "Analysis")
            EXPECT_TRUE(std::regex_match(section.begin().key(),
                                         std::regex("analysis_[0-9a-f]{12}1[0-9a-f]{19}")))
                << section.begin().key();
    }
}

TEST(AnalysisPages, TheLastPageStaysAndRenameAndLockAreSaved) {
    test::AnalysisFixture f;
    f.prefs.set_pref_dict(ui::ANALYSIS_SECTION, "only",
                          {{"dash_type", "flowgauge"},
                           {"dash_name", "Only"},
                           {"locked", true},
                           {"gauges", json::array()}});
    f.open();
    ASSERT_EQ(f.view->pages().size(), 1u);
    f.view->toggle_lock();  // unlocked: the page can be edited
    f.view->rename_page("A name far longer than twenty-five letters");
    f.view->remove_page();
    test::advance_gui(0);
    auto* refusal = f.window.findChild<QLabel*>(QStringLiteral("message"));
    const auto labels = f.window.findChildren<QLabel*>();
    const bool refused = std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->isVisible() && l->text() == QString::fromLatin1(ui::LAST_PAGE_MESSAGE);
    });
    EXPECT_TRUE(refused);
    (void)refusal;
    test::save_picture(f.window, "analysis_last_page_refused.png");
    f.settle(500);
    const json record = f.prefs.get_pref_dict(ui::ANALYSIS_SECTION, "only");
    EXPECT_EQ(record.value("dash_name", ""), "A name far longer than tw");
    EXPECT_EQ(record.value("locked", true), false);
    EXPECT_EQ(f.view->pages().size(), 1u);
}

TEST(AnalysisView, EnteringEndsARunningRecording) {
    test::AnalysisFixture f;
    DataBus bus;
    SessionRecorder recorder(f.store, bus, nullptr, f.prefs, nullptr, nullptr, test::gui_clock());
    ChannelMetaCollection metas;
    metas.fromJson(nlohmann::ordered_json::parse(R"([{"nm":"Speed","ut":"kph","sr":10}])"));
    bus.update_channel_meta(metas);
    recorder.start();
    ASSERT_TRUE(recorder.recording());
    f.recorder = &recorder;
    f.open();
    EXPECT_FALSE(recorder.recording());
    recorder.start();
    f.view->enter();  // every entry, not only the first
    EXPECT_FALSE(recorder.recording());
}

TEST(AnalysisView, SelectedLapsReachEveryPageAndThePlayback) {
    test::AnalysisFixture f;
    const std::int64_t id = f.import("Spa practice");
    f.open();
    f.view->add_session(id);  // as "Select for Analysis" does: lap 1 is selected
    f.settle(200);
    const SourceRef lap1(1, id), lap2(2, id);
    ASSERT_EQ(f.list().get_selected_laps(), std::vector<SourceRef>{lap1});
    tick(f.list(), lap2);
    f.settle(200);
    EXPECT_EQ(f.list().selected_count(), 2u);
    for (auto* page : f.view->pages())
        if (auto* chart = first_gauge<ui::LineChartGauge>(page)) {
            f.view->next_page();  // a page builds its gauges when first shown
            f.settle(100);
        }
    for (auto* page : f.view->pages())
        if (auto* chart = first_gauge<ui::LineChartGauge>(page))
            EXPECT_EQ(chart->plot_count(), 2u) << page->dash_name();
    EXPECT_TRUE(f.view->playback().longest_lap().has_value());
    test::save_picture(f.window, "analysis_two_laps.png");
    tick(f.list(), lap2);
    f.settle(200);
    EXPECT_FALSE(f.view->playback().current_index(lap2).has_value());
    EXPECT_EQ(f.view->playback().longest_lap(), lap1);
    EXPECT_EQ(first_gauge<ui::LineChartGauge>(f.view->pages().front())->plot_count(), 1u);
}

// Two laps of different lengths: at 2x the display runs two seconds of lap
// time a second, the shorter lap's cursor is null once it has ended, and the
// run starts over after the longer lap's end.
TEST(AnalysisPlayback, TwoLapsAtTwiceTheSpeed) {
    test::AnalysisFixture f;
    const std::int64_t id = f.import("Spa", {.laps = 2, .gps = true, .lap_growth = 0.5});
    f.open();
    f.view->add_session(id);
    f.settle(100);
    const SourceRef shorter(1, id), longer(2, id);
    tick(f.list(), longer);
    f.settle(200);
    ASSERT_EQ(f.view->playback().longest_lap(), longer);
    ui::DataPlaybackView* strip = f.view->playback_view();
    QTest::mouseClick(strip->speed_button(2), Qt::LeftButton);
    EXPECT_EQ(f.view->playback().playback_speed(), "2x");
    f.settle(1000);
    // Rows are 0.1 s apart: the shown time is the first row not below 2 s.
    EXPECT_EQ(strip->time_label()->text().toStdString(), "0:02.00");
    EXPECT_TRUE(f.view->playback().current_index(shorter).has_value());
    test::save_picture(f.window, "analysis_playback_2x.png");
    const double shorter_minutes = f.spa.size() * 0.1 / 60.0;  // lap 1's rows, 0.1 s apart
    f.settle(static_cast<int>(shorter_minutes * 60000 / 2) + 500);
    EXPECT_FALSE(f.view->playback().current_index(shorter).has_value());
    EXPECT_TRUE(f.view->playback().current_index(longer).has_value());
    EXPECT_GT(strip->slider()->value(), 500);
    f.settle(static_cast<int>(shorter_minutes * 60000));  // past the longer lap's end too
    EXPECT_LT(f.view->playback().playback_progress(), 0.5) << "the run started over";
    QTest::mouseClick(strip->play_button(), Qt::LeftButton);  // pause: back to 1x
    EXPECT_EQ(f.view->playback().state(), DataPlaybackControl::State::pause);
    EXPECT_EQ(f.view->playback().playback_speed(), "1x");
    // Collapsed, the strip leaves only its expand button, once the press has been seen.
    QTest::mouseClick(strip->collapse_button(), Qt::LeftButton);
    EXPECT_TRUE(strip->play_button()->isVisible());
    f.settle(300);
    EXPECT_FALSE(strip->play_button()->isVisible());
    EXPECT_TRUE(strip->collapse_button()->isVisible());
    test::save_picture(f.window, "analysis_playback_collapsed.png");
    QTest::mouseClick(strip->collapse_button(), Qt::LeftButton);
    EXPECT_TRUE(strip->play_button()->isVisible());
}

TEST(AnalysisPlayback, AChartCursorMovesTheMapAndAPlaybackTickDoesNotUndoIt) {
    test::AnalysisFixture f;
    f.add_spa_track();
    const std::int64_t id = f.import("Spa");
    f.open();
    f.view->add_session(id);
    f.settle(300);
    const SourceRef lap1(1, id);
    ui::ConfigurablePage* page = f.view->current_page();
    auto* chart = first_gauge<ui::LineChartGauge>(page);
    auto* map = first_gauge<ui::TrackmapGauge>(page);
    ASSERT_TRUE(chart && map);
    const auto marker = [&] {
        return map->track_view()->view()->marker_position(lap1.to_string());
    };
    const auto move_chart_to = [&](double fraction) {
        const QPointF pos(6 + fraction * (chart->width() - 13), chart->height() / 2.0);
        QMouseEvent e(QEvent::MouseMove, pos, chart->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(chart, &e);
    };
    // Long after any press on the strip: the playback stops and shows the row's time.
    move_chart_to(0.5);
    f.settle(20);
    const auto moved = marker();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(f.view->playback().state(), DataPlaybackControl::State::pause);
    EXPECT_NE(f.view->playback_view()->time_label()->text().toStdString(), "0:00.00");

    // Playing, the cursor is moved by hand: the next ticks within 1 s leave it there.
    QTest::mouseClick(f.view->playback_view()->skip_button(), Qt::LeftButton);
    QTest::mouseClick(f.view->playback_view()->play_button(), Qt::LeftButton);
    f.settle(300);
    move_chart_to(0.8);
    const auto by_hand = marker();
    f.settle(600);
    EXPECT_EQ(marker(), by_hand) << "a tick within 1.0 s moved the gauges back";
    f.settle(600);
    EXPECT_NE(marker(), by_hand) << "after 1.0 s the playback drives the gauges again";
    test::save_picture(f.window, "analysis_cursor_moved.png");
}

TEST(AnalysisView, PicturedAtEachWindowSize) {
    for (const QSize size : {QSize(800, 480), QSize(1024, 576), QSize(1280, 800)}) {
        test::AnalysisFixture f;
        f.add_spa_track();
        const std::int64_t id = f.import("Spa practice");
        f.open(size);
        f.view->add_session(id);
        f.settle(100);
        tick(f.list(), SourceRef(2, id));
        f.settle(400);
        test::save_picture(f.window, "analysis_" + std::to_string(size.width()) + "x" +
                                         std::to_string(size.height()) + ".png");
    }
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// "Add" hands the screen a preset's record from outside: a malformed one adds
// nothing and says why, and nothing it does escapes to the event loop.
TEST(AnalysisPages, APresetThatIsNoUsablePageAddsNothing) {
    const json gauge = {{"config", {{"Gauge Type", {{"gauge", "Line Chart"}}}}}};
    struct Case {
        const char* name;
        json content;
        bool added;
    };
    const Case cases[] = {
        {"text that is not JSON", "{\"dash_type\": ", false},
        {"a list", json::array({1, 2}), false},
        {"an unknown layout", {{"dash_type", "gaugewall"}}, false},
        {"a gauge that is no object", {{"dash_type", "flowgauge"}, {"gauges", {{"oops"}}}}, false},
        {"a usable grouped page",
         {{"dash_type", "flowgauge"}, {"dash_name", "Shared"}, {"gauges", {{gauge}}}},
         true},
        {"a usable page as JSON text",
         json(json{{"dash_type", "freeform"}, {"dash_name", "Text"}, {"gauges", json::array()}}
                  .dump()),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AnalysisFixture f;
        f.open();
        const std::size_t pages = f.view->pages().size();
        bool added = false;
        EXPECT_NO_THROW(added = f.view->add_page_from_preset(c.content));
        EXPECT_EQ(added, c.added);
        f.settle(200);
        EXPECT_EQ(f.view->pages().size(), pages + (c.added ? 1 : 0));
        EXPECT_EQ(f.prefs.get_pref_section(ui::ANALYSIS_SECTION).size(), pages + (c.added ? 1 : 0));
        const auto labels = f.window.findChildren<QLabel*>();
        const bool told = std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->isVisible() && l->text().startsWith(ui::PRESET_ERROR_MESSAGE);
        });
        EXPECT_EQ(told, !c.added);
        if (c.added) {
            EXPECT_EQ(f.view->current_page()->page_key().rfind("analysis_", 0), 0u);
        } else if (std::string(c.name) == "a gauge that is no object") {
            test::save_picture(f.window, "analysis_preset_refused.png");
        }
    }
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// Until the session database is open the screen says so and checks again
// every 0.5 s; the sessions dialog waits too; then the list restores.
TEST(AnalysisView, WaitsForTheDatastoreThenRestoresTheList) {
    test::AnalysisFixture f(false);
    f.open();
    ASSERT_TRUE(f.view->wait_label()->isVisible());
    EXPECT_EQ(f.view->wait_label()->text().toStdString().rfind("Please Wait: ", 0), 0u);
    test::save_picture(f.window, "analysis_waiting_for_datastore.png");
    EXPECT_FALSE(f.view->open_sessions_dialog());
    const auto labels = f.window.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->isVisible() && l->text() == QStringLiteral("Please wait, datastore initializing");
    }));
    EXPECT_FALSE(f.list().initialized());
    f.store.open_db(f.dir.file("datastore.sq3"));
    f.settle(1200);  // the next check, then 0.5 s before the list restores
    EXPECT_FALSE(f.view->wait_label()->isVisible());
    EXPECT_TRUE(f.list().initialized());
}

}  // namespace
}  // namespace dravik
