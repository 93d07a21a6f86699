// The "Race Tracks" tab over dravik-sim: which screen automatic detection
// shows, the start, finish and sector targets, the target editor, and a
// track built by driving the simulated car, written and read back.
#include "ui/config/track_config_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>

#include "config_screen_fixture.h"
#include "ui/tracks/track_card.h"
#include "ui/tracks/track_collection_screen.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik {
namespace {

using config_screen_test::advance_gui;
using config_screen_test::answer;
using config_screen_test::close_help_bubbles;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using Screen = ui::TrackConfigView::Screen;

// Drives the track tab against a running simulated logger and compares three things after each
// step that matters: the visible widgets, the config behind app->dvx_config(), and whether writing
// is enabled. The tests begin with open_tracks(), which starts the simulator and fills the library
// before the tab is opened, because the tab looks its tracks up there. Tests that add or edit a
// track turn detection off first, since that brings up the custom screen with those buttons.
// advance_gui() moves GUI time over delays and closing popups, while run_until() waits for data
// streamed by the simulator.
nlohmann::ordered_json status_with_fix(int quality, double lat, double lon) {
    return {{"status", {{"GPS", {{"qual", quality}, {"lat", lat}, {"lon", lon}}}}}};
}

class RaceTracksTab : public ConfigScreen {
  protected:
    ui::TrackConfigView* open_tracks(const std::vector<std::string>& sim_args = {}) {
        start(sim_args);
        // The library, with the simulator's circuits (the application loads it on its first frame).
        app->track_manager().init(nullptr, {}, {}, {});
        EXPECT_FALSE(app->track_manager().track_ids().empty());
        auto* tab = dynamic_cast<ui::TrackConfigView*>(open_tab("Race Tracks"));
        // The cast gives null if the tab holds another widget. EXPECT_ is used because
        // googletest's fatal ASSERT_ macros only compile in functions returning void.
        EXPECT_NE(tab, nullptr);
        return tab;
    }
    // Detection off: the custom track screen.
    void switch_detection_off(ui::TrackConfigView& tab) {
        // The click toggles, so detection must be on beforehand or this would switch it on
        // instead. A failed ASSERT_ leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(tab.detection_switch()->isChecked()) << "the simulator detects tracks";
        QTest::mouseClick(tab.detection_switch(), Qt::LeftButton);
        ASSERT_EQ(tab.screen(), Screen::custom);
        advance_gui(1000);  // the write help bubble comes, and is read
        close_help_bubbles(*view);
    }
    // Matches the exact title among visible popups and returns null when there is none, so tests
    // use it both to fetch a popup and to prove that it has closed. Hidden ones are skipped
    // because a dismissed popup may still be a child of the view.
    ui::Popup* popup_titled(const QString& title) {
        for (auto* p : view->findChildren<ui::Popup*>())
            if (p->isVisible() && p->title_label()->text() == title) return p;
        return nullptr;
    }
    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        // A disabled Qt button ignores the mouse, so without this check the click would do nothing
        // and the failure would surface somewhere later.
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Looks the track up again on each call, so a check after a write or refill sees the current
    // config. The reference is mutable, and tests use it to plant values directly.
    Track& active() { return app->dvx_config().trackConfig.track; }
};

// Two inputs pick the screen: the detection switch and capabilities.storage.tracks. On with
// storage gives database, on with 0 gives single, and off gives custom whatever the storage.
TEST_F(RaceTracksTab, DetectionChoosesTheScreen) {
    ui::TrackConfigView* tab = open_tracks();
    EXPECT_EQ(tab->screen(), Screen::database) << "detection on, the logger has a track database";
    EXPECT_EQ(tab->detection_help()->text(),
              "Automatically detect and configure your favorite tracks");
    EXPECT_FALSE(tab->database_screen()->cards().empty());
    EXPECT_FALSE(tab->database_screen()->write_button()->isVisible()) << "the bar writes";
    EXPECT_FALSE(write_enabled()) << "filling marks nothing";
    // The picture's name is built from the width alone, so the widths in this list must differ or
    // one picture would overwrite another.
    for (const QSize size : {QSize(800, 480), QSize(1024, 576), QSize(1280, 800)}) {
        view->resize(size);
        advance_gui(10);
        test::save_picture(*view,
                           "config_race_tracks_database_" + std::to_string(size.width()) + ".png");
    }

    // A logger without a track database: the one library track it detected.
    app->dvx_config().capabilities.storage.tracks = 0;
    // The capability was changed directly in the config, which the tab is not told about; refill()
    // makes it choose its screen again. It must not count as an edit, hence the write check below.
    tab->refill();
    EXPECT_EQ(tab->screen(), Screen::single);
    ASSERT_NE(tab->shown_track()->track(), nullptr);
    EXPECT_EQ(tab->shown_track()->track()->short_id(), active().track_id());
    EXPECT_FALSE(write_enabled());
    test::save_picture(*view, "config_race_tracks_single.png");

    switch_detection_off(*tab);
    EXPECT_EQ(app->dvx_config().trackConfig.autoDetect, 0);
    EXPECT_EQ(tab->detection_help()->text(), "Build and customize your own track map");
    EXPECT_TRUE(write_enabled());
    view->resize(800, 480);
    test::save_picture(*view, "config_race_tracks_custom_800.png");
    write_and_read_back({"trackCfg"});
}

TEST_F(RaceTracksTab, WithoutADetectedTrackTheScreensSaySo) {
    ui::TrackConfigView* tab = open_tracks();
    active().trackId = JsonNumber(12345);  // no library track has it
    app->dvx_config().capabilities.storage.tracks = 0;
    tab->refill();
    EXPECT_EQ(tab->screen(), Screen::single);
    EXPECT_FALSE(tab->shown_track()->isVisible());
    EXPECT_EQ(tab->shown_message()->text(), "Waiting to detect track");

    switch_detection_off(*tab);
    // The same message label serves both screens, with a text that depends on whether detection is
    // on.
    EXPECT_EQ(tab->shown_message()->text(), "Press (+) to create your first track map");
    EXPECT_TRUE(tab->shown_message()->isVisible());
    test::save_picture(*view, "config_race_tracks_no_track.png");
}

TEST_F(RaceTracksTab, SelectingOneLibraryTrackSetsItAsTheActiveTrack) {
    ui::TrackConfigView* tab = open_tracks();
    app->dvx_config().capabilities.storage.tracks = 0;
    tab->refill();
    ui::Popup* popup = tab->open_track_select();
    ASSERT_EQ(popup->title_label()->text(), "Select a track");
    // Nothing is selected yet, so OK must be refused with a notice and leave the popup usable for
    // the second attempt.
    answer(*view, "OK");
    EXPECT_EQ(notices, std::vector<std::string>{"Please select a track"});
    ASSERT_TRUE(popup_titled("Select a track")) << "kept open";

    auto* browser = popup->findChild<ui::TracksBrowser*>();
    ASSERT_NE(browser, nullptr);
    // A track has two ids: the config stores the numeric short id, while the browser is toggled
    // with the library's own track_id. The lookup bridges the two.
    const auto silverstone = app->track_manager().find_track_by_short_id(1561939203);
    ASSERT_NE(silverstone, nullptr) << "the simulator's circuits are in the library";
    browser->toggle(*silverstone->track_id);
    test::save_picture(*view, "config_race_tracks_select.png");
    answer(*view, "OK");
    EXPECT_FALSE(popup_titled("Select a track"));
    EXPECT_EQ(active().track_id(), 1561939203);
    EXPECT_EQ(active().startLine, *silverstone->start_finish_point);
    EXPECT_EQ(tab->shown_track()->track(), silverstone);
    EXPECT_TRUE(write_enabled());
    write_and_read_back({"trackCfg"});
}

TEST_F(RaceTracksTab, TargetsTakeTheLoggersPositionOnlyWithAFix) {
    ui::TrackConfigView* tab = open_tracks();
    switch_detection_off(*tab);
    click(tab->edit_button());
    ASSERT_EQ(tab->screen(), Screen::manual);
    ui::ManualTrackConfigScreen* manual = tab->manual_screen();
    EXPECT_EQ(manual->start_row()->title_label()->text(), "Start / Finish");
    EXPECT_EQ(manual->finish_row()->title_label()->text(), "- - -");
    EXPECT_FALSE(manual->finish_row()->isEnabled()) << "a circuit has one line";
    ASSERT_EQ(manual->sector_rows().size(), active().sectors.size());
    EXPECT_EQ(manual->sector_rows()[0]->title_label()->text(), "Sector 1");

    // Despite the helper's name, quality 0 means no fix here, so pressing the target button must
    // leave the start line alone.
    tab->status_updated(status_with_fix(0, 0, 0));
    // Taken as a copy; a reference would follow the config and make the comparison after the click
    // pass in every case.
    const GeoPoint before = active().startLine;
    click(manual->start_row()->target_button());
    EXPECT_EQ(notices.back(), "No GPS Fix");
    EXPECT_EQ(active().startLine, before);

    // The logger's own status brings its fix.
    ASSERT_TRUE(run_until([&] { return tab->gps_sample().gps_qual > 0; })) << sim->log();
    advance_gui(ui::GPS_STATUS_POLL_INTERVAL_MS);
    EXPECT_NE(manual->start_row()->target_button()->styleSheet().indexOf("#00ff00"), -1)
        << "green with a fix";
    click(manual->sector_rows()[1]->target_button());
    EXPECT_EQ(notices.back(), "Target updated");
    EXPECT_EQ(active().sectors[1], tab->gps_sample().geopoint());
    EXPECT_TRUE(write_enabled());

    click(manual->stage_switch());
    // Checks both sides of the delay: at 299 ms the type is still circuit, and 1 ms more makes 300
    // ms, when it becomes a stage and the finish row opens up.
    advance_gui(299);
    EXPECT_EQ(active().trackType, TRACK_TYPE_CIRCUIT) << "0.3 s later";
    advance_gui(1);
    EXPECT_EQ(active().trackType, TRACK_TYPE_STAGE);
    EXPECT_EQ(manual->start_row()->title_label()->text(), "Start Line");
    EXPECT_EQ(manual->finish_row()->title_label()->text(), "Finish Line");
    EXPECT_TRUE(manual->finish_row()->isEnabled());
    // Written straight into the config, so the row has to be refreshed by hand to show it.
    active().finishLine = GeoPoint(47.2210, 14.7660);
    manual->finish_row()->refresh();
    for (const QSize size : {QSize(800, 480), QSize(1024, 576), QSize(1280, 800)}) {
        view->resize(size);
        advance_gui(10);
        test::save_picture(*view,
                           "config_race_tracks_targets_" + std::to_string(size.width()) + ".png");
    }
    write_and_read_back({"trackCfg"});

    click(manual->back_button());
    EXPECT_EQ(tab->screen(), Screen::custom);
}

TEST_F(RaceTracksTab, TheTargetEditorTakesPastedCoordinatesAndRefusesBadOnes) {
    ui::TrackConfigView* tab = open_tracks();
    switch_detection_off(*tab);
    click(tab->edit_button());
    ui::TrackTargetRow* row = tab->manual_screen()->sector_rows()[0];
    // Each call clicks the row's edit button and returns the popup then visible, so callers must
    // reassign their pointer after a popup has closed.
    auto open = [&] {
        click(row->edit_button());
        ui::Popup* p = popup_titled("Edit Track Target");
        EXPECT_NE(p, nullptr);
        return p;
    };
    auto field = [](ui::Popup* p, const char* name) {
        return p->findChild<QLineEdit*>(QString::fromUtf8(name));
    };
    auto button = [](ui::Popup* p, const char* name) {
        return p->findChild<QPushButton*>(QString::fromUtf8(name));
    };

    ui::Popup* p = open();
    QApplication::clipboard()->setText("12.5, 7.25");
    click(button(p, "paste"));
    EXPECT_EQ(field(p, "Latitude")->text(), "12.5");
    EXPECT_EQ(field(p, "Longitude")->text(), "7.25");
    test::save_picture(*view, "config_race_tracks_target_editor.png");
    click(button(p, "store"));
    advance_gui(600);
    EXPECT_EQ(active().sectors[0], GeoPoint(12.5, 7.25));
    EXPECT_EQ(row->coordinates()->text(), "12.500000, 7.250000");
    EXPECT_TRUE(write_enabled());

    // Each entry fails differently: no number at all, a missing longitude, a latitude above 90,
    // three parts instead of two, and "nan", which many number parsers accept although it is no
    // position.
    const struct {
        const char* clipboard;
    } bad_pastes[] = {{"abc"}, {"12.5"}, {"91.0, 7.0"}, {"12.5, 7.25, 3"}, {"nan, 1"}};
    for (const auto& c : bad_pastes) {
        SCOPED_TRACE(c.clipboard);
        // Emptied each round because the whole list is compared, which also proves that exactly
        // one notice appeared.
        notices.clear();
        p = open();
        QApplication::clipboard()->setText(c.clipboard);
        click(button(p, "paste"));
        EXPECT_EQ(notices, std::vector<std::string>{"Required format is: Latitude, Longitude\nin "
                                                    "NN.NNNNN decimal format"});
        // Six decimals rather than the "12.5" pasted earlier, because the reopened editor is
        // filled from the stored point. The refused paste must not overwrite that text.
        EXPECT_EQ(field(p, "Latitude")->text(), "12.500000") << "the fields are left";
        p->dismiss();
        // Gives the popup time to finish closing, so that the next open() does not find the old
        // one by its title.
        advance_gui(600);
    }

    // Typed text that is no coordinate leaves the point and closes.
    notices.clear();
    p = open();
    // Only the latitude is spoiled; the longitude is still valid, yet neither may be stored.
    // Unlike a bad paste, a bad store also closes the editor.
    field(p, "Latitude")->setText("north");
    click(button(p, "store"));
    advance_gui(600);
    EXPECT_EQ(notices,
              std::vector<std::string>{"NN.NNNNN decimal latitude/longitude format required"});
    EXPECT_FALSE(popup_titled("Edit Track Target"));
    EXPECT_EQ(active().sectors[0], GeoPoint(12.5, 7.25));
}

TEST_F(RaceTracksTab, ATrackBuiltByDrivingTheSimulatedCarIsInTheLibraryAndOnTheLogger) {
    ui::TrackConfigView* tab = open_tracks({"--speed", "20"});
    switch_detection_off(*tab);
    click(tab->add_button());
    ui::TrackBuilderView* b = tab->builder();
    ASSERT_NE(b, nullptr);
    ui::Popup* popup = nullptr;
    // Found through the builder inside it, not by title, because the title changes from step to
    // step.
    for (auto* p : view->findChildren<ui::Popup*>())
        if (p->isVisible() && p->isAncestorOf(b)) popup = p;
    ASSERT_NE(popup, nullptr) << "the builder's popup";
    ASSERT_EQ(b->step(), ui::TrackBuilderView::Step::track_type);
    EXPECT_EQ(popup->title_label()->text(), "Select a track type");
    click(b->findChild<QPushButton*>("circuit"));
    EXPECT_EQ(popup->title_label()->text(), "Build your track");
    ui::TrackMapCreatorScreen* rec = b->recorder();

    // Positions come from the logger's stream through the data bus.
    ASSERT_TRUE(run_until([&] { return rec->recorder().current_point().has_value(); }))
        << sim->log();
    EXPECT_EQ(rec->source_line()->text(), "GPS Source: Dravik");
    click(rec->start_button());
    // The button becomes enabled only once recording has progressed, and click() fails on a
    // disabled button, so the wait is required.
    ASSERT_TRUE(run_until([&] { return rec->sector_button()->isEnabled(); })) << sim->log();
    click(rec->sector_button());
    ASSERT_TRUE(run_until([&] {
        // More than 60 points makes the check on the built track meaningful, and the finish button
        // must also be enabled before it can be clicked.
        return rec->recorder().track().map_points.size() > 60 && rec->finish_button()->isEnabled();
    })) << sim->log();
    test::save_picture(*view, "config_race_tracks_builder_driving.png");
    click(rec->finish_button());
    click(rec->finish_button());
    ASSERT_EQ(b->step(), ui::TrackBuilderView::Step::name);
    b->name_field()->setText("Sim Ring");
    click(b->choice_button("Finish"));
    advance_gui(600);

    // The builder went with its popup, so b and rec must not be used from here on.
    EXPECT_EQ(tab->builder(), nullptr) << "closed with its popup";
    std::vector<TrackManager::TrackPtr> named;
    // The new track's id is not known here, so the library is searched by name. Expecting exactly
    // one match catches a missing track as well as one added twice.
    for (const auto& id : app->track_manager().track_ids())
        if (auto t = app->track_manager().get_track_by_id(id); t && t->name == "Sim Ring")
            named.push_back(t);
    ASSERT_EQ(named.size(), 1u) << "added to the library";
    const TrackMap& built = *named[0];
    EXPECT_TRUE(built.custom);
    EXPECT_GT(built.map_points.size(), 60u);
    EXPECT_EQ(active().track_id(), built.short_id());
    EXPECT_EQ(active().trackType, TRACK_TYPE_CIRCUIT) << "no finish point";
    EXPECT_EQ(active().startLine, *built.start_finish_point);
    // The single sector press during the drive gives the point at index 0, which must arrive
    // unchanged in the logger's config.
    EXPECT_EQ(active().sectors[0], built.sector_points.at(0));
    EXPECT_EQ(tab->shown_track()->track()->short_id(), built.short_id());
    test::save_picture(*view, "config_race_tracks_built.png");
    write_and_read_back({"trackCfg"});
}

}  // namespace
}  // namespace dravik
