/*
 * Loads the logo picture on first use and paints it above a caption on a square button whose fill
 * changes while it is pressed.
 */
#include "ui/vantor/icon_login_button.h"

#include <QPainter>

#include "core/file_util.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

QPixmap vantor_logo() {
    // Loaded once, at the first call, which must come after the application object exists because
    // QPixmap needs it. The returned copies share the pixels.
    static const QPixmap logo(QString::fromStdString(
        join_path(ui_resource_dir(), "resource/vantor/vantor_logo_400px.png")));
    return logo;
}

IconLoginButton::IconLoginButton(QWidget* parent) : QAbstractButton(parent), logo_(vantor_logo()) {
    setText(QStringLiteral("LOGIN"));
    setFixedSize(SIZE, SIZE);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void IconLoginButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(to_qcolor(isDown() ? ColorScheme::get_dark_primary()
                                  : ColorScheme::get_medium_background()));
    p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
    const QRect caption(0, height() - 40, width(), 32);
    if (!logo_.isNull()) {
        // At 150 pixels the logo is 94 square, starts at x 28 and ends at y 104, clear of the
        // caption that begins at 110.
        const int side = height() - 56;
        p.drawPixmap(QRect((width() - side) / 2, 10, side, side), logo_);
    }
    p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
    p.setFont(text_font(18, false));
    p.drawText(caption, Qt::AlignCenter, text());
}

}  // namespace dravik::ui
