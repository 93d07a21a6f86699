// The track browser, the single-selection view and the logger's track
// database editor, driven as a user does, over a real track library and,
// for "Update", the local cloud service (dravik-cloud on 127.0.0.1).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include "cloud_screen_helpers.h"
#include "config/track_config.h"
#include "gui_test_app.h"
#include "support/cloud_process.h"
#include "support/track_library.h"
#include "track_test_data.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/tracks/track_card.h"
#include "ui/tracks/track_collection_screen.h"
#include "ui/tracks/track_select_screen.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik {
namespace {

using test::VenueSpec;

// About 0.6 km from track 1 and 2.2 km from track 2, and far from the other two, so Nearby has
// exactly two tracks to show.
const GeoPoint kNearEngland{52.075, -1.02};

// The rows differ on purpose in the case of names and country codes, in dates and in start/finish.
// Tests refer to the ids and to row positions, so a new track can shift the expected lists and the
// rows clicked.
void fill(test::TrackLibrary& lib) {
    lib.add({"1", "Wexbury Park", 52.07, -1.02, "2019-05-01T10:00:00Z", true, "GB", "GP", 3.66});
    // Lower case in both name and country: the name tests sorting and searching, and the track
    // must still be listed under Europe.
    lib.add({"2", "wexbury club", 52.09, -1.04, "2021-05-01T10:00:00Z", true, "gb", "", 1.2});
    lib.add({"3", "Lombardy Ring", 45.62, 9.28, "2018-01-01T00:00:00Z", true, "IT"});
    // The one track without start/finish. Its country is not a two-letter code, yet the tests find
    // it under Asia, so its region cannot hang on a valid code.
    lib.add({"4", "Kanto Speedway", 35.37, 138.92, "2017-01-01T00:00:00Z", false, "1/"});
}

using Host = test::WidgetHost;

// Rows count from 0 in the order shown. visualRect is in viewport coordinates, so the click must
// go to the viewport and not to the list itself.
void click_row(ui::TracksBrowser& b, int row) {
    QListView* list = b.list();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    ASSERT_TRUE(rect.isValid()) << row;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// The open in-window dialogs with this title.
std::vector<ui::Popup*> popups(QWidget& window, const QString& title) {
    std::vector<ui::Popup*> out;
    // Searches from the top-level window, whichever widget was passed. Hidden popups are skipped,
    // because a closed one can still be a child of the window.
    for (auto* p : window.window()->findChildren<ui::Popup*>())
        if (p->isVisible() && p->title_label()->text() == title) out.push_back(p);
    return out;
}

class TracksScreens : public ::testing::Test {
  protected:
    // The library is filled before it is loaded, and each test gets its own, so no test sees
    // another's changes.
    void SetUp() override {
        test::gui_app();
        fill(lib);
        lib.load();
    }
    test::TrackLibrary lib;
};

TEST_F(TracksScreens, NearbyComesFirstNearTwoTracks) {
    auto* b = new ui::TracksBrowser;
    Host host(b);
    b->set_current_location(kNearEngland);
    b->set_track_manager(&lib.manager());
    ASSERT_GT(b->region_selector()->count(), 1);
    EXPECT_EQ(b->region_selector()->itemText(0), "Nearby");
    EXPECT_EQ(b->region_selector()->currentIndex(), 0);
    // Track 2 is farther away than track 1 but comes first, so this list is not ordered by
    // distance. It also differs from the name order below; track 2 has the later date.
    EXPECT_EQ(b->shown_ids(), (std::vector<std::string>{"2", "1"}));
    test::save_picture(host.window, "tracks_browser_nearby.png");

    // Another region lists its tracks by name.
    b->region_selector()->setCurrentIndex(b->region_selector()->findText("Europe"));
    // The name order minds case: 'W' (87) sorts before 'w' (119), so "Wexbury Park" precedes
    // "wexbury club" although c comes before p.
    EXPECT_EQ(b->shown_ids(), (std::vector<std::string>{"3", "1", "2"}));
}

TEST_F(TracksScreens, SearchIsCaseBlindOnEnterAndSaysWhenNothingMatches) {
    auto* b = new ui::TracksBrowser;
    Host host(b);
    b->set_track_manager(&lib.manager());
    // The search runs within the chosen region, so Europe is picked first to have both matches and
    // one non-match in the list.
    b->region_selector()->setCurrentIndex(b->region_selector()->findText("Europe"));
    QTest::keyClicks(b->search_field(), "WEXBURY");
    EXPECT_EQ(b->shown_ids().size(), 3u);  // nothing until Enter
    QTest::keyClick(b->search_field(), Qt::Key_Return);
    test::advance_gui(0);  // the next frame
    // The capitals typed match both spellings and Lombardy Ring drops out. The order stays that of
    // the region.
    EXPECT_EQ(b->shown_ids(), (std::vector<std::string>{"1", "2"}));

    b->search_field()->setText("no such track");
    // The button must do the same as Enter did above.
    QTest::mouseClick(b->search_button(), Qt::LeftButton);
    test::advance_gui(0);
    EXPECT_TRUE(b->shown_ids().empty());
    EXPECT_TRUE(b->empty_notice()->isVisible());
    EXPECT_EQ(b->empty_notice()->text(), "No tracks found - try checking for updates");
    // The notice takes the place of the list, so just one of the two may be visible.
    EXPECT_FALSE(b->list()->isVisible());
    test::save_picture(host.window, "tracks_browser_empty.png");
}

TEST_F(TracksScreens, SingleSelectionKeepsOneId) {
    auto* view = new ui::TrackSelectView;
    Host host(view);
    std::vector<std::set<std::string>> reports;
    std::vector<TrackManager::TrackPtr> chosen;
    view->set_track_manager(&lib.manager());
    auto* b = view->browser();
    // The view has already set this callback for itself. The wrapper keeps a copy in inner and
    // calls it; without that the view would not learn of the selection and selected_track() would
    // stay unset.
    b->on_track_selected = [&, inner = b->on_track_selected](const std::set<std::string>& ids) {
        reports.push_back(ids);
        inner(ids);
    };
    view->on_track_selected = [&](const TrackManager::TrackPtr& t) { chosen.push_back(t); };
    b->region_selector()->setCurrentIndex(b->region_selector()->findText("Europe"));
    // Europe shows 3, 1, 2, so rows 0 and 2 are tracks 3 and 2.
    click_row(*b, 0);
    click_row(*b, 2);
    ASSERT_EQ(reports.size(), 2u);
    // Two clicks gave two reports, and the second holds the new id alone: the old selection is
    // replaced without a report of its own.
    EXPECT_EQ(reports[1], std::set<std::string>{"2"});
    ASSERT_TRUE(view->selected_track());
    EXPECT_EQ(view->selected_track()->track_id, "2");
    test::save_picture(host.window, "track_select_single.png");
    click_row(*b, 2);  // deselecting leaves no track
    EXPECT_TRUE(reports.back().empty());
    EXPECT_EQ(view->selected_track(), nullptr);
    // Three clicks, three calls: the deselection is passed on too, with a null track, so a handler
    // has to expect one.
    EXPECT_EQ(chosen.size(), 3u);

    // Multiple selection keeps both.
    auto* multi = new ui::TracksBrowser(true);
    Host other(multi);
    multi->set_track_manager(&lib.manager());
    multi->region_selector()->setCurrentIndex(multi->region_selector()->findText("Europe"));
    click_row(*multi, 0);
    click_row(*multi, 1);
    // A std::set compares in id order, so it does not matter that track 3 was clicked first.
    EXPECT_EQ(multi->selected_ids(), (std::set<std::string>{"1", "3"}));
}

// A database, the screen that edits it and a count of reported changes. Tests declare it before
// their Host, so the window goes first, while the database and counter still exist. The callback
// captures this, so the object must not be copied or moved.
struct Collection {
    TracksDb db;
    ui::TrackCollectionScreen* screen = new ui::TrackCollectionScreen;
    int modified = 0;
    Collection(TrackManager& m) {
        screen->set_track_manager(&m);
        screen->on_modified = [this] { ++modified; };
    }
};

// Adds two tracks in one go, from two regions, of which one cannot be added. The usable one must
// go in and the other must be reported, instead of the whole addition failing.
TEST_F(TracksScreens, AddingTwoTracksOfWhichOneLacksStartFinishAddsTheOther) {
    Collection c(lib.manager());
    Host host(c.screen);
    c.screen->show_track_db(&c.db);
    EXPECT_TRUE(c.screen->notice()->isVisible());
    EXPECT_EQ(c.screen->notice()->text(), "No tracks selected");
    EXPECT_TRUE(c.screen->add_button()->isEnabled());
    test::save_picture(host.window, "tracks_db_empty.png");

    QTest::mouseClick(c.screen->add_button(), Qt::LeftButton);
    ui::TracksBrowser* b = c.screen->add_browser();
    ASSERT_TRUE(b);
    ASSERT_EQ(popups(host.window, "Add Race Tracks").size(), 1u);
    b->region_selector()->setCurrentIndex(b->region_selector()->findText("Asia"));
    click_row(*b, 0);  // Kanto: no start/finish
    // Changing the region replaces the rows but must keep what was ticked before, as the check on
    // selected_ids shows.
    b->region_selector()->setCurrentIndex(b->region_selector()->findText("Europe"));
    click_row(*b, 1);  // Wexbury Park
    EXPECT_EQ(b->selected_ids(), (std::set<std::string>{"1", "4"}));
    test::save_picture(host.window, "tracks_db_add_dialog.png");
    QTest::mouseClick(popups(host.window, "Add Race Tracks")[0]->button("ADD"), Qt::LeftButton);
    // The dialog gives its answer after a delay, so the database is unchanged until the clock has
    // passed it.
    test::advance_gui(ui::ANSWER_DELAY_MS);

    ASSERT_EQ(c.db.tracks.size(), 1u);
    // The database holds the track's numeric short id, not the string id that the library uses as
    // its key.
    EXPECT_EQ(c.db.tracks[0].track_id(), lib.manager().get_track_by_id("1")->short_id());
    EXPECT_TRUE(c.db.stale);
    // One report for the whole addition, not one for each track chosen.
    EXPECT_EQ(c.modified, 1);
    EXPECT_EQ(c.screen->cards().size(), 1u);
    EXPECT_TRUE(popups(host.window, "Add Race Tracks").empty());
    ASSERT_EQ(popups(host.window, "Cannot Add Tracks").size(), 1u);
    test::save_picture(host.window, "tracks_db_cannot_add.png");
}

TEST_F(TracksScreens, RemovingTheSecondCardRemovesTheSecondMatchedTrack) {
    Collection c(lib.manager());
    // Placed first so that cards and database entries are out of step: cards 0 and 1 stand for
    // entries 1 and 2.
    Track unknown;
    unknown.trackId = JsonNumber(777LL);  // no library match: no card
    c.db.tracks = {unknown, Track::fromTrackMap(*lib.manager().get_track_by_id("1")),
                   Track::fromTrackMap(*lib.manager().get_track_by_id("3"))};
    // Each size gets its own screen over the same database, which is just read here. The removal
    // below then works on the untouched entries.
    for (QSize size : {QSize(800, 480), QSize(1024, 576), QSize(1280, 800)}) {
        auto* screen = new ui::TrackCollectionScreen;
        Host sized(screen, size);
        screen->set_track_manager(&lib.manager());
        screen->show_track_db(&c.db);
        test::save_picture(sized.window, "tracks_db_list_" + std::to_string(size.width()) + ".png");
        // The outline, the flag beside it and their gaps fit in every card.
        const auto cards = screen->findChildren<ui::TrackInfoView*>();
        ASSERT_EQ(cards.size(), 2);
        for (const ui::TrackInfoView* card : cards) {
            const QSize outline = ui::track_outline_size(card->size());
            // The three gaps of 8 and the flag's 48 make 72 pixels, so a card 400 wide leaves at
            // most 328 for the outline.
            EXPECT_LE(outline.width() + 3 * 8 + 48, card->width()) << size.width();
            EXPECT_LE(outline.height(), card->height()) << size.width();
        }
    }
    Host host(c.screen);
    c.screen->show_track_db(&c.db);
    ASSERT_EQ(c.screen->cards().size(), 2u);
    const auto removes = c.screen->findChildren<QPushButton*>("remove");
    ASSERT_EQ(removes.size(), 2);
    // The second card is track 3, at entry 2. Using the card's index on the database directly
    // would take out entry 1, track 1, instead.
    QTest::mouseClick(removes[1], Qt::LeftButton);
    test::advance_gui(0);
    ASSERT_EQ(c.db.tracks.size(), 2u);
    // The entry without a card survives the removal, so an unknown track is not lost by editing
    // the others.
    EXPECT_EQ(c.db.tracks[0].track_id(), 777);
    EXPECT_EQ(c.db.tracks[1].track_id(), lib.manager().get_track_by_id("1")->short_id());
    EXPECT_EQ(c.modified, 1);
    EXPECT_EQ(c.screen->cards().size(), 1u);
    EXPECT_TRUE(c.screen->write_button()->isEnabled());
}

// Runs the GUI clock (the refresh's reports land there) until done.
bool settled(const std::function<bool()>& done) {
    // Gives up after 15 seconds and returns false, so callers wrap it in an ASSERT.
    return test::wait_for(done, 15000, &test::gui_clock());
}

TEST(TracksUpdate, UpdateWithTheCloudUpSlowDownAndAnsweringNonsense) {
    test::gui_app();
    test::TempDir cloud_dir;
    // The directory is declared before the process, so the service has ended by the time its
    // directory is removed.
    test::CloudProcess cloud(cloud_dir.path());
    ASSERT_TRUE(cloud.running());
    test::TrackLibrary lib;
    fill(lib);
    lib.load(cloud.base());
    auto* b = new ui::TracksBrowser;
    Host host(b);
    b->set_track_manager(&lib.manager());
    const std::size_t before = lib.manager().track_ids().size();

    // With slowed answers the progress dialog is still up when the checks and the picture below
    // need it.
    cloud.control("slow 100");
    QTest::mouseClick(b->update_button(), Qt::LeftButton);
    EXPECT_FALSE(b->update_button()->isEnabled());
    ASSERT_TRUE(b->progress());
    EXPECT_EQ(b->progress()->title_label()->text(), "Checking for updates");
    test::save_picture(host.window, "tracks_update_slow.png");
    // The dialog may be deleted or just hidden when the refresh ends, and either counts as done.
    ASSERT_TRUE(settled([&] { return !b->progress() || !b->progress()->isVisible(); }));
    test::advance_gui(0);
    // The cloud offers tracks that the library lacked, so a successful update must make the count
    // grow.
    EXPECT_GT(lib.manager().track_ids().size(), before);
    EXPECT_TRUE(b->update_button()->isEnabled());
    cloud.control("clear");

    // Nonsense, then nobody listening: "Error Updating" each time, the list stays.
    test::WarningLog warnings;
    // Counted after the good update, so the comparison below shows that a bad answer removes
    // nothing already fetched.
    const std::size_t after = b->shown_ids().size();
    cloud.control("malformed");
    QTest::mouseClick(b->update_button(), Qt::LeftButton);
    // Waits for the error dialog itself, since a finished refresh alone would not tell a failure
    // from a success.
    ASSERT_TRUE(settled([&] { return !popups(host.window, "Error Updating").empty(); }));
    EXPECT_EQ(warnings.count("TracksBrowser: Error updating: "), 1);
    EXPECT_EQ(b->shown_ids().size(), after);
    EXPECT_TRUE(b->update_button()->isEnabled());
    test::save_picture(host.window, "tracks_update_bad_data.png");
    // Closed by hand so that this dialog does not stay over the browser.
    popups(host.window, "Error Updating")[0]->dismiss();
    cloud.control("clear");

    // A second library with its own address, because the first one is tied to the running service.
    test::TrackLibrary offline;
    fill(offline);
    offline.load("http://127.0.0.1:" + std::to_string(test::unused_port()));
    auto* down = new ui::TracksBrowser;
    Host host_down(down);
    down->set_track_manager(&offline.manager());
    down->region_selector()->setCurrentIndex(down->region_selector()->findText("Europe"));
    QTest::mouseClick(down->update_button(), Qt::LeftButton);
    ASSERT_TRUE(settled([&] { return !popups(host_down.window, "Error Updating").empty(); }));
    EXPECT_EQ(down->shown_ids().size(), 3u);  // Europe: what the library had
    test::save_picture(host_down.window, "tracks_update_cloud_down.png");
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// A code that cannot be shown gets the same blank picture as a missing code, so a card has a flag
// picture in either case.
TEST(TrackFlags, ACountryCodeShowsItsFlagAndAnythingElseTheBlankOne) {
    test::gui_app();
    const auto flag_of = [](std::optional<std::string> code) {
        TrackMap track;
        track.country_code = std::move(code);
        return ui::track_flag(track);
    };
    const QPixmap blank = flag_of(std::nullopt);
    // A null blank would make the comparisons below worthless: two null images are equal, and any
    // real flag differs from it in size.
    ASSERT_FALSE(blank.isNull());
    // Upper, lower and mixed case, since the library holds country codes in more than one
    // spelling.
    for (const char* code : {"AT", "gb", "Us"}) {
        const QPixmap flag = flag_of(code);
        EXPECT_FALSE(flag.isNull()) << code;
        // A different size is enough to show that a real flag was found, without comparing pixels.
        EXPECT_NE(flag.size(), blank.size()) << code << " shows the blank flag";
    }
    for (const char* code : {"ZZ", "XYZ", "", "../at"})
        EXPECT_EQ(flag_of(code).toImage(), blank.toImage()) << code;
}

TEST(TrackFlags, EveryShippedFlagIsAPicture) {
    const QDir flags(QString::fromStdString(test::resource_base() + "/resource/flags"));
    const QStringList files = flags.entryList({QStringLiteral("*.png")}, QDir::Files);
    // Guards the loop below, which would pass without checking anything if the directory were
    // missing or empty.
    EXPECT_GT(files.size(), 200);
    for (const QString& file : files) {
        const QImage flag(flags.filePath(file));
        EXPECT_FALSE(flag.isNull()) << file.toStdString();
        if (file != QLatin1String("blank.png")) {
            // For example "at.png" has 6 characters. blank.png is left out of this check because
            // it stands for no country.
            EXPECT_EQ(file.size(), 6) << "two letters and .png: " << file.toStdString();
        }
    }
}

}  // namespace
}  // namespace dravik
