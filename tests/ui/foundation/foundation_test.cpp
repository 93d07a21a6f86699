// The shared pieces every screen is built from: dialogs and their answer
// delays, the number editor, help bubbles, fading icon buttons.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "core/dravik_user_prefs.h"
#include "gui_test_app.h"
#include "support/test_support.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik {
namespace {

using test::advance_gui;

// app_ready has to stay the first member, because members are built in declaration order and
// QMainWindow needs the application object.
struct Window {
    bool app_ready = (test::gui_app(), true);  // before any widget
    QMainWindow window;
    Window() {
        window.resize(1024, 576);
        window.setCentralWidget(new QWidget);
        window.show();
    }
    QWidget* anchor() { return window.centralWidget(); }
    template <typename T>
    T* find(const QString& name) {
        return window.findChild<T*>(name);
    }
};

// A missing button becomes a test failure here instead of a click on a null pointer. The ASSERT
// leaves only this helper, so the calling test goes on.
void click(QPushButton* button) {
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(Dialogs, ConfirmAndChoiceAnswerHalfASecondAfterThePress) {
    struct Case {
        const char* press;
        bool answer;
    };
    // Both buttons run through the same timing, each with a new window, so nothing is left over
    // from the first dialog.
    for (const auto& c : {Case{"OK", true}, Case{"CANCEL", false}}) {
        Window w;
        std::optional<bool> answer;
        QPointer<ui::Popup> popup = ui::confirmPopup(w.anchor(), "Confirm", "Remove gauge?",
                                                     [&](ui::Popup*, bool a) { answer = a; });
        if (std::string(c.press) == "OK") test::save_picture(w.window, "dialog_confirm.png");
        click(popup->button(c.press));
        advance_gui(499);
        // Asks whether the optional is empty, not whether the answer was no. That matters for
        // CANCEL, whose answer is false too.
        EXPECT_FALSE(answer) << c.press;
        EXPECT_TRUE(popup && popup->isVisible());
        advance_gui(1);
        // An empty optional never equals a bool, so a callback that did not run fails here even
        // when false is expected.
        EXPECT_EQ(answer, c.answer) << c.press;
        advance_gui(0);
        EXPECT_FALSE(popup) << "closed after the answer";
    }
    Window w;
    std::optional<bool> answer;
    auto* choice = ui::choicePopup(w.anchor(), "Track", "Use the detected track?", "YES", "NO",
                                   [&](ui::Popup*, bool a) { answer = a; });
    // choice2 on the left, choice1 on the right.
    choice->card()->layout()->activate();
    // Positions are valid only after the layout has run, which the call above forces without
    // waiting for the event loop.
    EXPECT_LT(choice->button("NO")->x(), choice->button("YES")->x());
    click(choice->button("NO"));
    advance_gui(500);
    // NO was passed as choice2, and pressing it answers false; YES is choice1.
    EXPECT_EQ(answer, false);
}

TEST(Dialogs, OkPopupClosesOnDismissOrATapOutside) {
    Window w;
    int called = 0;
    QPointer<ui::Popup> popup =
        ui::okPopup(w.anchor(), "Saved", "The page was saved.", [&] { ++called; });
    test::save_picture(w.window, "dialog_ok.png");
    click(popup->button("DISMISS"));
    // The callback and the closing share one delay: neither has happened at 499 ms, both have at
    // 500.
    advance_gui(499);
    EXPECT_EQ(called, 0);
    advance_gui(1);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(popup);

    QPointer<ui::Popup> second = ui::okPopup(w.anchor(), "Note", "Tap outside");
    // The popup widget reaches beyond its card, so a click at its own corner (5, 5) lands outside
    // the card. This way of closing has no delay, and the popup was opened without a callback.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    advance_gui(0);
    EXPECT_FALSE(second);
}

TEST(Dialogs, OutsideTextIsNeverRichText) {
    Window w;
    auto* popup = ui::okPopup(w.anchor(), "<b>title</b>", "<img src=x>message");
    // Title and message both contain tags, and the loop covers each label in the popup, so a label
    // left on Qt's automatic format detection would fail.
    for (auto* label : popup->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    popup->dismiss();
}

TEST(Dialogs, EditorStaysOpenAndAutoDismissRestartsOnTouch) {
    Window w;
    std::optional<bool> answer;
    // Made without a parent and handed over to the popup, which lays it out inside the card.
    auto* content = new QLabel("content");
    QPointer<ui::Popup> popup = ui::editor_popup(w.anchor(), "Customize Gauge", content,
                                                 [&](ui::Popup*, bool a) { answer = a; },
                                                 {{500, 300}, false, 10.0, "CANCEL", "SAVE"});
    EXPECT_EQ(content->height(), popup->card()->height() - 110);
    click(popup->button("SAVE"));
    advance_gui(500);
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(popup);  // the caller closes it
    // Auto-dismiss is set to 10 s. With the 500 ms above, 9.5 s have passed, so the popup is still
    // open; the click on the card starts the time again. After 9 s more it is still there, and the
    // last second brings it to 10 s and closes it.
    advance_gui(9000);
    QTest::mouseClick(popup->card(), Qt::LeftButton, {},
                      QPoint(5, 5));  // a touch restarts the time
    advance_gui(9000);
    EXPECT_TRUE(popup);
    advance_gui(1000);
    EXPECT_FALSE(popup);

    // With hide_ok the OK button is not created at all, so button("OK") gives null; CANCEL
    // remains.
    ui::EditorPopupOptions hidden;
    hidden.hide_ok = true;
    auto* no_ok = ui::editor_popup(w.anchor(), "Info", new QLabel("x"), {}, hidden);
    EXPECT_FALSE(no_ok->button("OK"));
    EXPECT_TRUE(no_ok->button("CANCEL"));
    no_ok->dismiss();
}

TEST(Dialogs, ProgressCancelBecomesDismissAtTheEnd) {
    Window w;
    int cancelled = 0;
    // The end of the work is signalled by the value: at 40 the button still reads CANCEL, at 100
    // it reads DISMISS.
    auto* popup = ui::progress_popup(w.anchor(), "Firmware", "Flashing...", [&] { ++cancelled; });
    popup->update_progress(40);
    EXPECT_EQ(popup->bar()->value(), 40);
    EXPECT_EQ(popup->button("CANCEL")->text(), "CANCEL");
    popup->update_progress(100);
    EXPECT_EQ(popup->button("CANCEL")->text(), "DISMISS");
    test::save_picture(w.window, "dialog_progress.png");
    // The button is still looked up as "CANCEL" after its text has changed, so the lookup does not
    // follow the text. Pressing it at 100 runs the callback just as before, at once and without a
    // delay.
    click(popup->button("CANCEL"));
    EXPECT_EQ(cancelled, 1);
    popup->dismiss();
}

TEST(Dialogs, NumberEditorShowsTheRangeAndRefusesValuesOutsideIt) {
    Window w;
    // Holds the OK flag and the number together; while it is empty no answer has been given.
    std::optional<std::pair<bool, double>> answer;
    // Opened with 12 in a range of 1 to 10, so the range message shows before anything is typed.
    // With 0 decimals the field reads "12", not "12.0".
    QPointer<ui::Popup> popup =
        ui::number_editor_popup(w.anchor(), "Max value", "Enter the gauge's top", 12.0, 1.0, 10.0,
                                0, [&](bool ok, double v) {
                                    answer = {ok, v};
                                });
    auto* field = popup->findChild<QLineEdit*>("value");
    auto* message = popup->findChild<QLabel*>("message");
    ASSERT_TRUE(field && message);
    EXPECT_EQ(field->text(), "12");
    EXPECT_EQ(message->text(), "Valid range is 1 - 10");
    test::save_picture(w.window, "dialog_number_editor_invalid.png");
    click(popup->button("OK"));
    // More than the 500 ms answer delay, so an answer wrongly accepted would have arrived.
    advance_gui(600);
    EXPECT_FALSE(answer);  // refused: the range is shown instead
    field->setText("7");
    // The message is checked right after the text is set: it follows the text and does not wait
    // for OK.
    EXPECT_NE(message->text(), "Valid range is 1 - 10");
    click(popup->button("OK"));
    advance_gui(500);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::make_pair(true, 7.0));

    // A range from 0 to 0 means no limit, so -99999 brings no range message. Two decimals turn
    // 3.14159 into "3.14".
    auto* unlimited = ui::number_editor_popup(w.anchor(), "Any", "", 3.14159, 0.0, 0.0, 2, {});
    auto* any_field = unlimited->findChild<QLineEdit*>("value");
    EXPECT_EQ(any_field->text(), "3.14");
    any_field->setText("-99999");
    EXPECT_EQ(unlimited->findChild<QLabel*>("message")->text().contains("Valid range"), false);
    unlimited->dismiss();
}

TEST(Dialogs, TextInputAnswersAtOnceAndClosesLater) {
    Window w;
    std::optional<std::pair<bool, QString>> answer;
    QPointer<ui::Popup> popup =
        ui::text_input_popup(w.anchor(), "Page name", "Race", [&](bool ok, const QString& text) {
            answer = {ok, text};
        });
    popup->findChild<QLineEdit*>("text")->setText("Qualifying");
    click(popup->button("OK"));
    // The callback has already run inside the click, with no time advanced; here only the closing
    // waits for the 500 ms.
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::make_pair(true, QString("Qualifying")));
    EXPECT_TRUE(popup);
    advance_gui(500);
    EXPECT_FALSE(popup);
}

// Keeps the help texts under base and the preferences under data, both in one temporary folder.
// The folders are created first, because write_text() needs the place it writes to.
struct HelpFixture {
    test::TempDir dir;
    std::string base() const { return dir.file("base"); }
    std::string data() const { return dir.file("data"); }
    HelpFixture() {
        std::filesystem::create_directories(dir.file("base/resource/help"));
        std::filesystem::create_directories(data());
        test::write_text(
            dir.file("base/resource/help/help_text.json"),
            R"({"dashboard": {"title": "Your dashboard", "text": "Swipe or use the arrows."}})");
    }
};

TEST(HelpInfo, GotItHidesTheBubbleForGoodAlsoAfterARestart) {
    Window w;
    HelpFixture f;
    {
        // The inner block stands for one run of the program: its preferences and help objects are
        // gone at the closing brace, so the second half can know about the press only from what
        // was stored in the data folder.
        DravikUserPrefs prefs(f.data(), f.data());
        prefs.load();
        ui::HelpInfo help(prefs, f.base());
        QPointer<ui::HelpBubble> bubble = help.help_popup("dashboard", w.anchor());
        ASSERT_TRUE(bubble);
        test::save_picture(w.window, "help_bubble.png");
        EXPECT_TRUE(w.window.rect().contains(bubble->geometry()));
        click(bubble->findChild<QPushButton*>("GOT IT"));
        advance_gui(0);
        EXPECT_FALSE(bubble);
        // A null result means that no bubble was made; within the same run the acknowledged key is
        // already skipped.
        EXPECT_FALSE(help.help_popup("dashboard", w.anchor()));
    }
    DravikUserPrefs reloaded(f.data(), f.data());
    // Loading from the same folder is what makes this a restart: the new object has seen none of
    // the calls above.
    reloaded.load();
    ui::HelpInfo help(reloaded, f.base());
    EXPECT_FALSE(help.help_popup("dashboard", w.anchor()));
}

TEST(HelpInfo, TimesOutAndSkipsUnknownKeysAndBrokenFiles) {
    Window w;
    HelpFixture f;
    DravikUserPrefs prefs(f.data(), f.data());
    prefs.load();
    ui::HelpInfo help(prefs, f.base());
    QPointer<ui::HelpBubble> bubble = help.help_popup("dashboard", w.anchor());
    // Stops 1 ms before the time-out, and the next millisecond reaches it.
    advance_gui(ui::HELP_POPUP_TIMEOUT_MS - 1);
    EXPECT_TRUE(bubble);
    advance_gui(1);
    EXPECT_FALSE(bubble);
    // The default is true, so this holds when nothing was stored; a stored false would mean the
    // key had been acknowledged.
    EXPECT_TRUE(
        prefs.get_pref_bool("help", "dashboard", true));  // a time-out is no acknowledgement
    EXPECT_FALSE(help.help_popup("no_such_key", w.anchor()));

    // The JSON breaks off after the colon. A new HelpInfo is made to read it. The dashboard key is
    // still wanted, as the time-out did not switch it off, so the null result comes from the
    // broken file.
    test::write_text(f.base() + "/resource/help/help_text.json", "{\"dashboard\": ");
    ui::HelpInfo broken(prefs, f.base());
    EXPECT_FALSE(broken.help_popup("dashboard", w.anchor()));
    // Neither the unknown key nor the broken file may leave a stray bubble in the window.
    EXPECT_TRUE(w.window.findChildren<ui::HelpBubble*>().isEmpty());
}

// A role under a widget that has the sheet is styled by that sheet (the
// colour comes through) without parsing one of its own; alone it gets the sheet.
TEST(Theme, RolesWithinAnEditorShareItsSheet) {
    test::gui_app();
    QWidget editor;
    ui::apply_role_sheet(editor);
    auto* inner = new QWidget(&editor);
    auto* label = new QLabel(QStringLiteral("x"), inner);
    ui::set_role_within(*label, ui::roles::ERROR_TEXT);
    // The label has the role property but no sheet of its own; its colour has to come from the
    // editor two levels up.
    EXPECT_TRUE(label->styleSheet().isEmpty());
    EXPECT_EQ(label->property("role").toString(), QStringLiteral("error-text"));
    // Gets its sheet while it has no parent and is only then placed under the editor. Declared
    // after the editor, it is destroyed first, so the editor does not delete a stack object.
    QWidget nested;
    ui::apply_role_sheet(nested);
    nested.setParent(&editor);
    // Called on a widget that already has the sheet above it, so it has to leave inner's own sheet
    // empty.
    ui::apply_role_sheet(*inner);
    EXPECT_TRUE(inner->styleSheet().isEmpty()) << "one sheet above is enough";
    QLabel alone(QStringLiteral("y"));
    ui::set_role_within(alone, ui::roles::ERROR_TEXT);
    EXPECT_EQ(alone.styleSheet(), ui::app_style_sheet());
    // A style sheet reaches a widget's palette when the widget is polished, which showing it
    // brings about, so both trees are shown before the colours are read.
    editor.show();
    alone.show();
    advance_gui(0);
    // One label inherits the sheet and the other carries it; both have to end up with the same
    // colour, and that has to be the alert colour.
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              alone.palette().color(QPalette::WindowText));
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              ui::to_qcolor(ColorScheme::get_alert()));
}

TEST(IconButton, FadesInStepsAndPulsesWhileEnabled) {
    test::gui_app();
    ui::IconButton button(ui::icons::COG, ColorScheme::get_light_primary_text());
    button.fade();
    advance_gui(ui::IconButton::FADE_INTERVAL_MS);
    EXPECT_NEAR(button.alpha(), 0.95, 1e-9);  // one step of 0.05
    // From 0.95 it takes 17 steps of 0.05 to reach 0.1. The remaining 3 would go below that, so
    // this also checks that the fade stops at its floor.
    advance_gui(ui::IconButton::FADE_INTERVAL_MS * 20);
    EXPECT_NEAR(button.alpha(), 0.1, 1e-9);
    button.brighten();
    // The way up from 0.1 to 1.0 takes 18 steps, so 20 are enough, and it must not pass 1.0.
    advance_gui(ui::IconButton::FADE_INTERVAL_MS * 20);
    EXPECT_NEAR(button.alpha(), 1.0, 1e-9);
    // First the time at full brightness, then 20 more steps, of which 18 are needed to get back to
    // 0.1.
    advance_gui(ui::IconButton::BRIGHT_HOLD_MS + ui::IconButton::FADE_INTERVAL_MS * 20);
    EXPECT_NEAR(button.alpha(), 0.1, 1e-9);  // faded back after 5 s

    button.set_pulsing(true);
    double low = 1, high = 0;
    // Samples after every step and keeps the extremes. At 0.05 a step, going down and up again
    // takes 36 steps, so 80 cover more than two rounds wherever the pulse starts.
    for (int i = 0; i < 80; ++i) {
        advance_gui(ui::IconButton::FADE_INTERVAL_MS);
        low = std::min(low, button.alpha());
        high = std::max(high, button.alpha());
    }
    EXPECT_NEAR(low, 0.1, 1e-9);
    EXPECT_NEAR(high, 1.0, 1e-9);
    button.set_pulsing(false);
    // Pulsing may stop at any brightness; from the lowest, 0.1, the button needs 18 steps to be
    // fully bright again.
    advance_gui(ui::IconButton::FADE_INTERVAL_MS * 20);
    EXPECT_NEAR(button.alpha(), 1.0, 1e-9);
}

TEST(IconButton, ItsPictureFollowsColourAndFade) {
    test::gui_app();
    QWidget row;
    // Over black, the brightness of a pixel shows the alpha directly: white at 0.1 gives about 25
    // of 255.
    ui::fill_background(row, Qt::black);
    row.resize(60, 60);
    ui::IconButton button(ui::icons::COG, {1, 1, 1, 1}, &row);
    button.setGeometry(10, 10, 40, 40);
    // The brightest pixel and the number of strongly red ones.
    auto look = [&row] {
        // grab() draws the row and its children into a picture without the row being shown, and
        // each call draws again, so look() reports the present state.
        const QImage image = row.grab().toImage();
        int brightest = 0, red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                brightest = std::max(brightest, c.lightness());
                // Red is counted apart because lightness hardly shows it: pure red has a lightness
                // of only 127. White has a green of 255 and is not counted.
                if (c.red() > 200 && c.green() < 60) ++red;
            }
        return std::pair{brightest, red};
    };
    EXPECT_GT(look().first, 240);
    EXPECT_EQ(look().second, 0);
    // A picture kept from the white icon would still show no red here.
    button.set_color({1, 0, 0, 1});
    EXPECT_GT(look().second, 10);  // drawn anew in the new colour
    button.set_color({1, 1, 1, 1});
    button.fade();
    // 18 steps take the alpha from 1.0 to 0.1, so the 20 steps leave it resting at the floor.
    advance_gui(ui::IconButton::FADE_INTERVAL_MS * 20);
    const int faded = look().first;
    EXPECT_GT(faded, 10);
    EXPECT_LT(faded, 45);  // a tenth of white over black
    button.setEnabled(false);
    // Disabling has to dim the icon further even when it is already faded to 0.1.
    EXPECT_LT(look().first, faded);
}

TEST(IconButton, DrawsPadlocksTheIconFontLacks) {
    test::gui_app();
    QWidget row;
    row.resize(200, 60);
    ui::IconButton locked(ui::icons::LOCK, {1, 1, 1, 1}, &row),
        open(ui::icons::LOCK_OPEN, {1, 1, 1, 1}, &row), cog(ui::icons::COG, {1, 1, 1, 1}, &row);
    // Both backgrounds are dark enough not to count as white: their lightness is about 117 and
    // 106, well under the 200 used below. What is counted on the padlock buttons is therefore the
    // symbol.
    locked.set_background(*parse_color("C0392B"));
    open.set_background(*parse_color("27AE60"));
    // The buttons are 40 px squares starting at x = 10, 70 and 130, which are the same numbers
    // that the loop below goes through.
    locked.setGeometry(10, 10, 40, 40);
    open.setGeometry(70, 10, 40, 40);
    cog.setGeometry(130, 10, 40, 40);
    const QImage image = row.grab().toImage();
    test::save_picture(row, "icon_buttons.png");
    // Each button paints something white in its middle area.
    for (int left : {10, 70, 130}) {
        // Looks at the middle 20 x 20 px of each button: for the first one x runs from 20 to 29
        // and on to 39, and y from 20 to 39. The edges are left out.
        int white = 0;
        for (int x = left + 10; x < left + 30; ++x)
            for (int y = 20; y < 40; ++y)
                if (image.pixelColor(x, y).lightness() > 200) ++white;
        EXPECT_GT(white, 10) << left;
    }
    EXPECT_TRUE(ui::icon_font_loaded());
}

}  // namespace
}  // namespace dravik
