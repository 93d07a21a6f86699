// The screen-test helper's layout check: what it finds, and what it leaves alone.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include "gui_test_app.h"
#include "ui/foundation/theme.h"

namespace dravik {
namespace {

// Two words, so that word wrap has one place to break the line.
const QString kText = QStringLiteral("Engine Temperature");

// A 400x200 window holding one label of the given size at 10,10.
struct Window {
    // The label is a child of the window, which deletes it.
    Window(const QString& text, QSize size) {
        window.resize(400, 200);
        label = new QLabel(text, &window);
        label->setGeometry(QRect(QPoint(10, 10), size));
    }
    std::vector<std::string> faults(std::initializer_list<const QWidget*> may_reach_out = {}) {
        window.grab();  // lays out and polishes as a picture does
        return test::layout_faults(window, may_reach_out);
    }
    QApplication& app = test::gui_app();  // before any widget
    QWidget window;
    QLabel* label;
};

TEST(LayoutCheck, FindsLabelsWhoseTextIsCutOff) {
    struct Case {
        const char* what;
        // Runs on a label that already has its text and its window, and brings it into the state
        // under test.
        std::function<void(QLabel&)> set_up;
        bool clipped;
    };
    const std::vector<Case> cases = {
        {"fits", [](QLabel& l) { l.resize(l.sizeHint()); }, false},
        {"too narrow", [](QLabel& l) { l.resize(l.sizeHint().width() / 2, l.sizeHint().height()); },
         true},
        {"too low", [](QLabel& l) { l.resize(l.sizeHint().width(), l.sizeHint().height() / 2); },
         true},
        {"wraps into its height",
         [](QLabel& l) {
             const int one_line = l.sizeHint().width();
             l.setWordWrap(true);  // two lines: "Engine" above "Temperature"
             // Three quarters of the single line's width forces the break but still holds the
             // longer word. Three line heights leave room to spare for two lines.
             l.resize(one_line * 3 / 4, 3 * l.fontMetrics().lineSpacing());
         },
         false},
        {"wraps beyond its height",
         [](QLabel& l) {
             const int one_line = l.sizeHint().width();
             l.setWordWrap(true);  // two lines: "Engine" above "Temperature"
             // The same break with the height of one line, so the second line does not fit.
             l.resize(one_line * 3 / 4, l.fontMetrics().lineSpacing());
         },
         true},
        {"a larger font from its style sheet",
         [](QLabel& l) {
             // The 4 px to spare fit the text in its first font, so the fault can only come from
             // the larger font, which takes effect when the label is polished.
             l.resize(l.sizeHint() + QSize(4, 4));
             l.setStyleSheet(QStringLiteral("font-size: 40px;"));
         },
         true},
        {"padding from its style sheet",
         [](QLabel& l) {
             // The size fits the text exactly, and the padding then takes 30 px from each side.
             // The check sees this through the contents rectangle.
             l.resize(l.sizeHint());
             l.setStyleSheet(QStringLiteral("padding: 0 30px;"));
         },
         true},
        {"a margin",
         [](QLabel& l) {
             l.resize(l.sizeHint());
             // Takes 20 px from the width and 20 px from the height of a label that fitted
             // exactly.
             l.setMargin(10);
         },
         true},
        {"rich text",
         [](QLabel& l) {
             l.setText(QStringLiteral("<b>Engine</b> Temperature"));
             l.resize(40, 40);
         },
         true},
        {"elided on purpose to its width",
         [](QLabel& l) {
             // Narrower than the full text. The label then holds the shortened text, and that is
             // what gets measured.
             l.resize(80, l.sizeHint().height());
             l.setText(
                 l.fontMetrics().elidedText(l.text(), Qt::ElideRight, l.contentsRect().width()));
         },
         false},
        {"hidden",
         [](QLabel& l) {
             // Far too small for the text, so a visible label would be reported: being hidden is
             // what spares it.
             l.resize(10, 10);
             l.hide();
         },
         false},
        {"a picture",
         [](QLabel& l) {
             // Without text there is nothing to cut off, however small the label is.
             l.setText(QString());
             l.resize(5, 5);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so that no style sheet, margin or hidden state carries over
        // to the next.
        Window w(kText, QSize(10, 10));
        c.set_up(*w.label);
        const auto faults = w.faults();
        // Exactly one fault: the cut-off text must not be reported twice, nor together with a
        // label outside the window.
        EXPECT_EQ(faults.size(), c.clipped ? 1u : 0u) << (faults.empty() ? "" : faults[0]);
        if (c.clipped && !faults.empty()) {
            EXPECT_NE(faults[0].find("QLabel"), std::string::npos) << faults[0];
            EXPECT_NE(faults[0].find("needs"), std::string::npos) << faults[0];
        }
    }
}

TEST(LayoutCheck, FindsWidgetsOutsideTheWindowButNotScrolledOrNamedContent) {
    // The label has no text, so it adds no fault of its own to the counts below.
    Window w(QString(), QSize(10, 10));
    auto* outside = new QWidget(&w.window);
    outside->setObjectName(QStringLiteral("beyond"));
    outside->setGeometry(350, 150, 100, 20);  // 50 px past the right edge
    auto faults = w.faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("\"beyond\" at 350,150 100x20 is not inside the 400x200 window"),
              std::string::npos)
        << faults[0];
    // The same geometry gives no fault once the widget is named.
    EXPECT_TRUE(w.faults({outside}).empty());

    // Out of the way, or it would still be reported in the last check.
    outside->hide();
    auto* area = new QScrollArea(&w.window);
    area->setGeometry(0, 0, 200, 100);
    auto* content = new QWidget;
    content->resize(1000, 1000);
    // The scroll area takes ownership of the content and places it under its viewport. The child
    // at 800,800 is far outside the window but is spared through that ancestor.
    area->setWidget(content);
    (new QWidget(content))->setGeometry(800, 800, 50, 50);
    EXPECT_TRUE(w.faults().empty()) << w.faults()[0];
}

}  // namespace
}  // namespace dravik
