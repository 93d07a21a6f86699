// The colour picker: sliders, fields and presets agree on one colour, typing
// counts only in the focused field, and the dialog fits the window's shape.
#include <gtest/gtest.h>

#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "gui_test_app.h"
#include "ui/foundation/color_picker_view.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/value_field.h"

namespace dravik {
namespace {

using test::advance_gui;

// Members are built in declaration order, so app_ready runs test::gui_app() before the QMainWindow
// is constructed; a QWidget made before the application object aborts the program. Keep app_ready
// first.
struct Window {
    bool app_ready = (test::gui_app(), true);
    QMainWindow window;
    explicit Window(QSize size = {1024, 576}) {
        window.resize(size);
        window.setCentralWidget(new QWidget);
        window.show();
        window.activateWindow();
        // Keyboard focus only reaches widgets of the active window, and the typing test depends on
        // it, so the constructor waits here. EXPECT is used because ASSERT returns from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget* anchor() { return window.centralWidget(); }
};

// Rounds to the nearest byte instead of cutting off: a channel of 128/255 may come back as
// 127.999..., which a plain int conversion would turn into 127.
std::array<int, 3> bytes(const Rgba& c) {
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
}

TEST(ColorPicker, SlidersFieldsAndPresetsShowOneColour) {
    Window w;
    std::optional<Rgba> chosen;
    // QPointer turns null once the popup is deleted, which is how the last check sees that the
    // dialog has closed.
    QPointer<ui::Popup> popup = ui::show_color_picker(
        w.anchor(), "Alert Colour", *parse_color("FF000080"), [&](bool ok, const Rgba& c) {
            if (ok) chosen = c;
        });
    auto* view = popup->findChild<ui::ColorPickerView*>();
    ASSERT_TRUE(view);
    // FF000080 reads as red 255, green 0, blue 0 and alpha 0x80, which is 128.
    EXPECT_EQ(view->field(0)->text(), "255");
    EXPECT_EQ(view->slider(0)->value(), 255);
    EXPECT_EQ(view->slider(1)->value(), 0);

    // No event loop pass follows, so the slider has to update the colour and the green field
    // within this call.
    view->slider(1)->setValue(128);
    EXPECT_EQ(bytes(view->color()), (std::array<int, 3>{255, 128, 0}));
    EXPECT_EQ(view->field(1)->text(), "128") << "the field follows the slider";

    // Tapping a preset selects it; the alpha stays.
    QTest::mouseClick(view->preset(5), Qt::LeftButton);  // 1976D2
    EXPECT_EQ(bytes(view->color()), (std::array<int, 3>{0x19, 0x76, 0xD2}));
    // The 128 is the 0x80 alpha of the starting colour; the preset replaces red, green and blue
    // only.
    EXPECT_NEAR(view->color().a, 128 / 255.0, 1e-9);
    EXPECT_EQ(view->slider(2)->value(), 0xD2);
    EXPECT_EQ(view->field(0)->text(), "25");
    test::save_picture(w.window, "color_picker_landscape.png");

    QTest::mouseClick(popup->button("OK"), Qt::LeftButton);
    // The callback stores the colour by reference, so chosen stays empty until the dialog has
    // answered, within these 500 ms.
    advance_gui(500);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(bytes(*chosen), (std::array<int, 3>{0x19, 0x76, 0xD2}));
    EXPECT_FALSE(popup) << "closed after the answer";
}

TEST(ColorPicker, TypedChannelsCountOnlyWhileFocused) {
    Window w;
    // The view lives on the stack but has a parent. Being declared after the window it is
    // destroyed first and leaves its parent's child list; the other way round the parent would
    // delete a stack object.
    ui::ColorPickerView view(*parse_color("000000"), true, w.anchor());
    view.show();
    auto* red = view.field(0);
    red->setFocus();
    red->selectAll();
    // The fourth key is refused, which leaves 299; the colour then takes 255 while the text stays
    // at 299.
    QTest::keyClicks(red, "2999");
    EXPECT_EQ(red->text(), "299") << "at most three digits";
    EXPECT_EQ(bytes(view.color())[0], 255) << "clamped to 255";
    EXPECT_EQ(view.slider(0)->value(), 255);
    EXPECT_EQ(red->text(), "299") << "the focused field keeps what was typed";
    for (int i = 0; i < 3; ++i) QTest::keyClick(red, Qt::Key_Backspace);
    EXPECT_EQ(red->text(), "");
    EXPECT_EQ(bytes(view.color())[0], 0) << "empty counts as 0";
    // Text set without the focus (by code, not typing) changes nothing.
    view.field(1)->setText("77");
    EXPECT_EQ(bytes(view.color())[1], 0);
}

// Each case gives a window size and the card expected in it. In the 500 x 380 window the card is
// 500 * 95 / 100 = 475 wide and 380 - 2 * 10 = 360 high, smaller than the 600 x 400 it gets in the
// large one.
TEST(ColorPicker, GridBesideOrBelowAndDialogWithinTheWindow) {
    struct Case {
        QSize window;
        QSize card;
        bool landscape;
        const char* picture;
    };
    const Case cases[] = {
        {{1024, 576}, {600, 400}, true, nullptr},
        {{576, 1024}, {400, 600}, false, "color_picker_portrait.png"},
        {{500, 380},
         {475, 360},
         true,
         nullptr},  // 95 % wide; the popup keeps 10 px free above and below
    };
    for (const auto& c : cases) {
        Window w(c.window);
        auto* popup = ui::show_color_picker(w.anchor(), "Colour", *parse_color("388E3C"), {});
        auto* view = popup->findChild<ui::ColorPickerView*>();
        ASSERT_TRUE(view);
        EXPECT_EQ(popup->card()->size(), c.card) << c.window.width();
        EXPECT_EQ(view->landscape(), c.landscape);
        // Forces the pending layout now, as the positions read next would otherwise be those from
        // before it.
        popup->card()->layout()->activate();
        // Both positions are mapped to the view, so they compare correctly even if slider and
        // preset sit in different parent widgets.
        const QPoint slider = view->slider(0)->mapTo(view, QPoint(0, 0));
        const QPoint grid = view->preset(0)->mapTo(view, QPoint(0, 0));
        if (c.landscape)
            EXPECT_GT(grid.x(), slider.x() + view->slider(0)->width());
        else
            EXPECT_GT(grid.y(), slider.y() + view->slider(0)->height());
        // Nothing of the view is cut off by the card.
        const QRect inside = view->rect();
        // The whole rectangle of preset 19 is tested, not just its corner, so a button cut off at
        // the right or bottom edge fails too.
        EXPECT_TRUE(inside.contains(
            QRect(view->preset(19)->mapTo(view, QPoint(0, 0)), view->preset(19)->size())));
        if (c.picture) test::save_picture(w.window, c.picture);
        popup->dismiss();
    }
}

}  // namespace
}  // namespace dravik
