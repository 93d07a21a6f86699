// The dashboard's "Add", "Save" and "Manage" against the local cloud service
// (dravik-cloud on 127.0.0.1): a shared preset becomes a page with a new
// key, a malformed one adds nothing and says so, a saved page shows in the
// manager.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/connection_params.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "cloud_screen_helpers.h"
#include "dash_fixture.h"
#include "support/cloud_process.h"
#include "track_test_data.h"
#include "ui/foundation/popup.h"
#include "ui/presets/preset_views.h"
#include "ui/presets/preset_widgets.h"

namespace dravik {
namespace {

using test::cloud_log_in;
using test::popup_with;
using test::pump;

// Searches the dialog's shared (or own) list for the name and chooses it.
ui::PresetEntry* find_entry(ui::CloudPresetList* list, const QString& name) {
    // The search starts only SEARCH_DELAY_MS after the typing, so the clock is moved on first.
    // Without that step the wait below could see the idle pager from before the search and read
    // the old entries.
    QTest::keyClicks(list->search_field(), name);
    test::advance_gui(PresetPager::SEARCH_DELAY_MS);
    pump([list] { return list->pager()->status() != PresetPager::Status::loading; });
    for (ui::PresetEntry* e : list->entries())
        if (e->accessibleName() == name) return e;
    return nullptr;
}

// The service and rival's two presets are set up once for the suite, while gtest builds a new
// fixture, and so a new dashboard f, for each test.
class DashboardPresets : public test::CloudSuite {
  protected:
    static void SetUpTestSuite() {
        start_cloud();
        auto rival = cloud_log_in("rival@dravik.local");
        test::share_preset(*rival, "Shared grouped page",
                           R"({"dash_type": "flowgauge", "dash_name": "From a friend"})");
        // The text stops after a comma with its object still open, so it cannot be parsed as JSON.
        test::share_preset(*rival, "Broken shared page", "{\"dash_type\": \"flowgauge\", ");
    }
    // Chooses the shared preset in "Add" and presses SELECT in its detail.
    void add_shared(const QString& name) {
        // An ASSERT that fails in here returns from this helper only; the calling test carries on,
        // so its own checks must still make sense then.
        ui::Popup* dialog = f.view->open_import_dialog();
        ASSERT_EQ(dialog->title_label()->text(), "Import Dashboard");
        auto* browser = dialog->findChild<ui::PresetBrowserView*>();
        browser->tabs()->setCurrentWidget(browser->shared());
        ui::PresetEntry* entry = find_entry(browser->shared(), name);
        ASSERT_TRUE(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        ui::Popup* detail = nullptr;
        // The detail must exist and its SELECT be enabled before the press, since a disabled
        // button ignores clicks. The pointer is declared outside the lambda to stay usable after
        // the wait.
        ASSERT_TRUE(pump([&] {
            detail = popup_with(f.window, name);
            return detail && detail->button("SELECT")->isEnabled();
        }));
        QTest::mouseClick(detail->button("SELECT"), Qt::LeftButton);
        // Lets the popup's delayed answer take effect, so that callers can look at the pages
        // straight away.
        test::advance_gui(ui::ANSWER_DELAY_MS);
    }
    test::DashFixture f;
};

TEST_F(DashboardPresets, AddingASharedPresetAddsAPageWithANewKey) {
    f.open();
    f.view->set_vantor(cloud_log_in("demo@dravik.local"));
    // Counted before the add, so the test does not depend on how many default pages there are.
    const std::size_t before = f.view->pages().size();
    const auto keys_before = f.prefs.get_pref_section("dashboard");
    add_shared("Shared grouped page");
    ASSERT_EQ(f.view->pages().size(), before + 1);
    const std::string key = f.view->current_page()->page_key();
    // rfind with position 0 can match only at the very start, so a result of 0 means the key has
    // this prefix.
    EXPECT_EQ(key.rfind("dashboard_", 0), 0u);
    EXPECT_FALSE(keys_before.contains(key));
    // The page takes its name from dash_name inside the record, not from "Shared grouped page",
    // the name the preset has in the cloud list.
    EXPECT_EQ(f.prefs.get_pref_dict("dashboard", key)["dash_name"], "From a friend");
    EXPECT_FALSE(popup_with(f.window, "Import Dashboard"));
    test::save_picture(f.window, "dashboard_preset_added.png");
}

TEST_F(DashboardPresets, AMalformedSharedRecordAddsNothingAndSaysSo) {
    test::WarningLog warnings;
    f.open();
    f.view->set_vantor(cloud_log_in("demo@dravik.local"));
    const std::size_t before = f.view->pages().size();
    add_shared("Broken shared page");
    EXPECT_EQ(f.view->pages().size(), before);
    ASSERT_TRUE(popup_with(f.window, "Error"));
    EXPECT_EQ(warnings.count("DashboardView: could not load the preset: "), 1);
    test::save_picture(f.window, "dashboard_preset_malformed.png");
}

TEST_F(DashboardPresets, SaveThenManageShowsIt) {
    f.open();
    auto vantor = cloud_log_in("demo@dravik.local");
    f.view->set_vantor(vantor);
    ui::Popup* dialog = f.view->open_save_dialog();
    ASSERT_EQ(dialog->title_label()->text(), "Save Dashboard");
    auto* save = dialog->findChild<ui::PresetSaveView*>();
    QTest::mouseClick(save->new_button(), Qt::LeftButton);
    ui::Popup* editor = popup_with(f.window, "Save");
    ASSERT_TRUE(editor);
    editor->card()->findChild<QLineEdit*>("name")->setText("Race page of mine");
    test::save_picture(f.window, "dashboard_save_dialog.png");
    QTest::mouseClick(editor->button("SAVE"), Qt::LeftButton);
    // Saving needs an answer from the service, so the test waits for the "Saved" popup instead of
    // a fixed time.
    ASSERT_TRUE(pump([&] { return popup_with(f.window, "Saved") != nullptr; }));
    test::advance_gui(0);
    EXPECT_FALSE(popup_with(f.window, "Save Dashboard"));

    ui::Popup* manage = f.view->open_manage_dialog();
    ASSERT_EQ(manage->title_label()->text(), "Manage Dashboards");
    auto* view = manage->findChild<ui::PresetManageView*>();
    // The manager's first load must end before find_entry types, or its wait could mix up that
    // load with the search.
    ASSERT_TRUE(
        pump([&] { return view->list()->pager()->status() != PresetPager::Status::loading; }));
    EXPECT_TRUE(find_entry(view->list(), "Race page of mine"));
    test::save_picture(f.window, "dashboard_manage_dialog.png");
}

}  // namespace
}  // namespace dravik
