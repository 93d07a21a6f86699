// The preset browser, save view and manager against the local cloud service
// (dravik-cloud, a real process on 127.0.0.1): logged out, the search delay
// counted at the service, paging, saving with a preview, rating, reporting,
// deleting, and a lost, slow or nonsensical cloud.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include "app/connection_params.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "cloud_screen_helpers.h"
#include "gui_test_app.h"
#include "support/cloud_process.h"
#include "support/test_support.h"
#include "ui/foundation/popup.h"
#include "ui/presets/preset_views.h"
#include "ui/presets/preset_widgets.h"
#include "ui/vantor/icon_login_button.h"

namespace dravik {
namespace {

using ui::CloudPresetList;

// More than one page's worth: a page holds 10 entries, so 14 leave at least 4 for the page that
// loads on scrolling. The names built from it run from "Rival dash 100" to "Rival dash 113", which
// lets a search for "103" match a single one.
constexpr int kSharedPresets = 14;

using test::cloud_log_in;
using test::popup_with;
using test::pump;
using Host = test::WidgetHost;

// Shares a preset with the same small dashboard as content each time, so the tests tell presets
// apart by name. The default type is the one the views below are opened with; another type makes a
// preset those views must leave out. The notes hold a line break on purpose, so that an entry has
// something to cut.
void create_preset(VantorAPI& api, const std::string& name, const std::string& type = "dvk_dash") {
    test::share_preset(api, name, R"({"name": "Page", "dash_type": "flowgauge"})", type,
                       "Notes of " + name + " with a second line\nthat is cut");
}

// findChildren searches the whole tree under the window and returns hidden popups too, hence the
// visibility check. It serves where a window is better known by its buttons than by a title. The
// window's object tree holds the popups, so use the pointers at once and ask again after one is
// dismissed.
std::vector<ui::Popup*> popups(QWidget& window) {
    std::vector<ui::Popup*> out;
    for (auto* p : window.findChildren<ui::Popup*>())
        if (p->isVisible()) out.push_back(p);
    return out;
}

// Runs once against one service: what SetUpTestSuite shares is there before the first test starts.
// Tests log in as another user than the one who owns those presets, so the shared list has entries
// to rate and report. The two helpers bridge the two kinds of waiting: answers from the real
// process need pump, while delays in the views need the test clock moved on.
class PresetScreens : public test::CloudSuite {
  protected:
    // The service has to be up before anybody logs in, and the log-in has to come before the
    // presets are shared.
    static void SetUpTestSuite() {
        start_cloud();
        auto rival = cloud_log_in("rival@dravik.local");
        for (int i = 0; i < kSharedPresets; ++i)
            create_preset(*rival, "Rival dash " + std::to_string(100 + i));
        create_preset(*rival, "A CAN preset", "can");  // another type: never listed here
    }
    // Reads the count out of the text answer to "stats": the number starts 9 characters after the
    // start of "requests ", so "requests 42" gives 42, and stoll stops at the first character that
    // is no digit. Gives -1 when the word is absent. Compare two readings instead of relying on an
    // absolute count, as earlier tests add to it.
    static long long requests() {
        const std::string answer = cloud_->control("stats");
        const auto at = answer.find("requests ");
        return at == std::string::npos ? -1 : std::stoll(answer.substr(at + 9));
    }
    // Waits for the end of a load, not for its success: a failed load also leaves the loading
    // state. Callers therefore go on to check the entries or the notice. A list without a pager
    // counts as not loaded yet, which keeps the lambda from following a null pointer.
    static bool loaded(CloudPresetList* list) {
        return pump([list] {
            return list->pager() && list->pager()->status() != PresetPager::Status::loading;
        });
    }
};

// The null API stands for nobody being logged in. Both lists pass their log-in click on to the one
// callback of the browser, so one click in each gives 2.
TEST_F(PresetScreens, LoggedOutOnlyTheLoginButtonsShow) {
    auto* browser = new ui::PresetBrowserView("dvk_dash", nullptr, nullptr);
    Host host(browser);
    int requests_made = 0;
    browser->on_login_request = [&] { ++requests_made; };
    for (CloudPresetList* list : {browser->yours(), browser->shared()}) {
        // isVisible() is false for everything on a tab that is not the current one. Without the
        // switch the log-in check would fail, and the two checks for hidden widgets would pass
        // without proving anything.
        browser->tabs()->setCurrentWidget(list);
        EXPECT_TRUE(list->login_button()->isVisible());
        EXPECT_FALSE(list->search_field()->isVisible());
        EXPECT_FALSE(list->scroll()->isVisible());
        QTest::mouseClick(list->login_button(), Qt::LeftButton);
    }
    EXPECT_EQ(requests_made, 2);
    test::save_picture(host.window, "presets_logged_out.png");
    EXPECT_TRUE(browser->update_button());  // "System" stays

    auto* save = new ui::PresetSaveView("dvk_dash", nullptr, nlohmann::json::object(), QImage());
    Host save_host(save);
    EXPECT_FALSE(save->new_button()->isVisible());
    test::save_picture(save_host.window, "preset_save_logged_out.png");
    auto* manage = new ui::PresetManageView("dvk_dash", nullptr);
    Host manage_host(manage);
    EXPECT_TRUE(manage->list()->login_button()->isVisible());
}

// Has no expectations: its result is the picture, to be looked at. The ratings are fractions so
// that partly filled stars get drawn, and the notes are longer than a line so that the shortening
// shows beside them.
TEST_F(PresetScreens, StarsForTheRatingsAsDrawn) {
    QWidget* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (double rating : {3.7, 3.75, 4.8}) {
        auto* entry =
            new ui::PresetEntry(QStringLiteral("Rated %1").arg(rating),
                                QStringLiteral("A long note that goes on and on, far past the end "
                                               "of one line of this entry, and then some more."),
                                true, column);
        entry->stars()->set_rating(rating, 12);
        layout->addWidget(entry);
    }
    Host host(column, {800, 480});
    test::save_picture(host.window, "preset_entries_stars.png");
}

// Two clocks are at work. The search delay runs on the test clock, which advance_gui moves by
// exact milliseconds, while the answers come from a real process and are waited for with loaded().
TEST_F(PresetScreens, ThreeKeystrokesMakeOneRequestHalfASecondLaterAndPagesLoadOnScroll) {
    auto vantor = cloud_log_in("demo@dravik.local");
    auto* browser = new ui::PresetBrowserView("dvk_dash", vantor, nullptr);
    Host host(browser);
    browser->tabs()->setCurrentWidget(browser->shared());
    CloudPresetList* shared = browser->shared();
    ASSERT_TRUE(loaded(shared));
    EXPECT_EQ(shared->entries().size(), 10u);
    test::save_picture(host.window, "presets_shared_list.png");

    // Scrolled into the last tenth: the next page.
    QScrollBar* bar = shared->scroll()->verticalScrollBar();
    // With a maximum of 0 the bar would already stand there; setValue would change nothing, no
    // scroll signal would go out and no further page would be asked for.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    ASSERT_TRUE(loaded(shared));
    EXPECT_GT(shared->entries().size(), 10u);  // ours and the service's own demo presets
    // The entries' previews are requests too: let them all come first.
    ASSERT_TRUE(pump([&] {
        // A preview still reading "Loading..." has a request on its way or yet to be sent.
        for (ui::PresetEntry* e : shared->entries())
            if (e->preview()->text() == "Loading...") return false;
        return true;
    }));

    // Read once the previews have settled: a late one would raise the count and break the exact
    // comparison with before + 1.
    const long long before = requests();
    QTest::keyClicks(shared->search_field(), "zzq");
    // Stops one millisecond short of the delay, where nothing may have been sent; the next
    // millisecond must send one request. If each of the three keys sent its own, the count would
    // end at before + 3.
    test::advance_gui(PresetPager::SEARCH_DELAY_MS - 1);
    EXPECT_EQ(requests(), before);  // control commands are not counted
    test::advance_gui(1);
    ASSERT_TRUE(loaded(shared));
    EXPECT_EQ(requests(), before + 1);
    EXPECT_TRUE(shared->entries().empty());
    EXPECT_EQ(shared->notice()->text(), "No presets found!");
    test::save_picture(host.window, "presets_search_empty.png");

    // Clearing the field is a change of the text too. It is followed by the new keys without
    // moving the clock, so one delay covers both and the search goes out for "103" alone.
    shared->search_field()->clear();
    QTest::keyClicks(shared->search_field(), "103");
    test::advance_gui(PresetPager::SEARCH_DELAY_MS);
    ASSERT_TRUE(loaded(shared));
    ASSERT_EQ(shared->entries().size(), 1u);
    EXPECT_EQ(shared->entries()[0]->accessibleName(), "Rival dash 103");
}

// Takes one browser through three faults: answers that come late, answers that make no sense, and
// no answer at all. The user reads the same notice for the last two. The order matters, because
// the last step swaps the API for one that cannot reach the service.
TEST_F(PresetScreens, LostSlowAndNonsensicalCloudShowTheNoticeAndRecoverByRetry) {
    auto vantor = cloud_log_in("demo@dravik.local");
    auto* browser = new ui::PresetBrowserView("dvk_dash", vantor, nullptr);
    Host host(browser);
    // Has to be set before the tab is shown. Otherwise the first load could be over by the time
    // its status is read below.
    cloud_->control("slow 300");
    browser->tabs()->setCurrentWidget(browser->shared());
    CloudPresetList* shared = browser->shared();
    EXPECT_EQ(shared->pager()->status(), PresetPager::Status::loading);
    test::save_picture(host.window, "presets_cloud_slow.png");
    ASSERT_TRUE(loaded(shared));
    cloud_->control("clear");

    cloud_->control("malformed");
    // The list is already filled at this point, so a load has to be asked for to meet the
    // malformed answer.
    shared->reload();
    ASSERT_TRUE(loaded(shared));
    EXPECT_EQ(shared->notice()->text(), "Could not load - check your connection");
    EXPECT_TRUE(shared->retry_button()->isVisible());
    test::save_picture(host.window, "presets_bad_data.png");
    // The fault goes before the click, so that the retry can succeed. Ten entries then show that
    // the list starts again from its first page.
    cloud_->control("clear");
    QTest::mouseClick(shared->retry_button(), Qt::LeftButton);
    ASSERT_TRUE(loaded(shared));
    EXPECT_EQ(shared->entries().size(), 10u);
    EXPECT_FALSE(shared->retry_button()->isVisible());

    // Nobody listening.
    register_vantor_application(ConnectionParams::development().app_id, "",
                                "http://127.0.0.1:" + std::to_string(test::unused_port()));
    // Keeps the token of the real log-in, so that the list tries to load and fails at the port
    // instead of falling back to its log-in button. Create it after the registration above, which
    // names the address to use.
    auto gone = std::make_shared<VantorAPI>(vantor->token(), test::gui_clock());
    // Handing over another API has to start a load by itself: nothing else here asks for one.
    browser->set_vantor(gone);
    ASSERT_TRUE(loaded(shared));
    EXPECT_EQ(shared->notice()->text(), "Could not load - check your connection");
    test::save_picture(host.window, "presets_cloud_down.png");
}

TEST_F(PresetScreens, BlankNameSendsNothingAndASaveReachesTheCloudWithItsPreview) {
    auto vantor = cloud_log_in("demo@dravik.local");
    QImage picture(1024, 576, QImage::Format_ARGB32);
    picture.fill(QColor(200, 40, 40));
    auto* save = new ui::PresetSaveView("dvk_dash", vantor,
                                        {{"name", "Page"}, {"dash_type", "flowgauge"}}, picture);
    Host host(save);
    int dismissed = 0;
    // Counts how often the view asks its owner to close it. One successful save must do so once,
    // and the refused attempt before it not at all.
    save->on_dismiss = [&] { ++dismissed; };
    QTest::mouseClick(save->new_button(), Qt::LeftButton);
    ui::Popup* editor = popup_with(host.window, "Save");
    ASSERT_TRUE(editor);
    // findChild goes by object name, so "name" and "hint" are part of what the editor promises to
    // this test.
    auto* name = editor->card()->findChild<QLineEdit*>("name");
    ASSERT_TRUE(name);
    EXPECT_EQ(editor->card()->findChild<QLabel*>("hint")->text(), "Preset Name is required");
    test::save_picture(host.window, "preset_save_editor.png");

    // Three spaces are not an empty text, so this shows that the name is judged without its
    // blanks. The message is looked for without waiting, as the refusal is made locally before any
    // request.
    const long long before = requests();
    name->setText("   ");
    QTest::mouseClick(editor->button("SAVE"), Qt::LeftButton);
    ASSERT_TRUE(popup_with(host.window, "Name is required"));
    EXPECT_EQ(requests(), before);
    popup_with(host.window, "Name is required")->dismiss();

    // The same field is used again, so the refusal must have left the editor open.
    name->setText("My saved dash");
    QTest::mouseClick(editor->button("SAVE"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return popup_with(host.window, "Saved") != nullptr; }));
    EXPECT_EQ(dismissed, 1);
    test::save_picture(host.window, "preset_saved.png");

    // At the service, with its preview.
    const auto mine = test::my_presets(*vantor, "dvk_dash", "My saved dash");
    // Asked of the service and not of the view, so it proves the preset was stored. Exactly one
    // also rules out a save sent twice. For the preview, it is the presence of an address that is
    // checked, not the picture behind it.
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_FALSE(mine[0].text("preview_image_url").empty());
}

// One long walk over the same account. Rating and reporting both reload the lists, so entries are
// fetched anew after each step instead of keeping a pointer across a reload.
TEST_F(PresetScreens, RateReportAndDelete) {
    auto vantor = cloud_log_in("demo@dravik.local");
    create_preset(*vantor, "Demo dash to delete");
    auto* browser = new ui::PresetBrowserView("dvk_dash", vantor, nullptr);
    Host host(browser);
    browser->tabs()->setCurrentWidget(browser->shared());
    ASSERT_TRUE(loaded(browser->shared()));
    ASSERT_FALSE(browser->shared()->entries().empty());

    // Rate the first shared preset four stars.
    QTest::mouseClick(browser->shared()->entries()[0]->stars(), Qt::LeftButton);
    // A click on the stars opens the rating window, while a click on the rest of the entry opens
    // its details, as used further down.
    ui::Popup* rate = popup_with(host.window, "Rate it");
    ASSERT_TRUE(rate);
    QTest::mouseClick(rate->card()->findChild<QPushButton*>("star4"), Qt::LeftButton);
    test::save_picture(host.window, "preset_rate_it.png");
    QTest::mouseClick(rate->button("RATE"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return popup_with(host.window, "Rating submitted") != nullptr; }));
    popup_with(host.window, "Rating submitted")->dismiss();
    ASSERT_TRUE(loaded(browser->shared()));  // both cloud lists reload after a rating
    test::advance_gui(0);
    ASSERT_FALSE(browser->shared()->entries().empty());

    // Report it.
    QTest::mouseClick(browser->shared()->entries()[0]->stars(), Qt::LeftButton);
    rate = popup_with(host.window, "Rate it");
    ASSERT_TRUE(rate);
    QTest::mouseClick(rate->button("REPORT"), Qt::LeftButton);
    ui::Popup* ask =
        popup_with(host.window, "Does this contain any obscene, illegal, or copyrighted content?");
    ASSERT_TRUE(ask);
    QTest::mouseClick(ask->button("YES, CONTINUE REPORTING"), Qt::LeftButton);
    // An answer in a question window takes effect after this delay on the test clock. Without
    // moving it, the report would not be sent and the wait below would run out.
    test::advance_gui(ui::ANSWER_DELAY_MS);
    ASSERT_TRUE(pump([&] {
        return popup_with(host.window, "Reported - Thank you for your attention") != nullptr;
    }));

    // Both cloud lists reload after a report.
    ASSERT_TRUE(pump([&] {
        // Polls the entries themselves, since the list can be empty while it reloads. It needs
        // more than one because the second entry is clicked next.
        test::advance_gui(0);
        return browser->shared()->entries().size() > 1u;
    })) << browser->shared()->notice()->text().toStdString()
        << " status " << static_cast<int>(browser->shared()->pager()->status()) << " shown "
        << browser->shared()->isVisible();

    // The detail window of a shared preset, then SELECT hands it on.
    std::optional<VantorRecord> selected;
    // Copies the record, because the reference is good for the length of the call only.
    browser->on_shared_preset_selected = [&](const VantorRecord& r) { selected = r; };
    QTest::mouseClick(browser->shared()->entries()[1], Qt::LeftButton);
    ui::Popup* detail = nullptr;
    ASSERT_TRUE(pump([&] {
        // The window is recognised by its SELECT button. Waiting for it to be enabled matters, as
        // a disabled button ignores the click.
        for (ui::Popup* p : popups(host.window))
            if (p->button("SELECT") && p->button("SELECT")->isEnabled()) detail = p;
        return detail != nullptr;
    }));
    test::save_picture(host.window, "preset_detail.png");
    QTest::mouseClick(detail->button("SELECT"), Qt::LeftButton);
    test::advance_gui(ui::ANSWER_DELAY_MS);
    ASSERT_TRUE(selected);
    // The owner applies what it is handed, so the record must carry the preset's content.
    EXPECT_FALSE(selected->text("preset_data").empty());

    // Delete one's own from the manager.
    auto* manage = new ui::PresetManageView("dvk_dash", vantor);
    Host manage_host(manage);
    ASSERT_TRUE(loaded(manage->list()));
    // Narrows the list to the preset made at the start; unfiltered, it might stand on a page not
    // loaded yet.
    QTest::keyClicks(manage->list()->search_field(), "to delete");
    test::advance_gui(PresetPager::SEARCH_DELAY_MS);
    ASSERT_TRUE(loaded(manage->list()));
    ui::PresetEntry* target = nullptr;
    for (ui::PresetEntry* e : manage->list()->entries())
        if (e->accessibleName() == "Demo dash to delete") target = e;
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return popup_with(manage_host.window, "Edit") != nullptr; }));
    test::save_picture(manage_host.window, "preset_manage_edit.png");
    QTest::mouseClick(popup_with(manage_host.window, "Edit")->button("DELETE"), Qt::LeftButton);
    ui::Popup* confirm = popup_with(manage_host.window, "Confirm Delete");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->button("DELETE"), Qt::LeftButton);
    test::advance_gui(ui::ANSWER_DELAY_MS);
    ASSERT_TRUE(pump([&] { return popup_with(manage_host.window, "Deleted") != nullptr; }));
    // The list reloads with the search text still in its field. Since "to delete" matches nothing
    // any more, the empty notice appears and not the rest of the user's presets.
    ASSERT_TRUE(loaded(manage->list()));
    test::advance_gui(0);
    EXPECT_TRUE(manage->list()->entries().empty());  // the search now finds nothing
    EXPECT_EQ(manage->list()->notice()->text(), "No presets found!");
}

}  // namespace
}  // namespace dravik
