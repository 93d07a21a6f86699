// The channel preferences dialog from the gauge editor's gear: defaults from
// the channel, min and max kept in order, the field step, the colour
// section, saving and "Use defaults", and hostile stored overrides.
#include "ui/gauges/channel_preferences.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "dash/gauge_overrides.h"
#include "gui_test_app.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/gauges/gauge_editor.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::advance_gui;

// Checks the dialog that overrides a channel's range, precision and colour for one gauge. The
// first test follows an override the whole way: opened by the gear, edited, saved into the gauge
// record and removed again. The others call the step calculation and the view directly, to cover
// many ranges and badly typed stored values. Channel descriptions built by meta() supply the range
// used where an override gives none.
ChannelMeta meta(const char* name, double min, double max) {
    ChannelMeta m;
    m.name = name;
    m.min = min;
    m.max = max;
    return m;
}

// Holds a gauge editor for one record in a shown window. The editor is a child of that window,
// which deletes it, and the dialogs are later searched for from the window as well.
struct EditorFixture {
    bool app = (test::gui_app(), true);
    QWidget window;
    ui::GaugeEditorView* editor;
    EditorFixture(const json& record) {
        window.resize(900, 600);
        editor = new ui::GaugeEditorView(record, {"RPM", "Speed"}, false, &window);
        // These ranges are what the dialog offers as defaults, so they must be set before it is
        // opened.
        editor->set_channel_metas({meta("RPM", 0, 10000), meta("Speed", 0, 150)});
        editor->resize(900, 600);
        window.show();
    }
    ui::ChannelOverridesView* open(const std::string& tab, const std::string& channel) {
        ui::Popup* popup = editor->open_channel_preferences_for(tab, channel);
        if (!popup) return nullptr;
        return popup->findChild<ui::ChannelOverridesView*>();
    }
};

TEST(ChannelPreferences, DefaultsClampingStepAndSave) {
    EditorFixture f({{"Gauge Type", {{"gauge", "Digital"}}}, {"Channel", {{"channel", "RPM"}}}});
    // The gear beside the chosen channel opens the dialog.
    auto* gear = f.editor->findChild<QPushButton*>("channel settings");
    ASSERT_TRUE(gear);
    QTest::mouseClick(gear, Qt::LeftButton);
    auto* view = f.window.findChild<ui::ChannelOverridesView*>();
    ASSERT_TRUE(view);
    // The object is complete before any edit, so a save without changes has values to store too.
    EXPECT_EQ(view->override_object()["min_value"], 0.0);
    EXPECT_EQ(view->override_object()["max_value"], 10000.0);
    EXPECT_EQ(view->override_object()["precision"], 2);
    EXPECT_EQ(view->min_field()->value(), 0.0);
    EXPECT_EQ(view->max_field()->value(), 10000.0);
    advance_gui(0);
    test::save_picture(f.window, "channel_preferences.png");

    // Min above max is held at max; max below min is held at min.
    Q_EMIT view->min_field()->value_changed(12000);
    EXPECT_EQ(view->override_object()["min_value"], 10000.0);
    // The minimum is lowered from 10000 to 50 first, so that the maximum has a lower bound to run
    // into. The 20 sent next is below it and becomes 50.
    Q_EMIT view->min_field()->value_changed(50);
    Q_EMIT view->max_field()->value_changed(20);
    EXPECT_EQ(view->override_object()["max_value"], 50.0);
    // The held value is also written back to the field, so what the user sees agrees with what
    // will be saved.
    EXPECT_EQ(view->max_field()->value(), 50.0);

    // The colour: off auto-select shows the block.
    ASSERT_TRUE(view->auto_colour());
    EXPECT_FALSE(view->colour_block()->isVisible());
    view->auto_colour()->setChecked(false);
    EXPECT_TRUE(view->colour_block()->isVisible());

    QPushButton* save = nullptr;
    // The buttons are told apart by their text, and hidden ones are passed over so that only a
    // dialog on screen is pressed.
    for (auto* b : f.window.findChildren<QPushButton*>())
        if (b->text() == "SAVE" && b->isVisible()) save = b;
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    advance_gui(ui::ANSWER_DELAY_MS);
    // Overrides sit under the tab's own section, keyed by channel name, so each channel of a gauge
    // can have its own.
    const json stored = f.editor->record()["Channel"]["overrides"]["RPM"];
    EXPECT_EQ(stored["min_value"], 50.0);
    // A minimum equal to the maximum is accepted and stored; only crossing is prevented.
    EXPECT_EQ(stored["max_value"], 50.0);
    EXPECT_EQ(stored["autoselect_color"], false);

    // "Use defaults" removes the override.
    QTest::mouseClick(gear, Qt::LeftButton);
    QPushButton* defaults = nullptr;
    for (auto* b : f.window.findChildren<QPushButton*>())
        if (b->text() == "Use defaults" && b->isVisible()) defaults = b;
    ASSERT_TRUE(defaults);
    QTest::mouseClick(defaults, Qt::LeftButton);
    advance_gui(ui::ANSWER_DELAY_MS);
    // The entry is removed, not filled with default numbers, so the channel's own range applies
    // again.
    EXPECT_FALSE(f.editor->record()["Channel"]["overrides"].contains("RPM"));
}

// A wider range gives a larger step: 0 to 10000 steps by 100 and 0 to 200000 by 1000. Precision
// sets a floor: 0 to 50 steps by 0.5 with two decimals but by 1 with none, where half steps could
// not be shown. The empty range 5 to 5 still gives 1, so the buttons keep working.
TEST(ChannelPreferences, FieldStepFollowsTheRange) {
    struct Case {
        double min, max;
        int precision;
        double step;
    } cases[] = {{0, 10000, 2, 100}, {0, 200000, 0, 1000}, {0, 1500, 0, 10},
                 {0, 50, 2, 0.5},    {0, 50, 0, 1},        {5, 5, 2, 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(override_value_step(c.min, c.max, c.precision), c.step) << c.max;
}

TEST(ChannelPreferences, WrongTypesInAStoredOverrideFallBackAndHeatTabsHaveNoColour) {
    test::gui_app();
    // Each entry is wrong in its own way: text or null for a number, a precision far too large, a
    // colour name for a list and text for a switch.
    const json hostile = {{"min_value", "low"},
                          {"max_value", nullptr},
                          {"precision", 99},
                          {"base_color", "red"},
                          {"autoselect_color", "yes"}};
    const ChannelMeta speed = meta("Speed", 0, 150);
    ui::ChannelOverridesView view(hostile, &speed, false);
    EXPECT_EQ(view.override_object()["min_value"], 0.0);
    EXPECT_EQ(view.override_object()["max_value"], 150.0);
    // A number of the right type is held to the limit, so 99 becomes 6 and not the default of 2.
    EXPECT_EQ(view.override_object()["precision"], 6);
    EXPECT_EQ(view.override_object()["autoselect_color"], true);
    EXPECT_EQ(view.override_object()["base_color"], json::array({1.0, 1.0, 1.0, 1.0}));
    // The accessor returns null when the view is built without the colour section, so callers have
    // to test it before use.
    EXPECT_FALSE(view.auto_colour()) << "no colour section without colour override";

    // Without a channel description: -1000 to 1000.
    ui::ChannelOverridesView unknown(json::object(), nullptr, true);
    EXPECT_EQ(unknown.override_object()["min_value"], -1000.0);
    EXPECT_EQ(unknown.override_object()["max_value"], 1000.0);
}

}  // namespace
}  // namespace dravik
