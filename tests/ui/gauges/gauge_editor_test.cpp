// Adding and editing gauges through the editor, on the dashboard the user sees.
#include "ui/gauges/gauge_editor.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "core/dravik_user_prefs.h"
#include "gui_test_app.h"
#include "live/system_channels.h"
#include "support/test_support.h"
#include "ui/dashboard/dashboard_view.h"
#include "ui/foundation/popup.h"
#include "ui/gauges/numeric_gauges.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::advance_gui;

// Checks the gauge editor alone, for its tabs, type list and record, and then on a dashboard where
// gauges and pages are added and removed. The dashboard tests share DashEditFixture and follow one
// pattern: unlock the page, start the action, answer the popup, let the GUI clock run past the
// answer delay, and look at the page's hosts or the saved preferences. The page must be unlocked
// first, because a locked one refuses a new gauge.
TEST(GaugeEditor, TypesAlphabeticalAndAListedChannelIsRewrittenAsItsFirstName) {
    test::gui_app();
    const json record = {{"Gauge Type", {{"gauge", "Digital"}}},
                         {"Channel", {{"channel", {"RPM", "Speed"}}}}};
    ui::GaugeEditorView editor(record, {"Speed", "RPM", "OilTemp"}, false);
    auto* types = editor.findChild<QListWidget*>("Gauge Type");
    ASSERT_TRUE(types);
    std::vector<std::string> names;
    for (int i = 0; i < types->count(); ++i) names.push_back(types->item(i)->text().toStdString());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(types->currentItem()->text(), "Digital");
    // The record was given RPM and Speed as a list, and reading it back yields the single name
    // RPM.
    EXPECT_EQ(editor.record()["Channel"]["channel"], "RPM");
    EXPECT_EQ(editor.tabs()->count(), 2);  // "Gauge Type", "Channel"

    // Changing the type rebuilds the tabs, one for each channel the new gauge takes.
    editor.choose_type("Scatter Plot");
    std::vector<std::string> tabs;
    for (int i = 0; i < editor.tabs()->count(); ++i)
        tabs.push_back(editor.tabs()->tabText(i).toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Gauge Type", "X Axis", "Y Axis", "Heat"}));
    editor.choose_channel("Heat", "OilTemp");
    EXPECT_EQ(editor.record()["Heat"]["channel"], "OilTemp");
    // Choosing the chosen channel again works as a toggle on this tab and leaves null in the
    // record. The same step on the X Axis tab below changes nothing.
    editor.choose_channel("Heat", "OilTemp");  // "Heat" may be deselected
    EXPECT_TRUE(editor.record()["Heat"]["channel"].is_null());
    editor.choose_channel("X Axis", "RPM");
    editor.choose_channel("X Axis", "RPM");  // other tabs keep their channel
    EXPECT_EQ(editor.record()["X Axis"]["channel"], "RPM");

    // With the last argument true the type tab is left out, so Channel becomes the first.
    ui::GaugeEditorView bar({{"Gauge Type", {{"gauge", "Tiny Digital"}}}}, {"Utc"}, true);
    EXPECT_EQ(bar.tabs()->tabText(0), "Channel");  // the bar's gauges keep their type
}

// The order of the members matters. The preferences need the folder, the bus needs the catalogue,
// and the view uses all of these. The window comes after them, so it is destroyed before them and
// takes the view, its central widget, with it.
struct DashEditFixture {
    bool app = (test::gui_app(), true);
    test::TempDir dir;
    DravikUserPrefs prefs{dir.path(), dir.path()};
    SystemChannels catalogue{test::resource_base()};
    std::unique_ptr<DataBus> bus = DataBusFactory::create_standard_databus(catalogue);
    QMainWindow window;
    ui::DashboardView* view;
    DashEditFixture() {
        prefs.load();
        view = new ui::DashboardView(*bus, prefs, catalogue, nullptr, test::resource_base());
        window.setCentralWidget(view);
        window.resize(1024, 576);
        window.show();
        view->enter();
        ChannelMetaMap meta;
        for (const char* n : {"RPM", "Speed", "OilTemp"}) meta.insert_or_assign(n, ChannelMeta(n));
        view->on_meta(meta);
        // Channel news rebuilds the pages only after this delay. Waiting here keeps a late rebuild
        // from disturbing the host counts taken by the tests.
        advance_gui(ui::META_REBUILD_DELAY_MS);
    }
    // Returns null when no popup is left in the window, which the tests use as the sign that a
    // dialog has closed.
    ui::Popup* editor() { return window.findChild<ui::Popup*>(); }
};

TEST(GaugeEditor, AddingAGaugeOnAnUnlockedPageAndKeepingItAcrossARestart) {
    DashEditFixture f;
    f.view->add_gauge();  // the default page is locked
    EXPECT_EQ(f.view->brief_message(), "Dashboard Locked");
    f.view->toggle_lock();
    // Counted after unlocking and before adding, so the later check can ask for exactly one more.
    const std::size_t before = f.view->current_page()->hosts().size();
    f.view->add_gauge();
    advance_gui(0);
    ui::Popup* popup = f.editor();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title_label()->text(), "Add Gauge");
    auto* editor = popup->findChild<ui::GaugeEditorView*>();
    ASSERT_TRUE(editor);
    editor->choose_type("Digital");
    editor->choose_channel("Channel", "OilTemp");
    test::save_picture(f.window, "dialog_gauge_editor.png");
    QTest::mouseClick(popup->button("SAVE"), Qt::LeftButton);
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);
    EXPECT_FALSE(f.editor());
    const auto hosts = f.view->current_page()->hosts();
    ASSERT_EQ(hosts.size(), before + 1);
    // The new gauge is placed last among the page's hosts, and its record carries the channel
    // chosen in the editor.
    EXPECT_EQ(hosts.back()->gauge_record()["Channel"]["channel"], "OilTemp");
    f.view->toggle_lock();
    // The page is written to the preferences after this delay, so reading them sooner could find
    // the old contents.
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    const std::string key = f.view->current_page()->page_key();
    const json saved = f.prefs.get_pref_dict("dashboard", key);
    EXPECT_EQ(saved["locked"], true);
    // The text of the whole page is searched, so the check does not depend on where in it the
    // gauge is stored.
    EXPECT_NE(saved.dump().find("OilTemp"), std::string::npos);
}

TEST(GaugeEditor, CancellingANewGaugeRemovesItsHostAndAnUntypedRecordKeepsTheEditorOpen) {
    DashEditFixture f;
    f.view->toggle_lock();
    // The empty host for the new gauge appears before the editor is answered, so the count has to
    // be taken ahead of add_gauge.
    const std::size_t before = f.view->current_page()->hosts().size();
    f.view->add_gauge();
    advance_gui(0);
    ui::Popup* popup = f.editor();
    ASSERT_TRUE(popup);
    QTest::mouseClick(popup->button("SAVE"), Qt::LeftButton);  // no type chosen
    advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_TRUE(f.editor());  // stays open: "Please select a gauge type"
    // SAVE did not close the popup, so the pointer taken above can still be used to cancel it.
    QTest::mouseClick(popup->button("CANCEL"), Qt::LeftButton);
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);
    EXPECT_FALSE(f.editor());
    EXPECT_EQ(f.view->current_page()->hosts().size(), before);
}

TEST(GaugeEditor, TheOnlyPageCannotBeRemoved) {
    DashEditFixture f;
    f.view->toggle_lock();
    // The number of default pages is not fixed here; pages are removed one by one, each after its
    // own OK, until one is left.
    while (f.view->pages().size() > 1) {
        const std::size_t n = f.view->pages().size();
        f.view->remove_page();
        QTest::mouseClick(f.editor()->button("OK"), Qt::LeftButton);
        advance_gui(ui::ANSWER_DELAY_MS);
        advance_gui(0);
        // ASSERT is needed inside the loop: if a page were not removed, the size would stay the
        // same and the loop would not end.
        ASSERT_EQ(f.view->pages().size(), n - 1);
        // The page that takes the removed one's place may be locked. The call flips the state, so
        // it is made only when the page is locked.
        if (f.view->current_page()->locked()) f.view->toggle_lock();
    }
    f.view->remove_page();
    auto* popup = f.editor();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->findChild<QLabel*>() != nullptr);
    bool found = false;
    // The popup holds more than one label, title included, so all are searched for the message.
    for (auto* l : popup->findChildren<QLabel*>())
        found |= l->text() == "Cannot remove: you need at least one dashboard";
    EXPECT_TRUE(found);
    // One stored entry also shows that the removed pages have left the preferences and not just
    // the screen.
    EXPECT_EQ(f.prefs.get_pref_section("dashboard").size(), 1u);
}

}  // namespace
}  // namespace dravik
