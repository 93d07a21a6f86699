/*
 * Paints the toolbar from ToolbarState and keeps no copy of its values: a change event requests a
 * repaint, and paintEvent() reads the state afresh. update_layout() chooses between one row and
 * two, and painting relies on that choice. The icon button and a press in the area around it both
 * end in on_main_menu.
 */
#include "ui/shell/toolbar_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/foundation/icon_button.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr int kMenuArea = 80;
constexpr int kIndicatorArea = 110;
constexpr int kLabelWidth = 250;
}  // namespace

ToolbarView::ToolbarView(ToolbarState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("toolbar"));
    menu_ = new IconButton(icons::BARS, ColorScheme::get_light_primary_text(), this);
    menu_->setObjectName(QStringLiteral("menu"));
    connect(menu_, &QAbstractButton::clicked, this, [this] {
        if (on_main_menu) on_main_menu();
    });
    // update() only schedules a paint, so several changes in a row can share one.
    changed_ = state_.on_changed.subscribe_scoped([this] { update(); });
    update_layout();
}

// A bar 600 wide in a window 800 high gets two rows, 80 in all; in a window 500 high it keeps one.
// Setting the height can cause another resize and a second pass, which settles because the choice
// does not depend on the bar's own height.
void ToolbarView::update_layout() {
    // Narrow: a tall, thin window puts the track text on a second row.
    const QWidget* win = window();
    narrow_ = width() < NARROW_WIDTH_THRESHOLD && win && win->height() > win->width();
    setFixedHeight(narrow_ ? 2 * TOOLBAR_HEIGHT : TOOLBAR_HEIGHT);
    menu_->setGeometry(0, 0, TOOLBAR_HEIGHT, TOOLBAR_HEIGHT);
}

void ToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_layout();
}

// The icon button takes its own presses, so one press does not toggle the drawer twice. This
// handles the rest of the area, such as x from 40 to 79 beside the button.
void ToolbarView::mousePressEvent(QMouseEvent* event) {
    // The whole menu area reacts, not just the icon.
    if (event->position().x() < kMenuArea && event->position().y() < TOOLBAR_HEIGHT && on_main_menu)
        on_main_menu();
    QWidget::mousePressEvent(event);
}

// At a width of 1024 in one row the indicators start at 914, the label covers 656 to 905 and the
// track text gets the 568 pixels from 80.
void ToolbarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), to_qcolor(ColorScheme::get_dark_background()));
    const int row = TOOLBAR_HEIGHT;
    const int indicators_left = width() - kIndicatorArea;

    // The label: status or activity over its progress bar.
    QRect label;
    QRect track;
    if (narrow_) {
        label = QRect(kMenuArea, 0, indicators_left - kMenuArea, row);
        track = QRect(8, row, width() - 16, row);
    } else {
        label = QRect(indicators_left - kLabelWidth - 8, 0, kLabelWidth, row);
        track = QRect(kMenuArea, 0, label.left() - kMenuArea - 8, row);
    }
    const QRect bar = label.adjusted(0, 6, 0, -6);
    p.fillRect(bar, to_qcolor(ColorScheme::get_medium_background()));
    // The filled part goes over the bar and under the text: a fraction of 0.4 fills 100 of 250
    // pixels.
    p.fillRect(QRect(bar.left(), bar.top(),
                     static_cast<int>(bar.width() * state_.progress_fraction()), bar.height()),
               to_qcolor(ColorScheme::get_medium_accent()));
    p.setPen(to_qcolor(state_.label_alert() ? ColorScheme::get_alert()
                                            : ColorScheme::get_light_primary_text()));
    p.setFont(text_font(14));
    const QString text = QString::fromStdString(state_.label_text());
    p.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(text, Qt::ElideRight, bar.width() - 12));
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()).lighter(160));
    const QString track_text = QString::fromStdString(state_.track_text());
    p.drawText(
        track.adjusted(6, 0, -6, 0), Qt::AlignVCenter | (narrow_ ? Qt::AlignLeft : Qt::AlignRight),
        p.fontMetrics().elidedText(track_text, Qt::ElideRight, std::max(0, track.width() - 12)));

    // The four indicators: logging, GPS, telemetry, data received.
    const struct {
        char32_t glyph;
        Rgba color;
    } lights[] = {{icons::DOT_CIRCLE, logging_color(state_.logging_status())},
                  {icons::CROSSHAIRS, gps_color(state_.gps_status())},
                  {icons::CLOUD_UPLOAD, telemetry_color(state_.tele_status())},
                  {icons::DOWNLOAD, data_rx_color(state_.data_rx_status())}};
    p.setFont(icon_font(18));
    // 110 / 4 gives 27 per indicator, leaving two pixels free at the right edge.
    const int step = kIndicatorArea / 4;
    for (int i = 0; i < 4; ++i) {
        p.setPen(to_qcolor(lights[i].color));
        p.drawText(QRect(indicators_left + i * step, 0, step, row), Qt::AlignCenter,
                   icon_text(lights[i].glyph));
    }
}

}  // namespace dravik::ui
