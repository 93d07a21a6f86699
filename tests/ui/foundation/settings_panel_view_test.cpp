// Settings panels built from their shipped descriptions: the dashboard's
// "Behavior" tab saving each change and taking effect on closing, the pair
// editors' JSON text, and gauge settings that decide a gauge's channels.
#include "ui/foundation/settings_panel_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "core/pref_keys.h"
#include "dash/settings_panel.h"
#include "dash_fixture.h"
#include "ui/dashboard/pitstop_timer_view.h"
#include "ui/foundation/popup.h"
#include "ui/gauges/gauge_editor.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::advance_gui;

// Checks that a settings panel shows stored values or defaults, hands each edit on as text, and
// that its owner acts on them. The three tests reach the panel in different ways: through the
// dashboard's preferences dialog, as a bare view with a callback, and inside the gauge editor. In
// each, an editor is fetched by its setting's key and changed, and the result is read outside that
// editor, from the preferences, the recorded changes or the gauge record.
TEST(SettingsPanelView, BehaviorTabSavesEachChangeAndTheDashboardTakesThemOnClosing) {
    test::DashFixture f;
    // Stored before the dashboard opens, so that both the running timer and the dialog start from
    // 70.
    f.prefs.set(prefs::kPitstopTimerExitSpeed, std::string("70"));
    f.open();
    QPointer<ui::Popup> dialog = f.view->open_preferences();
    ASSERT_TRUE(dialog);
    auto* panel = dialog->findChild<ui::SettingsPanelView*>();
    ASSERT_TRUE(panel);
    // The panel returns a general widget for a key, so the cast also checks that a number setting
    // is edited in a spin box.
    auto* exit_speed = qobject_cast<QSpinBox*>(panel->editor("pitstoptimer_exit_speed"));
    ASSERT_TRUE(exit_speed);
    EXPECT_EQ(exit_speed->value(), 70) << "the stored value, not the default";
    advance_gui(0);
    test::save_picture(f.window, "dashboard_preferences_behavior.png");

    exit_speed->setFocus();
    exit_speed->setValue(80);
    // Changing the value from code does not make a spin box emit this; a user's Return or leaving
    // the box does. The test therefore sends it itself.
    Q_EMIT exit_speed->editingFinished();
    EXPECT_EQ(f.prefs.get(prefs::kPitstopTimerExitSpeed), "80") << "each change is saved at once";
    EXPECT_EQ(f.view->pitstop_timer().timer().settings().exit_speed, 70) << "taken on closing";

    auto* enabled = qobject_cast<QCheckBox*>(panel->editor("pitstoptimer_enabled"));
    ASSERT_TRUE(enabled);
    enabled->setChecked(false);
    // Switches are stored as text too, with 0 for off, and a check box saves on the toggle without
    // an editing-finished step.
    EXPECT_EQ(f.prefs.get(prefs::kPitstopTimerEnabled), "0");

    QTest::mouseClick(dialog->button("DISMISS"), Qt::LeftButton);
    // The button's answer is given after this delay, and only then does the timer take the new
    // settings.
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(f.view->pitstop_timer().timer().settings().exit_speed, 80);
    EXPECT_FALSE(f.view->pitstop_timer().timer().settings().enabled);

    // Untouched for 30 s, the dialog closes by itself.
    dialog = f.view->open_preferences();
    advance_gui(29000);
    EXPECT_TRUE(dialog);
    // This brings the total to 30.5 s, just past the limit, while the 29 s before it were still
    // inside.
    advance_gui(1500);
    advance_gui(0);
    EXPECT_FALSE(dialog);
}

TEST(SettingsPanelView, PairsAreStoredAsJsonTextAndUnreadableTextShowsEmpty) {
    test::gui_app();
    const SettingsPanel panel = read_settings_panel(R"({"section":"s","prefs":"p","items":[
        {"kind":"thresholds","key":"oil","label":"Oil","default":"{\"warn\": 20, \"alert\": 10, \"inverted\": true}"},
        {"kind":"range","key":"span","label":"Span","default":"{\"min_value\": 0, \"max_value\": 100}"},
        {"kind":"choice","key":"zones","label":"Zones","default":"4","choices":["None","1","4"]},
        {"kind":"text","key":"prefix","label":"Prefix","default":"TireTmp"}]})");
    // Only two of the four keys have stored values, so oil and prefix start from their defaults.
    ui::SettingsPanelView view(panel, json{{"span", "not json"}, {"zones", "9"}});
    std::vector<std::pair<std::string, std::string>> changes;
    // Set after the view is built, so the list holds only the edits made below.
    view.on_changed = [&](const std::string& k, const std::string& v) {
        changes.emplace_back(k, v);
    };

    auto fields = view.editor("oil")->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0]->text(), "20");
    fields[0]->setText("25.5");
    Q_EMIT fields[0]->editingFinished();
    ASSERT_EQ(changes.size(), 1u);
    // Both sides are parsed so that key order and spacing do not matter. The inverted flag has no
    // text field of its own and must still survive an edit of warn.
    EXPECT_EQ(json::parse(changes[0].second),
              json::parse(R"({"warn":25.5,"alert":10,"inverted":true})"));

    auto span = view.editor("span")->findChildren<QLineEdit*>();
    EXPECT_EQ(span[0]->text(), "");
    EXPECT_EQ(span[1]->text(), "");
    span[1]->setText("250");
    Q_EMIT span[1]->editingFinished();
    // The empty minimum is left out of the text, not written as 0, which would set a bound the
    // user did not enter.
    EXPECT_EQ(json::parse(changes.back().second), json::parse(R"({"max_value":250})"));

    // A stored value outside the choices is shown as it is until the user picks.
    auto* zones = qobject_cast<QComboBox*>(view.editor("zones"));
    EXPECT_EQ(zones->currentText(), "9");
    // values() covers untouched settings as well, here with the default.
    EXPECT_EQ(view.values()["prefix"], "TireTmp");
    zones->setCurrentText("None");
    EXPECT_EQ(changes.back(), (std::pair<std::string, std::string>{"zones", "None"}));
}

TEST(SettingsPanelView, GaugeSettingsDecideTheChannelsOfANewOverview) {
    test::gui_app();
    ui::GaugeEditorView editor(json::object(), {"Speed", "RPM"}, false);
    editor.choose_type("Overview");
    // Kept as a copy, so the later change to the panel cannot alter the list it is compared with.
    const json channels = editor.record()["Settings"]["channel"];
    ASSERT_TRUE(channels.is_array());
    EXPECT_FALSE(channels.empty()) << "a chosen type with settings asks for its channels at once";

    auto* panel = editor.findChild<ui::SettingsPanelView*>();
    ASSERT_TRUE(panel);
    auto* lf = qobject_cast<QComboBox*>(panel->editor("tire_zones_lf"));
    ASSERT_TRUE(lf);
    lf->setCurrentText("None");
    const json fewer = editor.record()["Settings"]["channel"];
    // Setting a single tire's zones to None must already shorten the list in the record, without
    // any save step.
    EXPECT_LT(fewer.size(), channels.size());
    EXPECT_EQ(editor.record()["Settings"]["overview"]["overview_prefs"]["tire_zones_lf"], "None");
    editor.resize(640, 400);
    // The panel is itself one of the editor's tab pages, so it can be brought to the front
    // directly.
    editor.tabs()->setCurrentWidget(panel);
    test::save_picture(editor, "gauge_editor_overview_settings.png");
}

}  // namespace
}  // namespace dravik
