// Warning bubbles by a widget, kept inside the window and timed out on the
// GUI clock; and auto-dismissing dialogs that any touch inside keeps open.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "gui_test_app.h"
#include "ui/foundation/centered_bubble.h"
#include "ui/foundation/popup.h"

namespace dravik {
namespace {

using test::advance_gui;
using ui::BubblePlacement;

// Checks where a bubble is placed and when bubbles and dialogs close by themselves. Placement is
// worked out by bubble_rect from plain rectangles, so it is tested from a table without a window.
// The other tests show a real window and move the GUI clock with advance_gui to just short of the
// limit, then over it, which pins the closing time to the millisecond.
TEST(CenteredBubble, PlacedByTheTargetAndKeptInside) {
    const QRect room(0, 0, 800, 600);
    struct Case {
        const char* what;
        QRect target;
        BubblePlacement where;
        QRect expected;
    };
    // The first target is centred at x 400, so a bubble 100 wide starts at 350. Above it, y is 300
    // - 40 - 3 = 257 and below it 300 + 40 + 3 = 343, a gap of 3 either way. By the bottom edge
    // the bubble would start at 730, 603 and is pushed back to 700, 560 to fit the room.
    const Case cases[] = {
        {"above", {300, 300, 200, 40}, BubblePlacement::above, {350, 257, 100, 40}},
        {"below", {300, 300, 200, 40}, BubblePlacement::below, {350, 343, 100, 40}},
        {"on", {300, 300, 200, 40}, BubblePlacement::on, {350, 300, 100, 40}},
        {"above the top edge", {10, 0, 40, 20}, BubblePlacement::above, {0, 0, 100, 40}},
        {"below the bottom edge", {760, 580, 40, 20}, BubblePlacement::below, {700, 560, 100, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::bubble_rect(c.target, {100, 40}, room, c.where), c.expected) << c.what;
    EXPECT_EQ(ui::bubble_rect({0, 0, 10, 10}, {1000, 40}, room, BubblePlacement::on).width(), 800)
        << "never wider";
}

TEST(CenteredBubble, WarnLabelAboveAFieldClosesAfterItsTimeOut) {
    test::gui_app();
    QMainWindow window;
    window.resize(640, 360);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addStretch(1);
    auto* field = new QLineEdit("256");
    layout->addWidget(field);
    layout->addStretch(1);
    window.setCentralWidget(central);
    window.show();
    QPointer<ui::CenteredBubble> bubble = ui::show_warning(
        field, "<b>Value</b> must be between 0 and 255", BubblePlacement::above, 2000);
    auto* label = qobject_cast<ui::WarnLabel*>(bubble->content());
    ASSERT_TRUE(label);
    // The message contains tags on purpose: as plain text they are shown as typed and do not turn
    // into bold.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The field's position is relative to its parent, so it is mapped to the window before being
    // compared with the bubble.
    const QRect field_box(field->mapTo(&window, QPoint(0, 0)), field->size());
    EXPECT_LE(bubble->geometry().bottom(), field_box.top());
    EXPECT_EQ(bubble->geometry().center().x(), field_box.center().x());
    EXPECT_TRUE(window.rect().contains(bubble->geometry()));
    test::save_picture(window, "warning_bubble.png");
    advance_gui(1999);
    EXPECT_TRUE(bubble && bubble->isVisible());
    advance_gui(1);
    EXPECT_FALSE(bubble);
}

TEST(AutoDismiss, EveryTouchInsideRestartsTheTime) {
    test::gui_app();
    QMainWindow window;
    window.resize(1024, 576);
    window.setCentralWidget(new QWidget);
    window.show();
    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    (new QVBoxLayout(content))->addWidget(field);
    ui::EditorPopupOptions options;
    options.auto_dismiss_time = ui::DEFAULT_AUTO_DISMISS_SECONDS;
    QPointer<ui::Popup> popup =
        ui::editor_popup(window.centralWidget(), "Alert", content, {}, options);
    // Touches on a child (a field) and on the card itself both count.
    advance_gui(9000);
    QTest::mouseClick(field, Qt::LeftButton);
    // That makes 18 s since opening, longer than the limit, so the dialog is only still here
    // because the click on the field restarted the time.
    advance_gui(9000);
    ASSERT_TRUE(popup);
    QTest::mouseClick(popup->card(), Qt::LeftButton, {}, QPoint(4, 4));
    advance_gui(9999);
    EXPECT_TRUE(popup);
    // A press outside the card is not a touch inside.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(2, 2));
    // The card was last touched 9999 ms ago, so this is the 10 s mark. Had the outside press
    // counted, the dialog would stay open.
    advance_gui(1);
    EXPECT_FALSE(popup);
}

}  // namespace
}  // namespace dravik
