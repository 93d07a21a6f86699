// The generic configuration form: every section's form built from the field
// table and pictured; a problem shown under its field with the record kept;
// a sound change written to the record and marked stale; custom rows.
#include "ui/foundation/config_section_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "gui_test_app.h"
#include "support/config_fixture.h"
#include "ui/foundation/value_field.h"

namespace dravik {
namespace {

using test::advance_gui;

// Replaces an editor's text the way a user does: select all, type over it, press Return, then let
// the event loop handle what that caused. The ASSERT returns from this helper only, so after a
// wrong editor type the calling test fails but runs on.
void type_and_confirm(QWidget* editor, const QString& text) {
    auto* field = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    advance_gui(0);
}

// The parameter is a section key, handed to the form as it is.
class SectionForm : public ::testing::TestWithParam<std::string> {};

// Every section's form shows a row per shown value; filling marks nothing.
TEST_P(SectionForm, BuildsEveryShownRowAndMarksNothing) {
    test::gui_app();
    DvxConfig cfg = test::full_logger_config();
    // The form edits the caller's record in place, so cfg is declared before it and outlives it.
    ui::ConfigSectionForm form(cfg, GetParam());
    form.resize(1024, 520);
    int rows = 0;
    for (const SectionRow& row : form.model().rows()) {
        // Headings only group rows and have no editor to look for.
        if (row.heading) continue;
        EXPECT_NE(form.editor(row.path), nullptr) << row.path;
        EXPECT_TRUE(form.problem(row.path).isEmpty()) << row.path;
        ++rows;
    }
    // Without this a section that yields no rows would pass, since the loop would have checked
    // nothing.
    EXPECT_GT(rows, 0);
    // Refilling sets the widgets' values from code. If their change signals counted as edits here,
    // cfg would turn stale without the user touching anything.
    form.refill();
    EXPECT_FALSE(cfg.stale()) << "building and filling the form change nothing";
    test::save_picture(form, "config_form_" + GetParam() + ".png");
}

// The section key becomes the end of the test's name. GoogleTest accepts only letters, digits and
// underscores there and needs each name to be unique, so a key with a dot or a dash would not
// work.
INSTANTIATE_TEST_SUITE_P(EverySection, SectionForm,
                         ::testing::ValuesIn(test::writable_section_keys()),
                         [](const auto& info) { return info.param; });

TEST(ConfigSectionFormTest, AProblemShowsUnderItsFieldAndKeepsTheRecord) {
    test::gui_app();
    DvxConfig cfg = test::full_logger_config();
    ui::ConfigSectionForm form(cfg, "pwmCfg");
    int modified = 0;
    // Counts accepted edits: the refused 2001 leaves it at 0 and the 1500 takes it to 1.
    form.on_modified = [&modified] { ++modified; };
    form.resize(800, 480);
    form.show();

    // A path is the channel number, then the field: 0.stPeriod is startupPeriod of channels[0].
    // 2001 is the first value past the upper limit of 2000.
    type_and_confirm(form.editor("0.stPeriod"), "2001");
    EXPECT_EQ(form.problem("0.stPeriod"), "expected a whole number from 0 to 2000, got 2001");
    EXPECT_EQ(cfg.pwmConfig.channels[0]->startupPeriod, 0) << "the record is unchanged";
    EXPECT_FALSE(cfg.stale());
    EXPECT_EQ(modified, 0);
    test::save_picture(form, "config_form_problem.png");

    // A good value after a bad one has to clear the message as well as write the record and set
    // the channel's stale flag.
    type_and_confirm(form.editor("0.stPeriod"), "1500");
    EXPECT_TRUE(form.problem("0.stPeriod").isEmpty());
    EXPECT_EQ(cfg.pwmConfig.channels[0]->startupPeriod, 1500);
    EXPECT_TRUE(cfg.pwmConfig.channels[0]->stale);
    EXPECT_EQ(modified, 1);

    // Not a number: the field refuses the letters, nothing changes.
    type_and_confirm(form.editor("0.stDutyCyc"), "abc");
    // Still 1 from the edit to 1500; neither the letters nor the Return key counted as a change.
    EXPECT_EQ(modified, 1);
}

TEST(ConfigSectionFormTest, PickersShowLabelsAndAValueOffTheListStaysAsItIs) {
    test::gui_app();
    DvxConfig cfg = test::full_logger_config();
    // Written straight into the record before the form is built, which leaves the stale flag
    // alone, so the later check sees only what the form does.
    cfg.timerConfig.channels[0]->mode = 9;  // as a logger may hold it
    ui::ConfigSectionForm form(cfg, "timerCfg");
    auto* mode = qobject_cast<QComboBox*>(form.editor("0.mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "9") << "shown as it is, not changed to a default";
    EXPECT_EQ(mode->itemText(2), "Period (ms)");
    auto* rate = qobject_cast<QComboBox*>(form.editor("0.sr"));
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->itemText(rate->count() - 1), "100Hz") << "up to the logger's sensor limit";
    EXPECT_FALSE(cfg.stale());

    // Setting the index from code emits the same change signal as a user's choice. Entry 2 is
    // "Period (ms)" and stores mode 2.
    mode->setCurrentIndex(2);
    EXPECT_EQ(cfg.timerConfig.channels[0]->mode, 2);
    EXPECT_TRUE(cfg.timerConfig.channels[0]->stale);
}

// Picking an analog channel's mode shows the rows of that mode.
TEST(ConfigSectionFormTest, RowsFollowWhatIsShownForTheValues) {
    test::gui_app();
    DvxConfig cfg = test::full_logger_config();
    ui::ConfigSectionForm form(cfg, "analogCfg");
    // A row that is not shown has no editor, so editor() answers null for it.
    EXPECT_EQ(form.editor("0.scaling"), nullptr) << "raw mode has no linear formula";
    auto* mode = qobject_cast<QComboBox*>(form.editor("0.scalMod"));
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(1);
    // The rows are looked at after an event loop pass, and the editor is asked for afresh by its
    // path, since changing the mode changes which rows exist.
    advance_gui(0);
    EXPECT_NE(form.editor("0.scaling"), nullptr);
    EXPECT_EQ(cfg.analogConfig.channels[0]->scalingMode, 1);
}

TEST(ConfigSectionFormTest, ARegisteredCustomRowEditsThroughTheModel) {
    test::gui_app();
    // Registration is static, not tied to one form, so it comes before the form is built and is
    // undone at the end. The star stands for the channel number: the pattern matches the row that
    // the form calls 0.map.
    ui::ConfigSectionForm::register_custom_row(
        "analogCfg.*.map",
        [](SectionModel& model, const SectionRow& row, QWidget* parent,
           std::function<void()> changed) -> QWidget* {
            auto* button = new QCheckBox(QStringLiteral("Flat map"), parent);
            // The path is copied because the row need not outlive this call, while the model is
            // held by reference and has to live as long as the button. Using parent as the context
            // object ends the connection when the parent goes.
            QObject::connect(button, &QCheckBox::toggled, parent,
                             [&model, path = row.path, changed](bool) {
                                 // The model is written first and changed() called after, so
                                 // whoever is told finds the new value already there.
                                 model.set(path + ".scal", ConfigJson::array({1, 1, 1, 1, 1}));
                                 changed();
                             });
            return button;
        });
    DvxConfig cfg = test::full_logger_config();
    // Mode 2 has to be set before the form is built, because the rows shown depend on the mode.
    cfg.analogConfig.channels[0]->scalingMode = 2;
    ui::ConfigSectionForm form(cfg, "analogCfg");
    auto* custom = qobject_cast<QCheckBox*>(form.editor("0.map"));
    ASSERT_NE(custom, nullptr);
    // toggled is emitted only on a real change; the box starts unchecked, so this call fires it
    // once.
    custom->setChecked(true);
    EXPECT_TRUE(cfg.analogConfig.channels[0]->stale);
    // Reads the fourth of the five ones back from the section's JSON, which shows that the edit
    // reached the record and not just the widget.
    EXPECT_EQ(cfg.section_json("analogCfg")["0"]["map"]["scal"][3], 1);
    // Puts an empty function in place of the factory, so that later tests in this process do not
    // get the check box.
    ui::ConfigSectionForm::register_custom_row("analogCfg.*.map", {});
}

}  // namespace
}  // namespace dravik
