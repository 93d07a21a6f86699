// The dashboard preferences' "Alerts" tab: built 0.5 s after it shows, one
// line per channel with its rule count, editing a copy (OK stores, cancel
// discards), deleting after the question, and (+) choosing a channel first.
#include "ui/alerts/alert_rules_list.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "alert_test_support.h"
#include "dash_fixture.h"
#include "live/alert_prefs.h"
#include "ui/alerts/alert_rules_view.h"
#include "ui/dashboard/popup_alert_view.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/gauges/gauge_editor.h"

namespace dravik {
namespace {

using test::advance_gui;
using test::click;

// Steps GUI time with advance_gui and presses real buttons to follow alert rules from the settings
// dialog through the stored preferences to the rules the dashboard checks. The fixture opens a
// dashboard that knows three channels. open_alerts_tab has to run before list, line or count_of is
// used, and the build delay has to pass before lines exist. Tests put rules into the preferences
// before opening the tab, find widgets by object name, and compare the editor's copy, the
// preferences and the view's alerts.
struct DashAlertsFixture : test::DashFixture {
    QPointer<ui::Popup> dialog;
    ui::AlertRulesList* list = nullptr;

    DashAlertsFixture() {
        open();
        // The (+) dialog later offers these three names, sorted to Oil, RPM, Speed. Battery and
        // EngineTemperature, used below, are not among them and so stand for stored rules without
        // metadata.
        meta({"RPM", "Speed", "Oil"});
        cycle({});
        advance_gui(ui::META_REBUILD_DELAY_MS);
        advance_gui(0);
    }
    // "More Settings", then its "Alerts" tab.
    void open_alerts_tab() {
        dialog = view->open_preferences();
        // The ASSERT macros need a function that returns void, so the list is handed to the tests
        // through the member and not as a return value.
        ASSERT_TRUE(dialog);
        auto* tabs = dialog->findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        ASSERT_EQ(tabs->tabText(tabs->count() - 1), "Alerts");
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                          tabs->tabBar()->tabRect(tabs->count() - 1).center());
        list = dialog->findChild<ui::AlertRulesList*>();
        ASSERT_TRUE(list);
    }
    QWidget* line(const char* channel) { return list->findChild<QWidget*>(channel); }
    QString count_of(const char* channel) {
        // A line has its channel's name as object name. Without such a line the result is an empty
        // string, so a missing line shows up as a failed comparison and not as a null access.
        QWidget* l = line(channel);
        return l ? l->findChild<QLabel*>("count")->text() : QString();
    }
    void answer(ui::Popup* popup, const char* label) {
        ASSERT_TRUE(popup);
        click(popup->button(label));
        // What an answer does is checked after the popup's delay; the zero step then lets queued
        // work run, such as the deletion that clears a QPointer.
        advance_gui(ui::ANSWER_DELAY_MS);
        advance_gui(0);
    }
};

TEST(AlertRulesList, CountsEditDeleteAndAddThroughSelectChannel) {
    DashAlertsFixture f;
    set_alertrules(f.prefs, "RPM", test::two_rules("RPM"));
    AlertRuleCollection oil = test::two_rules("Oil");
    // The three counts cover the wording: RPM has 2 rules, Oil 1 after this pop_back, and Battery
    // a stored but empty collection, which is still listed.
    oil.alert_rules.pop_back();
    set_alertrules(f.prefs, "Oil", oil);
    set_alertrules(f.prefs, "Battery", AlertRuleCollection("Battery"));
    f.open_alerts_tab();

    // Built half a second after it shows.
    advance_gui(ui::ALERT_RULES_LIST_BUILD_DELAY_MS - 1);
    EXPECT_FALSE(f.list->built());
    EXPECT_FALSE(f.line("RPM"));
    advance_gui(1);
    advance_gui(0);
    ASSERT_TRUE(f.list->built());
    EXPECT_EQ(f.count_of("Battery"), "0 alert rules");
    EXPECT_EQ(f.count_of("Oil"), "1 alert rule");
    EXPECT_EQ(f.count_of("RPM"), "2 alert rules");
    test::save_picture(f.window, "dashboard_alerts_list.png");

    // Edit: the editor on a copy, with the channel's range and precision.
    click(f.line("RPM")->findChild<QPushButton*>("edit"));
    ui::Popup* edit = test::shown_popup(f.window, "RPM Alert Rules");
    ASSERT_TRUE(edit);
    auto* editor = edit->findChild<ui::AlertRulesView*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->range().max_value, 10000);
    EXPECT_EQ(editor->range().precision, 0);
    // Precision 0 gives 7000 without decimals, and nothing follows the arrow because the first
    // rule has no high threshold.
    EXPECT_EQ(test::shown_text(test::part<QPushButton>(editor, "rule range")), "7000 -> ");
    test::save_picture(f.window, "dashboard_alerts_edit.png");
    click(test::part<QWidget>(editor, "rule 1")->findChild<QPushButton*>("delete"));
    // The question is a popup of its own over the editor. Its OK shrinks the copy from 2 rules to
    // 1, while the editor stays open for the OK that stores the copy.
    f.answer(test::shown_popup(f.window, "Delete"), "OK");
    EXPECT_EQ(editor->collection().alert_rules.size(), 1u);
    EXPECT_EQ(get_alertrules(f.prefs, "RPM").alert_rules.size(), 2u) << "only a copy so far";
    f.answer(edit, "OK");
    EXPECT_EQ(get_alertrules(f.prefs, "RPM").alert_rules.size(), 1u);
    // count_of looks the line up anew. A pointer to an old line must not be kept across an OK,
    // since rebuilding the list replaces its widgets.
    EXPECT_EQ(f.count_of("RPM"), "1 alert rule") << "the list is built again";
    EXPECT_EQ(f.view->alerts().rules().at("RPM").alert_rules.size(), 1u)
        << "the dashboard checks with the stored rules at once";

    // Cancel discards the copy.
    click(f.line("Oil")->findChild<QPushButton*>("edit"));
    edit = test::shown_popup(f.window, "Oil Alert Rules");
    ASSERT_TRUE(edit);
    edit->findChild<ui::AlertRulesView*>()->add_rule();
    f.answer(edit, "CANCEL");
    EXPECT_EQ(get_alertrules(f.prefs, "Oil").alert_rules.size(), 1u);

    // Delete asks first.
    click(f.line("Battery")->findChild<QPushButton*>("delete"));
    ui::Popup* question = test::shown_popup(f.window, "Delete");
    ASSERT_TRUE(question);
    EXPECT_EQ(test::popup_text(*question), "Delete Alert Rules for Battery?");
    f.answer(question, "OK");
    // The channel itself must vanish from the store, not merely lose its rules: Battery had none
    // to begin with and was listed all the same.
    EXPECT_EQ(get_all_alertrules_channels(f.prefs), (std::vector<std::string>{"Oil", "RPM"}));
    EXPECT_FALSE(f.line("Battery"));

    // (+): the channels of the metadata, sorted, the first chosen; OK edits it.
    click(f.list->findChild<QPushButton*>("add channel"));
    ui::Popup* select = test::shown_popup(f.window, "Select Channel");
    ASSERT_TRUE(select);
    auto* chooser = select->findChild<QComboBox*>("channel");
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->count(), 3);
    EXPECT_EQ(chooser->itemText(0), "Oil");
    EXPECT_EQ(chooser->itemText(2), "Speed");
    EXPECT_EQ(chooser->currentIndex(), 0);
    test::save_picture(f.window, "dashboard_alerts_select_channel.png");
    // Index 2 is Speed in the sorted list, a channel without stored rules, so its editor starts
    // empty and one added rule gives the count of 1 below.
    chooser->setCurrentIndex(2);
    f.answer(select, "OK");
    edit = test::shown_popup(f.window, "Speed Alert Rules");
    ASSERT_TRUE(edit);
    editor = edit->findChild<ui::AlertRulesView*>();
    click(test::part<QPushButton>(editor, "add rule"));
    f.answer(edit, "OK");
    EXPECT_EQ(f.count_of("Speed"), "1 alert rule");

    EXPECT_TRUE(f.view->alerts().rules().count("Speed"));
    EXPECT_FALSE(f.view->alerts().rules().count("Battery"));
    f.answer(f.dialog, "DISMISS");
    EXPECT_FALSE(f.dialog);
    EXPECT_TRUE(f.view->alerts().rules().count("Speed"));
}

TEST(AlertRulesList, AnEditOutlivingItsSettingsDialogStillReachesTheDashboard) {
    DashAlertsFixture f;
    f.open_alerts_tab();
    advance_gui(ui::ALERT_RULES_LIST_BUILD_DELAY_MS);
    advance_gui(0);
    click(f.list->findChild<QPushButton*>("add channel"));
    f.answer(test::shown_popup(f.window, "Select Channel"), "OK");
    QPointer<ui::Popup> edit = test::shown_popup(f.window, "Oil Alert Rules");
    ASSERT_TRUE(edit);
    edit->findChild<ui::AlertRulesView*>()->add_rule();
    // Untouched, the settings dialog closes by itself; the editor over it stays.
    advance_gui(31000);
    advance_gui(0);
    // The list is a child of the dialog and goes with it, so f.list must not be used from here on.
    // Storing the rule and telling the dashboard have to work without the list that opened the
    // editor.
    EXPECT_FALSE(f.dialog);
    ASSERT_TRUE(edit);
    f.answer(edit, "OK");
    EXPECT_EQ(get_alertrules(f.prefs, "Oil").alert_rules.size(), 1u);
    EXPECT_TRUE(f.view->alerts().rules().count("Oil"));
}

TEST(AlertRulesList, WithoutRulesItSaysHowToStart) {
    DashAlertsFixture f;
    f.open_alerts_tab();
    advance_gui(ui::ALERT_RULES_LIST_BUILD_DELAY_MS);
    advance_gui(0);
    auto* hint = f.list->findChild<QLabel*>("hint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), "Press (+) to create your first alert rule");
    test::save_picture(f.window, "dashboard_alerts_empty.png");
}

TEST(AlertRulesList, FitsTheWindowAtEachSize) {
    for (const auto& [name, width, height] :
         {std::tuple{"800x480", 800, 480}, std::tuple{"1024x576", 1024, 576},
          std::tuple{"1280x800", 1280, 800}}) {
        SCOPED_TRACE(name);
        // A new fixture per size keeps the runs apart, and the window gets its size before the tab
        // opens.
        DashAlertsFixture f;
        f.window.resize(width, height);
        set_alertrules(f.prefs, "RPM", test::two_rules("RPM"));
        set_alertrules(f.prefs, "EngineTemperature", test::two_rules("EngineTemperature"));
        f.open_alerts_tab();
        advance_gui(ui::ALERT_RULES_LIST_BUILD_DELAY_MS);
        advance_gui(0);
        ASSERT_TRUE(f.line("EngineTemperature"));
        test::save_picture(f.window, std::string("dashboard_alerts_list_") + name + ".png");
    }
}

TEST(AlertRulesList, RulesSavedFromTheGaugeEditorReachTheDashboardAtOnce) {
    DashAlertsFixture f;
    f.view->toggle_lock();  // the default page is locked
    f.view->add_gauge();
    advance_gui(0);
    auto* editor = f.window.findChild<ui::GaugeEditorView*>();
    ASSERT_TRUE(editor);
    editor->choose_type("Digital");
    editor->choose_channel("Channel", "RPM");
    QPointer<ui::Popup> channel_dialog = editor->open_channel_preferences_for("Channel", "RPM");
    ASSERT_TRUE(channel_dialog);
    auto* rules = channel_dialog->findChild<ui::AlertRulesView*>();
    ASSERT_TRUE(rules) << "the dashboard's gauge editor offers the Alerts tab";
    rules->add_rule();
    // add_rule changes just the editor's copy; the dashboard has no entry for RPM until SAVE
    // stores it.
    EXPECT_FALSE(f.view->alerts().rules().count("RPM"));
    f.answer(channel_dialog, "SAVE");
    EXPECT_FALSE(channel_dialog);
    ASSERT_TRUE(f.view->alerts().rules().count("RPM"));
    EXPECT_EQ(f.view->alerts().rules().at("RPM").alert_rules.size(), 1u);
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// A rule made in the dashboard's list, from "Select Channel" to OK, pops up
// on the dashboard when the channel crosses its threshold, and not before.
TEST(AlertRulesList, ARuleMadeHerePopsUpWhenTheChannelCrossesIt) {
    DashAlertsFixture f;
    f.open_alerts_tab();
    advance_gui(ui::ALERT_RULES_LIST_BUILD_DELAY_MS);
    advance_gui(0);
    click(f.list->findChild<QPushButton*>("add channel"));
    ui::Popup* select = test::shown_popup(f.window, "Select Channel");
    ASSERT_TRUE(select);
    auto* chooser = select->findChild<QComboBox*>("channel");
    chooser->setCurrentIndex(chooser->findText("Oil"));
    f.answer(select, "OK");
    ui::Popup* edit = test::shown_popup(f.window, "Oil Alert Rules");
    ASSERT_TRUE(edit);
    auto* editor = edit->findChild<ui::AlertRulesView*>();
    editor->add_rule();
    // A new rule is open upwards, so the low threshold alone decides: with 80, the later reading
    // of 60 stays quiet and 95 raises the alert.
    test::part<ui::SpinValueField>(editor, "low threshold")->set_value(80);
    click(test::part<QPushButton>(editor, "add action"));
    click(
        test::shown_popup(f.window, "Select Action")->findChild<QPushButton*>("popup_alertaction"));
    advance_gui(0);
    auto* message = test::part<QLineEdit>(editor, "message");
    ASSERT_TRUE(message);
    // The field comes filled with a default text; selecting it makes the typed text replace it
    // instead of being added to it.
    message->selectAll();
    QTest::keyClicks(message, "OIL HOT");
    f.answer(edit, "OK");
    ASSERT_EQ(get_alertrules(f.prefs, "Oil").alert_rules.size(), 1u);
    EXPECT_EQ(get_alertrules(f.prefs, "Oil").alert_rules[0].low_threshold, 80.0);
    f.dialog->dismiss();
    advance_gui(0);

    auto& area = *f.view->alert_view();
    // Several cycles at 60 come first, so a pop-up that ignores the threshold would be caught
    // before the reading of 95 is sent.
    for (int i = 0; i < 5; ++i) f.cycle({{"Oil", 60}}, 100);
    EXPECT_EQ(area.screen_count(), 0u) << "below the threshold";
    for (int i = 0; i < 5; ++i) f.cycle({{"Oil", 95}}, 100);
    ASSERT_EQ(area.screen_count(), 1u);
    ASSERT_TRUE(area.screen("Oil"));
    EXPECT_EQ(area.screen("Oil")->message(), "OIL HOT");
    advance_gui(ui::PopupAlertView::GROW_MS);
    test::save_picture(f.window, "dashboard_alert_made_in_list.png");
}

}  // namespace
}  // namespace dravik
