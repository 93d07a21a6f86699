// The track builder as a user drives it: its first step by where the user
// is, the kind of course, the map recorded from positions (the simulation
// lap's backquote key and the platform's location service), and the name.
#include "ui/tracks/track_builder_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../config/config_screen_fixture.h"
#include "cloud_screen_helpers.h"
#include "geo/geo_provider.h"
#include "gui_test_app.h"
#include "live/data_bus.h"
#include "support/track_library.h"
#include "ui/foundation/popup.h"
#include "ui/trackmap/track_map_view.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik {
namespace {

using test::advance_gui;
using Step = ui::TrackBuilderView::Step;

// The first point of the simulation lap, and a place far from it.
const GeoPoint kLapStart(47.220023, 14.765119);
// SetUp puts the library's one track here, so a position at kLapStart has no track near it.
const GeoPoint kElsewhere(52.075, -1.02);

// The platform's location service as a test scripts it; it says when it is
// stopped, since the builder owns (and then deletes) it.
class WatchedLocationService : public ScriptedLocationService {
  public:
    // The flag is held by reference and must outlive the service. The fixture declares it before
    // host, so the window is destroyed first.
    explicit WatchedLocationService(bool& stopped) : stopped_(stopped) {}
    void stop() override {
        ScriptedLocationService::stop();
        stopped_ = true;
    }

  private:
    bool& stopped_;
};

// Builds the view over a one-track library, records what its callbacks report and plays the user's
// part. The tests read titles, completions and done instead of looking into the builder.
class TrackBuilder : public ::testing::Test {
  protected:
    void SetUp() override {
        test::gui_app();
        lib.add({"1", "Wexbury Park", kElsewhere.latitude, kElsewhere.longitude,
                 "2020-01-01T00:00:00Z", true, "GB", "", 3.0});
        lib.load();
    }
    // A builder in a window, as a popup holds it.
    ui::TrackBuilderView* make(std::optional<GeoPoint> here, bool prompt, QSize size = {700, 500}) {
        // Each call replaces host, and the counters and done are not reset. A test that makes a
        // second builder must stop using the first pointer and count on from the earlier
        // completions.
        ui::TrackBuilderKit kit;
        kit.data_bus = &bus;
        kit.tracks = &lib.manager();
        kit.resource_dir = test::resource_base() + "/resource";
        // The raw pointer is taken before ownership moves to the caller, which lets a test script
        // the fix later. It dangles once the service is deleted, so the stop is read from
        // location_stopped and not through it.
        kit.location_service = [this] {
            auto service = std::make_unique<WatchedLocationService>(location_stopped);
            location = service.get();
            return service;
        };
        auto* b = new ui::TrackBuilderView(kit, here, prompt);
        // Attached right after construction, before the window exists. The tests expect the first
        // step's title among those recorded, so it has to be reported after this point.
        b->on_title = [this](const QString& t) { titles.push_back(t.toStdString()); };
        // A null track still counts as a completion but leaves done unset. That is how a test
        // tells a declined offer (completions 1, done empty) from a finished track.
        b->on_track_complete = [this](const TrackMap* t) {
            ++completions;
            if (t) done = *t;
        };
        host = std::make_unique<test::WidgetHost>(b, size);
        return b;
    }
    // The key goes to the window, not to a widget in it, so it works whatever step is showing.
    // Each press advances the simulation lap by one point.
    void key_backquote(int times) {
        for (int i = 0; i < times; ++i) QTest::keyClick(&host->window, Qt::Key_QuoteLeft);
    }
    // A failed ASSERT returns from this helper alone. The test is marked failed but runs on, so a
    // later error may just follow from a click that did not happen.
    static void click(QPushButton* b) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void answer(const QString& button) { config_screen_test::answer(host->window, button); }
    std::string dialog_text() { return config_screen_test::dialog_texts(host->window); }

    test::TrackLibrary lib;
    DataBus bus;
    ScriptedLocationService* location = nullptr;  // until the recorder lets go
    bool location_stopped = false;
    std::unique_ptr<test::WidgetHost> host;
    std::vector<std::string> titles;
    int completions = 0;
    std::optional<TrackMap> done;
};

// Each row pairs a position and the prompt flag with the step and title they must lead to. A
// nearby track wins over the prompt: the first row asks for prompting and still starts at the
// selection.
TEST_F(TrackBuilder, TheFirstStepDependsOnWhereTheUserIs) {
    struct Case {
        const char* what;
        std::optional<GeoPoint> here;
        bool prompt;
        Step first;
        const char* title;
    };
    // 0.001 degrees of latitude is about 111 m, close enough for the library track to count as
    // near.
    const Case cases[] = {
        {"near a library track", GeoPoint(kElsewhere.latitude + 0.001, kElsewhere.longitude), true,
         Step::select_existing, "Select an existing track"},
        {"nowhere known, asking", kLapStart, true, Step::create_prompt, "Create a new track?"},
        {"nowhere known, not asking", kLapStart, false, Step::track_type, "Select a track type"},
        {"no position", std::nullopt, false, Step::track_type, "Select a track type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        titles.clear();
        ui::TrackBuilderView* b = make(c.here, c.prompt);
        EXPECT_EQ(b->step(), c.first);
        // ASSERT and not EXPECT, because front() on an empty vector is undefined.
        ASSERT_FALSE(titles.empty());
        EXPECT_EQ(titles.front(), c.title);
    }
}

TEST_F(TrackBuilder, PickingTheNearbyTrackCompletesWithIt) {
    ui::TrackBuilderView* b =
        make(GeoPoint(kElsewhere.latitude + 0.001, kElsewhere.longitude), true);
    ASSERT_EQ(b->step(), Step::select_existing);
    // The list holds just the nearby track, so its id can be toggled without searching for it.
    ASSERT_EQ(b->select_view()->browser()->shown_ids(), std::vector<std::string>{"1"});
    test::save_picture(host->window, "track_builder_select_existing.png");
    // Selecting is enough: the builder completes at once, with no further button to press.
    b->select_view()->browser()->toggle("1");
    ASSERT_EQ(completions, 1);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->name, "Wexbury Park");
}

TEST_F(TrackBuilder, DecliningTheOfferCompletesWithNothing) {
    ui::TrackBuilderView* b = make(kLapStart, true);
    // Looks through all labels for a visible one with this text, since findChildren also returns
    // labels that are not on show.
    bool asked = false;
    for (auto* l : b->findChildren<QLabel*>())
        asked |= l->isVisible() &&
                 l->text() == "We did not detect a race track nearby. Create a custom track?";
    EXPECT_TRUE(asked);
    test::save_picture(host->window, "track_builder_create_prompt.png");
    click(b->choice_button("No thanks"));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(done) << "null: the user declined";

    // A fresh builder takes the other answer. Going on to the track type is no completion, so the
    // count stays at the 1 left by the first builder.
    ui::TrackBuilderView* again = make(kLapStart, true);
    click(again->choice_button("Let's go"));
    EXPECT_EQ(again->step(), Step::track_type);
    EXPECT_EQ(completions, 1);
}

TEST_F(TrackBuilder, ACircuitFromTheSimulationLapWithTwoSectorsIsNamedAndComplete) {
    // Without a position or a prompt the builder starts at the track type, which saves the other
    // recording tests a step.
    ui::TrackBuilderView* b = make(std::nullopt, false);
    test::save_picture(host->window, "track_builder_type.png");
    // The type buttons are found by their object names, so renaming one in the view breaks this
    // lookup and click() reports a null button.
    click(b->findChild<QPushButton*>("circuit"));
    ASSERT_EQ(b->step(), Step::build);
    ui::TrackMapCreatorScreen* rec = b->recorder();
    ASSERT_TRUE(rec->recording());
    EXPECT_EQ(rec->message()->text(), "Waiting for GPS");
    // A track has to start at a known position, so Start stays off until the first one arrives.
    EXPECT_FALSE(rec->start_button()->isEnabled());
    test::save_picture(host->window, "track_builder_waiting_for_gps.png");

    // One press delivers the lap's first point. That becomes the current position and later the
    // start/finish point checked below.
    key_backquote(1);
    EXPECT_EQ(rec->message()->text(), "Go to start line and press Start!");
    click(rec->start_button());
    EXPECT_EQ(rec->message()->text(),
              "Now start your track walk. You can optionally mark sector points as you go");
    EXPECT_FALSE(rec->sector_button()->isEnabled()) << "at the start";
    // Moves well clear of the start, as a sector point needs some distance from the one before it;
    // the autocross test pins that distance down.
    key_backquote(100);
    click(rec->sector_button());
    key_backquote(100);
    click(rec->sector_button());
    // With the earlier presses this makes 1 + 100 + 100 + 120 = 321 positions, the count that the
    // map size below is built on.
    key_backquote(120);  // 321 of the lap's 335 points: short of the line
    EXPECT_EQ(rec->start_button()->text(), "Re-start");
    ASSERT_TRUE(rec->finish_button()->isEnabled());
    // The map redraws on a timer, so the clock has to pass one interval before the picture shows
    // the recorded line.
    advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    test::save_picture(host->window, "track_builder_recording.png");
    // The button has two stages: the first click sets the finish and turns it into "Next >", the
    // second leaves for the name step.
    click(rec->finish_button());
    EXPECT_EQ(rec->finish_button()->text(), "Next >");
    click(rec->finish_button());

    ASSERT_EQ(b->step(), Step::name);
    EXPECT_FALSE(rec->recording()) << "the recorder let go of its source and key";
    EXPECT_EQ(b->name_field()->text(), "Track");
    // The field comes filled with a default name, which would otherwise end up in front of the
    // typed one.
    b->name_field()->clear();
    QTest::keyClicks(b->name_field(), "Alpine Ring");
    QTest::keyClick(b->name_field(), Qt::Key_Tab);
    EXPECT_TRUE(b->configuration_field()->hasFocus());
    QTest::keyClicks(b->configuration_field(), "Short");
    advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    test::save_picture(host->window, "track_builder_name.png");
    click(b->choice_button("Finish"));

    ASSERT_EQ(completions, 1);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->name, "Alpine Ring");
    EXPECT_EQ(done->configuration, "Short");
    EXPECT_TRUE(done->custom);
    EXPECT_TRUE(done->is_circuit_track());
    EXPECT_EQ(done->sector_points.size(), 2u);
    EXPECT_EQ(done->start_finish_point, kLapStart);
    // The recorder appends two points to a circuit's positions: 321 + 1 + 1 = 323. The last equals
    // the first, which closes the loop.
    ASSERT_EQ(done->map_points.size(), 323u) << "321 positions, the finish and the closing point";
    EXPECT_EQ(done->map_points.back(), done->map_points.front());
    EXPECT_GT(done->short_id(), 0);
}

// Steps along the lap are about 13 m here, so the 50 m limit falls between the third and the
// fourth press after a reference point.
TEST_F(TrackBuilder, AnAutocrossRefusesASectorWithinFiftyMetresAndEndsAtItsFinish) {
    ui::TrackBuilderView* b = make(std::nullopt, false);
    click(b->findChild<QPushButton*>("autocross"));
    ui::TrackMapCreatorScreen* rec = b->recorder();
    key_backquote(1);
    click(rec->start_button());
    key_backquote(3);  // about 39 m along
    EXPECT_FALSE(rec->sector_button()->isEnabled());
    // An autocross finish is held to the same distance as a sector. A circuit differs: it may be
    // finished right at its start.
    EXPECT_FALSE(rec->finish_button()->isEnabled());
    key_backquote(1);  // about 52 m
    ASSERT_TRUE(rec->sector_button()->isEnabled());
    click(rec->sector_button());
    // The distance is now measured from the new sector and no longer from the start, so the button
    // goes off again at once.
    EXPECT_FALSE(rec->sector_button()->isEnabled()) << "at the sector just set";
    key_backquote(3);
    EXPECT_FALSE(rec->sector_button()->isEnabled()) << "39 m past the sector";
    EXPECT_FALSE(rec->finish_button()->isEnabled());
    // Makes 23 steps since the sector, far beyond the limit, so that the finish can be set.
    key_backquote(20);
    click(rec->finish_button());
    EXPECT_FALSE(rec->sector_button()->isEnabled()) << "a finish is set";
    // The second click on the button, now acting as "Next >", opens the name step. "Finish" there
    // keeps the default name.
    click(rec->finish_button());
    click(b->choice_button("Finish"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->is_stage_track());
    EXPECT_EQ(done->name, "Track");
    EXPECT_EQ(done->sector_points.size(), 1u);
    // A stage ends where it was finished. No closing point is added after it, unlike for a
    // circuit.
    EXPECT_EQ(done->finish_point, done->map_points.back());
}

// Finishing with nothing recorded but the start goes through a question, and both answers are
// tried: CANCEL must leave the recording as it was, OK must make the track.
TEST_F(TrackBuilder, FinishingACircuitAtTheStartAsksForAMinimalTrack) {
    ui::TrackBuilderView* b = make(std::nullopt, false);
    click(b->findChild<QPushButton*>("circuit"));
    ui::TrackMapCreatorScreen* rec = b->recorder();
    key_backquote(1);
    click(rec->start_button());
    ASSERT_TRUE(rec->finish_button()->isEnabled()) << "a circuit without sectors";
    click(rec->finish_button());
    EXPECT_NE(dialog_text().find("There's no track map - create a minimal track with just "
                                 "start/finish defined?"),
              std::string::npos);
    answer("CANCEL");
    EXPECT_EQ(rec->finish_button()->text(), "Finish") << "declined: still recording";
    click(rec->finish_button());
    answer("OK");
    EXPECT_EQ(rec->finish_button()->text(), "Next >");
    // The same sum as for a full lap: 1 position, the finish and the closing point.
    EXPECT_EQ(rec->recorder().track().map_points.size(), 3u);

    // "Re-start" asks before throwing the map away.
    click(rec->start_button());
    EXPECT_NE(dialog_text().find("Restart Track Map?"), std::string::npos);
    answer("OK");
    EXPECT_EQ(rec->finish_button()->text(), "Finish");
    // One point and not none: the new recording has already started, from the current position.
    EXPECT_EQ(rec->recorder().track().map_points.size(), 1u);
}

// Follows one fix from the location service to the screen, then lets the clock run without
// scripting another.
TEST_F(TrackBuilder, PositionsFromThisDeviceLightItsIconAndTheGpsIconFadesAfterTwoSeconds) {
    ui::TrackBuilderView* b = make(std::nullopt, false);
    click(b->findChild<QPushButton*>("circuit"));
    ui::TrackMapCreatorScreen* rec = b->recorder();
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->started);
    // The colours are written as alpha, red, green, blue, so #ffff0000 is opaque red. indexOf
    // gives -1 when the style sheet lacks the colour.
    EXPECT_NE(rec->gps_icon()->styleSheet().indexOf("#ffff0000"), -1) << "red: no position yet";
    // The fix must be in place before the clock moves, so that it is there when the next update
    // interval ends.
    location->fix = LocationFix{1, kLapStart.latitude, kLapStart.longitude};
    advance_gui(INTERNAL_GPS_UPDATE_INTERVAL_MS);
    EXPECT_EQ(rec->recorder().current_point(), kLapStart);
    EXPECT_EQ(rec->source_line()->text(), "GPS source: this device");
    EXPECT_NE(rec->device_icon()->styleSheet().indexOf("#ff00ffff"), -1) << "cyan";
    EXPECT_NE(rec->gps_icon()->styleSheet().indexOf("#ff00ff00"), -1) << "green";
    test::save_picture(host->window, "track_builder_this_device.png");
    // The extra 300 ms carries the clock past the linger time, so the check does not sit on the
    // exact moment of the change.
    advance_gui(ui::STATUS_LINGER_DURATION_MS + 300);
    EXPECT_NE(rec->gps_icon()->styleSheet().indexOf("#ffff0000"), -1) << "red after 2 s";

    // Releases the builder explicitly while the window still stands, so the stop is shown to come
    // from closing and not from destroying the widgets.
    b->release();
    EXPECT_TRUE(location_stopped) << "closing stops the location source";
}

// Walks the circuit path at 480 by 380. Apart from click(), which needs each button present and
// enabled, the result is in the saved pictures.
TEST_F(TrackBuilder, EveryStepFitsTheSmallWindow) {
    ui::TrackBuilderView* b = make(std::nullopt, false, {480, 380});
    test::save_picture(host->window, "track_builder_type_small.png");
    click(b->findChild<QPushButton*>("circuit"));
    key_backquote(1);
    click(b->recorder()->start_button());
    // Enough points for a real map, so finishing goes straight on without the question about a
    // minimal track.
    key_backquote(60);
    advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    test::save_picture(host->window, "track_builder_recording_small.png");
    click(b->recorder()->finish_button());
    click(b->recorder()->finish_button());
    test::save_picture(host->window, "track_builder_name_small.png");
}

}  // namespace
}  // namespace dravik
