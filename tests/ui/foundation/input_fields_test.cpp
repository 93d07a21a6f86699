// The editors' entry fields, typed into as a user does: what each kind lets
// in, Tab and focus confirming, clamping on confirm, and the spin field's
// buttons and number editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "gui_test_app.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik {
namespace {

using test::advance_gui;

// Drives the entry fields with simulated keys, clicks and focus changes, then checks their text,
// their confirm signals and where the focus went. Each test builds a Form, whose shown and active
// window is needed before a field can take the focus, and puts its fields in with add(). Rules
// with several inputs run from tables of cases, where one field can keep its state from case to
// case. The spin field tests press its buttons first, then open its number editor as a popup and
// follow the answer back into the value.
struct Form {
    // Declared before the window because members are initialised in order, and a QWidget may only
    // be built once the application exists.
    bool app_ready = (test::gui_app(), true);
    QMainWindow window;
    QVBoxLayout* layout;
    Form() {
        window.resize(480, 320);
        auto* central = new QWidget;
        layout = new QVBoxLayout(central);
        window.setCentralWidget(central);
        window.show();
        window.activateWindow();
        // Focus events reach a field only in an active window, so later steps would fail for the
        // wrong reason without this wait. It is EXPECT rather than ASSERT because ASSERT returns
        // from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Adding to the layout makes the field a child of the central widget, so the window deletes
    // it. The returned pointer is good for as long as the Form lives.
    template <typename T>
    T* add(T* field) {
        layout->addWidget(field);
        field->show();  // a layout shows a late child only later; focus needs it shown
        return field;
    }
};

TEST(InputFields, EachKindKeepsOnlyWhatItAccepts) {
    Form f;
    auto* text = f.add(new ui::TextValueField(nullptr, 5));
    // The limit of 10 plays no part in this field's case: the typed text has 9 characters, so what
    // goes missing is the filter's work.
    auto* device = f.add(new ui::BetterTextInput(nullptr, 10, input::is_non_word_char));
    auto* passcode =
        f.add(new ui::BetterTextInput(nullptr, input::DEFAULT_MAX_CHARS, input::is_non_digit));
    auto* integer = f.add(new ui::IntegerValueField);
    auto* real = f.add(new ui::FloatValueField);
    struct Case {
        QLineEdit* field;
        const char* typed;
        const char* shown;
    };
    // In the integer case the first minus is taken, the second minus, the point and the x are
    // refused, and the digits 1, 2 and 5 remain, giving -125. The real field keeps its first point
    // and drops the second, so 1.2.5 becomes 1.25.
    const Case cases[] = {
        {text, "abcdefgh", "abcde"},      // typing stops at max_len
        {device, "My Car-1!", "MyCar1"},  // non-word characters removed
        {passcode, "12a3 4", "1234"},     // non-digits removed
        {integer, "-1-2.5x", "-125"},     // one minus, digits
        {real, "-1.2.5-x", "-1.25"},      // one point, minus only at the start
    };
    for (const auto& c : cases) {
        c.field->setFocus();
        // The keys arrive one at a time, so each is judged against the text already in the field,
        // as with a real keyboard.
        QTest::keyClicks(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.shown) << c.typed;
    }
    // The field still holds -125 from the loop. An accepted key would replace the whole selection,
    // so this shows that the refusal comes before the selection is deleted.
    integer->selectAll();
    QTest::keyClicks(integer, "x");
    EXPECT_EQ(integer->text(), "-125") << "a refused key leaves the selected text";
    EXPECT_EQ(text->font().pixelSize(), ui::VALUE_FIELD_FONT_PX);
    test::save_picture(f.window, "input_fields.png");
}

TEST(InputFields, PasteGoesThroughTheSameRules) {
    Form f;
    auto* text = f.add(new ui::TextValueField);
    auto* longtext = f.add(new ui::BetterTextInput(nullptr, 6));
    QApplication::clipboard()->setText("pasted\t");
    text->setFocus();
    QTest::keySequence(text, QKeySequence::Paste);
    EXPECT_EQ(text->text(), "pasted") << "the trailing tab is dropped";
    QApplication::clipboard()->setText("paste\t");  // the tab makes it 6 characters
    longtext->setText("abc");
    longtext->setCursorPosition(3);
    // Three characters are in the field and six are pasted, making nine against a limit of 6.
    // Nothing is cut to fit: the text stays as it was.
    longtext->setFocus();
    QTest::keySequence(longtext, QKeySequence::Paste);
    EXPECT_EQ(longtext->text(), "abc") << "too long: refused whole";
    // With all three characters selected the sum is 3 - 3 + 6 = 6, which just fits. This kind of
    // field also keeps the trailing tab that the TextValueField above drops.
    longtext->selectAll();
    QTest::keySequence(longtext, QKeySequence::Paste);
    EXPECT_EQ(longtext->text(), "paste\t") << "the selection it replaces makes room";
    // Backspace and the other editing keys still work.
    QTest::keyClick(longtext, Qt::Key_Backspace);
    // The field was full at 6 characters, so the length limit must not hold back keys that only
    // remove text. The character removed is the tab.
    EXPECT_EQ(longtext->text(), "paste");
}

TEST(InputFields, TabMovesToNextAndConfirms) {
    Form f;
    auto* first = f.add(new ui::TextValueField);
    auto* second = f.add(new ui::IntegerValueField);
    auto* last = f.add(new ui::TextValueField);
    first->set_next(second);
    second->set_next(last);
    // The signal is counted, not just noticed, because Tab, Return and losing the focus can all
    // confirm and one action must not confirm twice.
    QSignalSpy first_confirmed(first, &ui::ValueField::on_text_validate);
    QSignalSpy last_confirmed(last, &ui::ValueField::on_text_validate);
    first->setFocus();
    QTest::keyClicks(first, "ab");
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(first->text(), "ab") << "no tab inserted";
    EXPECT_TRUE(second->hasFocus());
    // Tab confirms and also takes the focus away, which confirms by itself elsewhere in this test.
    // Together they must count as one.
    EXPECT_EQ(first_confirmed.count(), 1);
    // Without a next field Tab stays and confirms.
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_TRUE(last->hasFocus());
    EXPECT_EQ(last_confirmed.count(), 1);
    // Losing the focus confirms too, and so does Return.
    first->setFocus();
    // The first confirmation came from Tab; the second comes from the focus moving back to the
    // first field.
    EXPECT_EQ(last_confirmed.count(), 2);
    QTest::keyClick(first, Qt::Key_Return);
    // One from the earlier Tab and one from Return. Gaining the focus in between added none.
    EXPECT_EQ(first_confirmed.count(), 2);
}

TEST(InputFields, NumbersAreClampedOnConfirm) {
    Form f;
    auto* integer = f.add(new ui::IntegerValueField);
    integer->min_value = 1;
    integer->max_value = 10;
    auto* real = f.add(new ui::FloatValueField);
    real->min_value = -0.5;
    real->max_value = 2.5;
    auto* open = f.add(new ui::IntegerValueField);  // no bounds
    struct Case {
        QLineEdit* field;
        const char* typed;
        Qt::Key confirm_key;
        const char* confirmed;
    };
    // The cases lie above, below and inside the bounds, with both confirm keys in use. The integer
    // field turns 15 into 10 and -3 into 1, and the field without bounds keeps -999.
    const Case cases[] = {
        {integer, "15", Qt::Key_Return, "10"}, {integer, "-3", Qt::Key_Tab, "1"},
        {integer, "7", Qt::Key_Return, "7"},   {real, "3.75", Qt::Key_Tab, "2.5"},
        {real, "-1", Qt::Key_Return, "-0.5"},  {real, "1.25", Qt::Key_Return, "1.25"},
        {open, "-999", Qt::Key_Tab, "-999"}};
    for (const auto& c : cases) {
        // Clearing comes first because the same field serves several cases and still shows the
        // last confirmed number.
        c.field->clear();
        c.field->setFocus();
        // The signal is named as text because the table holds plain QLineEdit pointers, a type
        // that does not declare it. The name is looked up at run time, and a misspelt one would
        // leave the count at 0. Starting the spy after setFocus keeps earlier confirmations out of
        // the count.
        QSignalSpy confirmed(c.field, SIGNAL(on_text_validate()));
        QTest::keyClicks(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.typed) << "not clamped while typing";
        QTest::keyClick(c.field, c.confirm_key);
        EXPECT_EQ(c.field->text(), c.confirmed) << c.typed;
        // Rewriting the text to the clamped number must not confirm a second time.
        EXPECT_EQ(confirmed.count(), 1);
    }
    // Losing the focus confirms as well.
    integer->setFocus();
    // Text set from code is left unclamped too; 42 becomes 10 only when the focus moves to the
    // other field.
    integer->setText("42");
    real->setFocus();
    EXPECT_EQ(integer->text(), "10");
}

TEST(SpinValueField, ButtonsStepWithinBoundsAndDisableAtThem) {
    Form f;
    auto* spin = f.add(new ui::SpinValueField);
    spin->set_bounds(0, 1);
    spin->set_step_value(0.25);
    spin->set_precision(2);
    spin->set_value(0.5);
    // Created after the starting value is set, so the count holds only the button presses.
    QSignalSpy changed(spin, &ui::SpinValueField::value_changed);
    EXPECT_EQ(spin->value_button()->text(), "0.50");
    QTest::mouseClick(spin->plus_button(), Qt::LeftButton);
    QTest::mouseClick(spin->plus_button(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(spin->value(), 1.0);
    EXPECT_EQ(spin->value_button()->text(), "1.00");
    EXPECT_FALSE(spin->plus_button()->isEnabled());
    EXPECT_TRUE(spin->minus_button()->isEnabled());
    test::save_picture(f.window, "spin_value_field.png");
    // From 1.0 the value goes to 0.75, 0.5, 0.25 and 0 in four presses. The fifth lands on a
    // disabled button.
    for (int i = 0; i < 5; ++i) QTest::mouseClick(spin->minus_button(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(spin->value(), 0.0);
    EXPECT_FALSE(spin->minus_button()->isEnabled());
    EXPECT_EQ(changed.count(), 6) << "two up, four down; disabled presses change nothing";

    auto* open = f.add(new ui::SpinValueField);  // min and max 0: no limits
    open->set_step_value(10);
    QTest::mouseClick(open->minus_button(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(open->value(), -10);
    EXPECT_TRUE(open->minus_button()->isEnabled());
    EXPECT_TRUE(open->plus_button()->isEnabled());
}

TEST(SpinValueField, TappingTheValueOpensTheNumberEditor) {
    Form f;
    f.window.resize(1024, 576);
    auto* spin = f.add(new ui::SpinValueField);
    spin->set_bounds(1, 10);
    spin->set_value(4);
    spin->set_description("Line width");
    QTest::mouseClick(spin->value_button(), Qt::LeftButton);
    // The QPointer turns null when the popup is deleted, so testing it later tells whether the
    // editor has really gone.
    QPointer<ui::Popup> editor = spin->editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title_label()->text(), "Edit Value");
    auto* field = editor->findChild<QLineEdit*>("value");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "4");
    field->setText("11");
    QTest::mouseClick(editor->button("OK"), Qt::LeftButton);
    // An editor that closes after a delay would still look open right after the click, so time has
    // to pass before the check means anything.
    advance_gui(500);
    EXPECT_TRUE(editor) << "out of range: the editor stays";
    EXPECT_DOUBLE_EQ(spin->value(), 4);
    // The refused entry left the same popup and field in place, so the pointer found earlier is
    // still good.
    field->setText("7");
    test::save_picture(f.window, "spin_value_editor.png");
    QTest::mouseClick(editor->button("OK"), Qt::LeftButton);
    advance_gui(500);
    EXPECT_FALSE(editor);
    EXPECT_DOUBLE_EQ(spin->value(), 7);
    EXPECT_EQ(spin->value_button()->text(), "7");
    EXPECT_TRUE(spin->plus_button()->isEnabled());
    // CANCEL keeps the value.
    QTest::mouseClick(spin->value_button(), Qt::LeftButton);
    // The first editor has been deleted, so the new popup and its field are both fetched again.
    editor = spin->editor();
    editor->findChild<QLineEdit*>("value")->setText("2");
    QTest::mouseClick(editor->button("CANCEL"), Qt::LeftButton);
    advance_gui(500);
    EXPECT_DOUBLE_EQ(spin->value(), 7);
}

}  // namespace
}  // namespace dravik
