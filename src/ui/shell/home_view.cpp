/*
 * Builds the home page and the main menu from the rows of the screen table and reports each click
 * through a public callback that carries the row's name. That name is also the button's object
 * name, which is how button() and item() find their widgets again. The callbacks are tested at the
 * click, so an owner may set them after construction. HomeView has no layout object: a resize runs
 * place(), which positions the buttons and stores the emblem's square, and paintEvent() draws from
 * that stored square.
 */
#include "ui/shell/home_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screen_table.h"
#include "core/version.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// The view name goes into the object name, which the click handler and HomeView::button() read
// back, so renaming the widget would break both. Icon and title share one string: the text font
// comes first in the family list and the icon font supplies the glyph it lacks.
QPushButton* big_button(char32_t icon, const QString& title, const std::string& view, bool enabled,
                        QWidget* parent) {
    auto* b = new QPushButton(icon_text(icon) + QStringLiteral("   ") + title, parent);
    b->setObjectName(QString::fromStdString(view));
    b->setEnabled(enabled);
    b->setCursor(Qt::PointingHandCursor);
    set_role(*b, roles::HOME_TILE);
    QFont font = text_font(26);
    font.setFamilies({font.family(), icon_font(26).family()});
    b->setFont(font);
    return b;
}

}  // namespace

HomeView::HomeView(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("home"));
    for (const ScreenRow* row : home_screens()) {
        auto* b = big_button(row->icon, QString::fromUtf8(row->title), row->name, row->built, this);
        connect(b, &QPushButton::clicked, this, [this, b] {
            if (on_select_view) on_select_view(b->objectName().toStdString());
        });
        // The order matters: place() gives the front button the large tile.
        buttons_.push_back(b);
    }
}

// Returns null when no button bears the name.
QPushButton* HomeView::button(const std::string& view) const {
    return findChild<QPushButton*>(QString::fromStdString(view));
}

void HomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// At 1024 x 536 the buttons get a column 492 wide and 496 high. With four of them the first is 496
// / 2 - 6 = 242 high and the others (496 - 242 - 36) / 3 = 72, so integer division leaves two
// pixels unused at the bottom.
void HomeView::place() {
    const int m = 20;
    // A square page counts as landscape.
    const bool landscape = width() >= height();
    QRect buttons, emblem_area;
    if (landscape) {
        emblem_area = QRect(m, m, width() / 2 - 2 * m, height() - 2 * m);
        buttons = QRect(width() / 2, m, width() / 2 - m, height() - 2 * m);
    } else {
        buttons = QRect(m, m, width() - 2 * m, height() / 2 - m);
        emblem_area = QRect(m, height() / 2 + m, width() - 2 * m, height() / 2 - 2 * m);
    }
    // The first button takes half the height; the others share the rest.
    const int gap = 12;
    // A lone button fills the whole column. With no rows at all the loop below does not run, so
    // front() is not called on an empty vector.
    const int big = buttons_.size() > 1 ? buttons.height() / 2 - gap / 2 : buttons.height();
    const int others = static_cast<int>(buttons_.size()) - 1;
    const int small = others > 0 ? (buttons.height() - big - others * gap) / others : 0;
    int top = buttons.top();
    for (QPushButton* b : buttons_) {
        const int h = b == buttons_.front() ? big : small;
        b->setGeometry(buttons.left(), top, buttons.width(), h);
        top += h + gap;
    }
    const int side = static_cast<int>(std::min(emblem_area.width(), emblem_area.height()) * 0.7);
    emblem_ = QRect(0, 0, side, side);
    emblem_.moveCenter(emblem_area.center());
}

void HomeView::paintEvent(QPaintEvent*) {
    // The emblem: a gauge arc with a needle, in the theme's colours.
    QPainter p(this);
    p.fillRect(rect(), to_qcolor(ColorScheme::get_background()));
    p.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the arc's path, so the inset of 8% must exceed half the line width of 7%,
    // or the stroke would be cut at the square's edge.
    const QRectF r = QRectF(emblem_).adjusted(emblem_.width() * 0.08, emblem_.width() * 0.08,
                                              -emblem_.width() * 0.08, -emblem_.width() * 0.08);
    const double line = emblem_.width() * 0.07;
    p.setPen(
        QPen(to_qcolor(ColorScheme::get_medium_background()), line, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This runs
    // from lower right over the top to lower left, leaving a quarter open at the bottom.
    p.drawArc(r, -45 * 16, 270 * 16);
    p.setPen(QPen(to_qcolor(ColorScheme::get_primary()), line, Qt::SolidLine, Qt::FlatCap));
    // A negative span runs clockwise: from 225 degrees at lower left to 35 degrees, about 70% of
    // the scale.
    p.drawArc(r, 225 * 16, -190 * 16);
    p.setPen(QPen(to_qcolor(ColorScheme::get_light_primary_text()), line * 0.45, Qt::SolidLine,
                  Qt::RoundCap));
    const QPointF c = r.center();
    // Y grows downwards, so the minus sign points the needle up, at about 29 degrees and so close
    // to the end of the coloured arc.
    p.drawLine(c, c + QPointF(r.width() * 0.32, -r.height() * 0.18));
    p.setBrush(to_qcolor(ColorScheme::get_light_primary_text()));
    p.drawEllipse(c, line * 0.6, line * 0.6);
    p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
    p.setFont(text_font(std::max(12, emblem_.width() / 9), true));
    p.drawText(QRectF(r.left(), c.y() + r.height() * 0.18, r.width(), r.height() * 0.3),
               Qt::AlignCenter, QStringLiteral("DRAVIK"));
}

MainMenu::MainMenu(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main menu"));
    fill_background(*this, to_qcolor(ColorScheme::get_medium_background()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    auto add_item = [this, layout](char32_t icon, const char* caption, const std::string& value,
                                   bool enabled) {
        auto* b = new QPushButton(
            icon_text(icon) + QStringLiteral("   ") + QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromStdString(value));
        b->setEnabled(enabled);
        QFont font = text_font(18);
        font.setFamilies({font.family(), icon_font(18).family()});
        b->setFont(font);
        set_role(*b, roles::MENU_ROW);
        // The value is captured by copy because add_item() only borrows it; for Exit it is a
        // temporary string that is gone after the call.
        connect(b, &QPushButton::clicked, this, [this, value] {
            if (on_main_menu_item) on_main_menu_item(value);
        });
        layout->addWidget(b);
    };
    for (const ScreenRow* row : menu_screens())
        add_item(row->icon, row->title, row->name, row->built);
    layout->addStretch(1);  // Exit sits at the bottom
    // Exit is no table row, yet it reports through the same callback, with the value "exit".
    add_item(icons::SIGN_OUT, "Exit", "exit", true);
    // Which build this is, for a racer asking for help.
    auto* about =
        plain_label(QStringLiteral("Dravik ") + QString::fromStdString(version_text()), this);
    about->setObjectName(QStringLiteral("about"));
    about->setFont(text_font(12));
    about->setAlignment(Qt::AlignCenter);
    about->setWordWrap(true);
    QPalette palette = about->palette();
    palette.setColor(QPalette::WindowText, to_qcolor(ColorScheme::get_secondary_text()));
    about->setPalette(palette);
    layout->addWidget(about);
}

// Searching for push buttons by type keeps the "about" label out of the result.
QPushButton* MainMenu::item(const std::string& value) const {
    return findChild<QPushButton*>(QString::fromStdString(value));
}

}  // namespace dravik::ui
