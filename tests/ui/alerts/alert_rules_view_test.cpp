// The alert rule editor as the gauge editor's channel preferences show it:
// adding a rule, setting its range and a colour action and saving it into the
// preferences; cancelling after a delete; the "Select Action" dialog; the
// pop-up action's fields; the range without metadata and stored rules that
// cannot be read.
#include "ui/alerts/alert_rules_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "alert_test_support.h"
#include "live/alert_prefs.h"
#include "track_test_data.h"
#include "ui/dashboard/popup_alert_view.h"
#include "ui/foundation/color_picker_view.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_editor.h"

namespace dravik {
namespace {

using test::advance_gui;
using test::click;

// Exercises the alert rule editor both inside a channel's preferences dialog and alone in a bare
// window. The fixture supplies preferences, a gauge editor over the window and a count of saves;
// open_alerts leaves the dialog open on its second tab, and answer presses one of that dialog's
// buttons. The editor has three levels, list, rule and action, and part searches the current one,
// so tests change level before looking something up. Edits gather in the view's collection, and
// comparing it with the preferences shows when they are stored.
struct ChannelDialogFixture : test::AlertPrefsFixture {
    QWidget window;
    ui::GaugeEditorView* editor;
    int saved = 0;
    explicit ChannelDialogFixture(std::vector<ChannelMeta> metas = {
                                      test::channel_meta("RPM", 0, 10000)}) {
        window.resize(1024, 576);
        // The names are copied out before metas is moved into the editor below. The list must not
        // be empty, since names.front() becomes the gauge's channel.
        std::vector<std::string> names;
        for (const auto& m : metas) names.push_back(m.name);
        editor = new ui::GaugeEditorView(
            {{"Gauge Type", {{"gauge", "Digital"}}}, {"Channel", {{"channel", names.front()}}}},
            names, false, &window);
        editor->set_channel_metas(std::move(metas));
        // The editor gets a pointer to prefs, which lives in the base class and so is destroyed
        // after the window and its children. The callback counts saves: 1 after SAVE, 0 after
        // CANCEL.
        editor->set_channel_alerts({&prefs, [this] { ++saved; }});
        editor->resize(window.size());
        window.show();
    }
    // Opens the channel's dialog and its "Alerts" tab, as the gear and a tab press do.
    ui::AlertRulesView* open_alerts(const std::string& channel = "RPM") {
        dialog = editor->open_channel_preferences_for("Channel", channel);
        if (!dialog) return nullptr;
        tabs = dialog->findChild<QTabWidget*>();
        // The dialog must have exactly two tabs, with Alerts second. A mismatch gives nullptr for
        // the tests to assert on, because the ASSERT macros cannot be used in a function that
        // returns a value.
        if (!tabs || tabs->count() != 2 || tabs->tabText(1) != "Alerts") return nullptr;
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        advance_gui(0);
        return dialog->findChild<ui::AlertRulesView*>();
    }
    void answer(const char* label) {
        // This answers the channel dialog itself; popups opened over it, such as the delete
        // question or the number editor, are pressed and waited for in the tests.
        click(dialog->button(label));
        advance_gui(ui::ANSWER_DELAY_MS);
        advance_gui(0);
    }
    QPointer<ui::Popup> dialog;
    QTabWidget* tabs = nullptr;
};

TEST(AlertRulesView, AddARuleWithARangeAndAColourActionAndSaveIt) {
    ChannelDialogFixture f;
    ui::AlertRulesView* view = f.open_alerts();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title(), "Alerts");
    EXPECT_EQ(view->level(), ui::AlertRulesView::Level::rules);
    EXPECT_FALSE(view->back_button()->isVisible());
    QPushButton* add = test::part<QPushButton>(view, "add rule");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), "Add new Rule");
    test::save_picture(f.window, "alert_rules_empty.png");

    // A new rule on an empty list: ">=" from the channel's minimum; its editor opens.
    click(add);
    ASSERT_EQ(view->level(), ui::AlertRulesView::Level::rule);
    // The text after the colon is the range, low end then high end; the high end is blank since
    // "and up" has none. The channel's description says precision 0, yet two decimals appear,
    // because the dialog's own precision applies.
    EXPECT_EQ(view->title(), "Customize RPM : 0.00 -  ");
    auto* low = test::part<ui::SpinValueField>(view, "low threshold");
    auto* high = test::part<ui::SpinValueField>(view, "high threshold");
    auto* range_type = test::part<QComboBox>(view, "range type");
    ASSERT_TRUE(low && high && range_type);
    EXPECT_EQ(range_type->currentText(), "and up");
    EXPECT_TRUE(low->isVisible());
    EXPECT_FALSE(high->isVisible());
    EXPECT_EQ(low->value_button()->text(), "0.00") << "the dialog's precision is 2";
    EXPECT_FALSE(low->minus_button()->isEnabled()) << "at the channel's minimum";

    // "to": both ends; the high one starts at the low one.
    range_type->setCurrentIndex(range_type->findText("to"));
    EXPECT_TRUE(high->isVisible());
    // A value beyond the channel's maximum is refused by the number editor.
    click(low->value_button());
    ASSERT_TRUE(low->editor());
    auto* entry = low->editor()->findChild<QLineEdit*>("value");
    entry->setText("20000");
    click(low->editor()->button("OK"));
    advance_gui(ui::ANSWER_DELAY_MS);
    // A refused number leaves the same editor open, so entry is still valid and takes the second
    // try, 6500.
    ASSERT_TRUE(low->editor()) << "20000 is beyond 10000: the editor stays open";
    entry->setText("6500");
    click(low->editor()->button("OK"));
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);
    EXPECT_EQ(low->value(), 6500);
    // High had started at the old low value of 0; moving low to 6500 takes it along, so that the
    // range does not end below its start.
    EXPECT_EQ(high->value(), 6500) << "the high end follows the low one";
    // A step is a hundredth of the channel's range: 10000 / 100 = 100, so 15 presses take 6500 to
    // 8000.
    for (int i = 0; i < 15; ++i) click(high->plus_button());  // steps of 100
    EXPECT_EQ(high->value(), 8000);
    EXPECT_EQ(view->title(), "Customize RPM : 6500.00 - 8000.00 ");
    click(test::part<ui::SpinValueField>(view, "activate")->plus_button());

    // The actions: the dialog offers both; the colour one opens its editor.
    QPushButton* add_action = test::part<QPushButton>(view, "add action");
    ASSERT_TRUE(add_action);
    EXPECT_EQ(add_action->text(), "Add new Action");
    click(add_action);
    auto* select = test::shown_popup(f.window, "Select Action");
    ASSERT_TRUE(select);
    ASSERT_TRUE(select->findChild<QPushButton*>("popup_alertaction"));
    test::save_picture(f.window, "alert_select_action.png");
    click(select->findChild<QPushButton*>("color_alertaction"));
    advance_gui(0);
    ASSERT_EQ(view->level(), ui::AlertRulesView::Level::action);
    EXPECT_EQ(view->title(), "Customize RPM : 6500.00 - 8000.00 : Set Gauge Color");
    QPushButton* block = test::part<QPushButton>(view, "colour block");
    ASSERT_TRUE(block);
    test::save_picture(f.window, "alert_color_action.png");
    // The colour picker's choice is kept opaque.
    click(block);
    auto* picker = f.window.findChild<ui::ColorPickerView*>();
    ASSERT_TRUE(picker);
    // An alpha of 0.3 goes in and 1.0 is expected in the stored colour, while the other three
    // parts must pass unchanged.
    picker->set_color({0.0, 0.5, 1.0, 0.3});
    click(test::shown_popup(f.window, "Select Color")->button("OK"));
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);

    // Back to the rule, back to the list: one line with its range and action.
    click(view->back_button());
    EXPECT_EQ(view->level(), ui::AlertRulesView::Level::rule);
    EXPECT_EQ(test::part<QPushButton>(view, "action 0")->findChild<QLabel*>("preview text")->text(),
              "Set Gauge Color");
    test::save_picture(f.window, "alert_rule_editor.png");
    click(view->back_button());
    EXPECT_EQ(view->title(), "Alerts");
    ASSERT_TRUE(test::part<QPushButton>(view, "rule range"));
    EXPECT_EQ(test::shown_text(test::part<QPushButton>(view, "rule range")), "6500.00 - 8000.00");
    // With a rule in the list the add button shrinks to the plus icon; its full text belongs to
    // the empty list.
    EXPECT_EQ(test::part<QPushButton>(view, "add rule")->text(),
              QString(ui::icon_text(ui::icons::PLUS_CIRCLE)));
    test::save_picture(f.window, "alert_rules_one.png");
    EXPECT_TRUE(get_alertrules(f.prefs, "RPM").alert_rules.empty()) << "nothing stored yet";

    f.answer("SAVE");
    EXPECT_FALSE(f.dialog);
    EXPECT_EQ(f.saved, 1);
    const auto stored = get_alertrules(f.prefs, "RPM");
    ASSERT_EQ(stored.alert_rules.size(), 1u);
    const AlertRule& rule = stored.alert_rules[0];
    // The entry "to" in the chooser is stored as "-", the counterpart of ">=" for "and up".
    EXPECT_EQ(rule.range_type, "-");
    EXPECT_EQ(rule.low_threshold, 6500);
    EXPECT_EQ(rule.high_threshold, 8000);
    EXPECT_EQ(rule.activate_sec, 1);
    ASSERT_EQ(rule.alert_actions.size(), 1u);
    EXPECT_EQ(rule.alert_actions[0]->name(), "color_alertaction");
    EXPECT_EQ(rule.alert_actions[0]->color_rgb, (AlertColor{0.0, 0.5, 1.0, 1.0}));
}

TEST(AlertRulesView, CancellingAfterADeleteKeepsTheStoredRulesAndReopensOnTheFirstTab) {
    ChannelDialogFixture f;
    set_alertrules(f.prefs, "RPM", test::two_rules("RPM"));
    // The whole collection as JSON is the reference, so a changed range or action would be noticed
    // too, not just a different number of rules.
    const std::string before = get_alertrules(f.prefs, "RPM").to_json();
    ui::AlertRulesView* view = f.open_alerts();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->collection().alert_rules.size(), 2u);
    auto* first = test::part<QWidget>(view, "rule 0");
    ASSERT_TRUE(first);
    click(first->findChild<QPushButton*>("delete"));
    auto* question = test::shown_popup(f.window, "Delete");
    ASSERT_TRUE(question);
    // The question contains the rule's range text, 7000.00 and an arrow with no high end, followed
    // directly by the question mark.
    EXPECT_EQ(test::popup_text(*question), "Delete Group 7000.00 -> ?");
    click(question->button("OK"));
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);
    EXPECT_EQ(view->collection().alert_rules.size(), 1u);

    // Into the remaining rule, then cancel the whole dialog.
    click(test::part<QPushButton>(view, "rule range"));
    EXPECT_EQ(view->level(), ui::AlertRulesView::Level::rule);
    // CANCEL is pressed on the rule level, so it has to drop the whole dialog together with the
    // delete and not just step back to the list.
    f.answer("CANCEL");
    EXPECT_FALSE(f.dialog);
    EXPECT_EQ(f.saved, 0);
    EXPECT_EQ(get_alertrules(f.prefs, "RPM").to_json(), before);

    // Opened again: the first tab, the rule list with both rules.
    f.dialog = f.editor->open_channel_preferences_for("Channel", "RPM");
    ASSERT_TRUE(f.dialog);
    auto* tabs = f.dialog->findChild<QTabWidget*>();
    EXPECT_EQ(tabs->currentIndex(), 0);
    auto* again = f.dialog->findChild<ui::AlertRulesView*>();
    EXPECT_EQ(again->title(), "Alerts");
    EXPECT_EQ(again->level(), ui::AlertRulesView::Level::rules);
    EXPECT_EQ(again->collection().alert_rules.size(), 2u);
}

TEST(AlertRulesView, RuleLineSwitchMovesAndTheLimitOfTenRules) {
    ChannelDialogFixture f;
    set_alertrules(f.prefs, "RPM", test::two_rules("RPM"));
    ui::AlertRulesView* view = f.open_alerts();
    ASSERT_TRUE(view);
    auto* first = test::part<QWidget>(view, "rule 0");
    EXPECT_FALSE(first->findChild<QPushButton*>("move up")->isEnabled());
    EXPECT_TRUE(first->findChild<QPushButton*>("move down")->isEnabled());
    EXPECT_FALSE(
        test::part<QWidget>(view, "rule 1")->findChild<QPushButton*>("move down")->isEnabled());
    // two_rules gives the first rule a colour and a pop-up action; with more than one, the line
    // shows this summary instead of a single action's name.
    EXPECT_EQ(
        first->findChild<QPushButton*>("rule actions")->findChild<QLabel*>("preview text")->text(),
        "Multiple actions");
    // The switch changes the rule at once.
    first->findChild<QCheckBox*>("enabled")->click();
    EXPECT_FALSE(view->collection().alert_rules[0].enabled);
    click(first->findChild<QPushButton*>("move down"));
    // The rule moves as a whole: the one from 7000 up is now at index 1 and still switched off.
    // Row 0 is looked up again, since it now stands for the other rule.
    EXPECT_EQ(view->collection().alert_rules[1].low_threshold, 7000);
    EXPECT_FALSE(view->collection().alert_rules[1].enabled);
    EXPECT_EQ(test::shown_text(
                  test::part<QWidget>(view, "rule 0")->findChild<QPushButton*>("rule range")),
              "8000.00 - 9000.00");

    // Up to 10 rules; the add button then goes. Each new rule starts at the
    // highest high threshold (9000 here).
    while (view->collection().alert_rules.size() < 10) {
        // Besides checking that the button stays until the tenth rule, this ends the test instead
        // of looping forever if the button went away sooner.
        ASSERT_TRUE(test::part<QPushButton>(view, "add rule"));
        click(test::part<QPushButton>(view, "add rule"));
        // The added rules are open upwards and have no high end, so 9000 from the second stored
        // rule stays the highest for all eight additions.
        EXPECT_EQ(view->collection().alert_rules.back().low_threshold, 9000);
        // Adding opens the new rule, and part searches the current level, so the test has to go
        // back before the add button can be found again.
        click(view->back_button());
    }
    EXPECT_FALSE(test::part<QPushButton>(view, "add rule"));
    test::save_picture(f.window, "alert_rules_full.png");
}

TEST(AlertRulesView, SelectActionClosesByItselfAndSaysWhenNothingIsLeft) {
    // The application object has to exist before the first QWidget. The fixture gets it from its
    // base class; a test without the fixture asks for it here.
    test::gui_app();
    QWidget window;
    window.resize(1024, 576);
    AlertRuleCollection collection = test::two_rules("Oil");
    // The view stands alone here, without a preferences dialog. The numbers are minimum, maximum
    // and precision, and the window owns the view.
    auto* view = new ui::AlertRulesView("Oil", collection, 0, 150, 1, &window);
    view->resize(window.size());
    window.show();

    // A rule with a colour and a pop-up action: nothing more to offer.
    view->show_rule(0);
    QPointer<ui::Popup> none = view->select_action();
    ASSERT_TRUE(none);
    EXPECT_EQ(test::popup_text(*none), "No more actions available");
    EXPECT_FALSE(none->findChild<QPushButton*>("color_alertaction"));
    click(none->button("DISMISS"));
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);
    EXPECT_FALSE(none);

    // The second rule has none: both are offered, and the dialog closes after 10 s.
    click(view->back_button());
    view->show_rule(1);
    QPointer<ui::Popup> select = view->select_action();
    ASSERT_TRUE(select);
    EXPECT_TRUE(select->findChild<QPushButton*>("color_alertaction"));
    // 9.9 s and then 0.2 s more put one check on each side of the 10 s limit.
    advance_gui(9900);
    EXPECT_TRUE(select);
    advance_gui(200);
    advance_gui(0);
    EXPECT_FALSE(select);
    EXPECT_TRUE(view->collection().alert_rules[1].alert_actions.empty());
}

TEST(AlertRulesView, PopupActionMessageShapeAndDelete) {
    test::gui_app();
    QWidget window;
    window.resize(1024, 576);
    auto* view = new ui::AlertRulesView("Oil", AlertRuleCollection("Oil"), 0, 150, 1, &window);
    view->resize(window.size());
    window.show();
    view->add_rule();
    click(test::part<QPushButton>(view, "add action"));
    click(test::shown_popup(window, "Select Action")->findChild<QPushButton*>("popup_alertaction"));
    advance_gui(0);
    ASSERT_EQ(view->level(), ui::AlertRulesView::Level::action);
    EXPECT_EQ(view->title(), "Customize Oil : 0.0 -  : Popup: \"Alert\"");
    auto* message = test::part<QLineEdit>(view, "message");
    auto* shape = test::part<QComboBox>(view, "shape");
    ASSERT_TRUE(message && shape);
    EXPECT_EQ(message->text(), "Alert");
    EXPECT_EQ(shape->currentText(), "None");

    // Typed text: at most 16 characters; the blanks around it are not kept.
    message->selectAll();
    QTest::keyClicks(message, "  Oil pressure low now");
    // Two blanks and the first 14 characters of the text fill the 16 places, and the rest of the
    // typing is dropped. Trimming the blanks then leaves the message "Oil pressure l".
    EXPECT_EQ(message->text().size(), 16);
    // The reference points at the action inside the view's own collection, so the shape change
    // below is seen through it without a new lookup. It must not be used after the action is
    // deleted.
    const auto& popup =
        dynamic_cast<const PopupAlertAction&>(*view->collection().alert_rules[0].alert_actions[0]);
    EXPECT_EQ(popup.message, "Oil pressure l");
    shape->setCurrentIndex(shape->findText("Octagon"));
    EXPECT_EQ(popup.shape, "octagon");
    test::save_picture(window, "alert_popup_action.png");

    // Back in the rule: delete the action after the question.
    click(view->back_button());
    auto* remove = test::part<QPushButton>(view, "delete action");
    ASSERT_TRUE(remove);
    click(remove);
    auto* question = test::shown_popup(window, "Delete");
    ASSERT_TRUE(question);
    EXPECT_EQ(test::popup_text(*question), "Delete Action Popup: \"Oil pressure l\"?");
    click(question->button("OK"));
    advance_gui(ui::ANSWER_DELAY_MS);
    advance_gui(0);
    EXPECT_TRUE(view->collection().alert_rules[0].alert_actions.empty());
    EXPECT_EQ(test::part<QPushButton>(view, "add action")->text(), "Add new Action");
}

TEST(AlertRulesView, WithoutMetadataTheRangeIsPlusMinus1000AndUnreadableRulesCountAsNone) {
    ChannelDialogFixture f;
    test::WarningLog warnings;
    // The JSON goes into the preferences as it is. Its single entry has nothing but enabled, which
    // is not enough to be read as a rule.
    f.prefs.set_alertrules(
        "Boost", nlohmann::json{{"channel", "Boost"}, {"alert_rules", {{{"enabled", true}}}}});
    // "Boost" is a channel the logger does not describe.
    f.dialog = ui::open_channel_preferences(&f.window, "Boost", nlohmann::json::object(), nullptr,
                                            true, {}, {&f.prefs, {}});
    auto* view = f.dialog->findChild<ui::AlertRulesView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(warnings.count("alert rules of Boost, which cannot be read"), 1);
    EXPECT_TRUE(view->collection().alert_rules.empty());
    EXPECT_EQ(view->range().min_value, -1000);
    EXPECT_EQ(view->range().max_value, 1000);
    EXPECT_EQ(view->range().precision, 2);
    view->add_rule();
    auto* low = test::part<ui::SpinValueField>(view, "low threshold");
    EXPECT_EQ(low->value_button()->text(), "-1000.00");
    click(low->plus_button());
    // The range from -1000 to 1000 is 2000 wide, so one step is 20 and -1000 becomes -980.
    EXPECT_EQ(low->value(), -980) << "a hundredth of the range";
    // Cancelling leaves the unreadable text as it was stored.
    f.answer("CANCEL");
    // The raw JSON is checked, since the parsed form would be empty whether or not the stored text
    // had survived.
    EXPECT_EQ(f.prefs.get_alertrules("Boost")["alert_rules"][0]["enabled"], true);
}

TEST(AlertRulesView, EachLevelFitsTheWindowAtEachSizeAndNarrowRowsSaySec) {
    struct WindowSize {
        const char* name;
        int width, height;
    };
    constexpr WindowSize sizes[] = {
        {"800x480", 800, 480}, {"1024x576", 1024, 576}, {"1280x800", 1280, 800}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        ChannelDialogFixture f;
        f.window.resize(size.width, size.height);
        // The editor is not in a layout, so it has to be resized along with the window.
        f.editor->resize(f.window.size());
        set_alertrules(f.prefs, "RPM", test::two_rules("RPM"));
        ui::AlertRulesView* view = f.open_alerts();
        ASSERT_TRUE(view);
        const std::string suffix = std::string("_") + size.name + ".png";
        test::save_picture(f.window, "alert_rules_list" + suffix);
        view->show_rule(0);
        advance_gui(0);
        EXPECT_EQ(test::part<QLabel>(view, "activate label")->text(), "Active after:");
        EXPECT_TRUE(test::part<QLabel>(view, "sec.")->isVisible());
        test::save_picture(f.window, "alert_rule_editor" + suffix);
        // Action 1 of the first rule is the pop-up; index 0 is the colour action.
        view->show_action(1);
        advance_gui(0);
        test::save_picture(f.window, "alert_popup_action" + suffix);
    }

    // In a narrow editor the unit goes into the label.
    test::gui_app();
    QWidget window;
    window.resize(420, 700);
    auto* view = new ui::AlertRulesView("Oil", test::two_rules("Oil"), 0, 10000, 0, &window);
    view->resize(window.size());
    window.show();
    view->show_rule(0);
    advance_gui(0);
    EXPECT_EQ(test::part<QLabel>(view, "activate label")->text(), "Active after (sec.):");
    EXPECT_EQ(test::part<QLabel>(view, "deactivate label")->text(), "Deactive after (sec.):");
    EXPECT_FALSE(test::part<QLabel>(view, "sec.")->isVisible());
    test::save_picture(window, "alert_rule_editor_narrow.png");
}

TEST(AlertRulesView, ThePopupShapeNoneDrawsAsAPopupWithoutShape) {
    test::gui_app();
    // A pop-up with a shape darkens its background behind the shape.
    const auto background = [](std::optional<std::string> shape) {
        PopupAlert alert;
        alert.key = "Oil";
        alert.action = std::make_shared<PopupAlertAction>();
        alert.action->message = "Oil";
        alert.action->shape = std::move(shape);
        ui::AlertScreen screen(alert);
        screen.resize(600, 200);
        // grab draws the widget without showing it. The sample lies 3 pixels inside the corner of
        // the text box, so it picks up the background there.
        return screen.grab().toImage().pixelColor(screen.text_box().topLeft() + QPoint(3, 3));
    };
    const QColor plain = background(std::nullopt);
    EXPECT_EQ(plain, QColor(Qt::red));
    EXPECT_EQ(background(std::string("none")), plain);
    // The triangle proves that the sampled pixel does react to a shape; without it, the two equal
    // colours above could come from a spot that is not darkened at all.
    EXPECT_NE(background(std::string("triangle")), plain);
}

}  // namespace
}  // namespace dravik
