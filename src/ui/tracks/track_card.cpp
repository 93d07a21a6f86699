/*
 * Paints a track as a card: the title on top, and below it the outline, the flag and the length.
 * track_outline() projects the map points and draws them into a transparent pixmap, which the
 * caller keeps and passes to paint_track_card(), so the projection need not be repeated on each
 * paint. TrackInfoView shows a single card this way, dropping its pixmap when the track or the
 * size changes and building it again at the next paint.
 */
#include "ui/tracks/track_card.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include "core/file_util.h"
#include "dash/track_projection.h"
#include "library/track_browser_rules.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

constexpr int kPad = 8;
// Twice the shipped flags' 16 by 11 pixels, drawn without smoothing so they stay sharp.
constexpr int kFlagWidth = 32, kFlagHeight = 22;
// What the card keeps beside the outline: gaps, the flag and the length text.
constexpr int kInfoWidth = 2 * kPad + kFlagWidth + kPad + 120;

// Keeps each flag by its full path for the life of the program. A missing file is stored as a null
// pixmap, so the disk is not searched again on later paints; a flag added while running is
// therefore not noticed.
QPixmap load_flag(const std::string& file) {
    static QHash<QString, QPixmap> cache;
    const QString path = QString::fromStdString(join_path(ui_resource_dir(), file));
    auto it = cache.find(path);
    if (it != cache.end()) return *it;
    QPixmap flag;
    if (QFileInfo(path).isFile()) flag.load(path);
    cache.insert(path, flag);
    return flag;
}

}  // namespace

QString track_card_title(const TrackMap& track) {
    QString title = QString::fromStdString(track.name);
    if (!track.configuration.empty())
        title += QStringLiteral(" (") + QString::fromStdString(track.configuration) + ')';
    return title;
}

QString track_card_length(const TrackMap& track) {
    const double miles = track.length.value();
    // A length of zero is treated as unknown and gives an empty text.
    if (miles == 0) return {};
    // Four significant digits, not four decimals: 12.3456 becomes "12.35 mi.".
    return QString::number(miles, 'g', 4) + QStringLiteral(" mi.");
}

// Falls back to the flag file chosen for no country. The result is still null if that one cannot
// be loaded either, so callers have to test it.
QPixmap track_flag(const TrackMap& track) {
    QPixmap flag = load_flag(flag_file(track.country_code));
    return flag.isNull() ? load_flag(flag_file(std::nullopt)) : flag;
}

// Returns a transparent pixmap of the asked size when there is nothing to draw, such as fewer than
// two points. The line is not closed from the last point back to the first.
QPixmap track_outline(const TrackMap& track, QSize size, const QColor& color) {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    const auto points = project_points(track.map_points);
    if (points.size() < 2 || size.isEmpty()) return picture;
    ProjectedBounds bounds;
    bounds.widen(points);
    // The margin keeps the thick line from being cut at the edges: 5 pixels at a height of 100,
    // and never below 2.
    const int pad = std::max(2, size.height() / 20);
    const TrackFit fit = TrackFit::fit(bounds, size.width() - 2 * pad, size.height() - 2 * pad);
    if (fit.scale <= 0) return picture;
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double x = 0, y = 0;
        // The fit was made for the size without margins, so the margin is added back to each
        // point.
        fit.to_screen(points[i], x, y);
        if (i == 0)
            path.moveTo(x + pad, y + pad);
        else
            path.lineTo(x + pad, y + pad);
    }
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The width grows with the picture: 2.5 at a height of 100, while at 40 the computed 1.0 is
    // raised to 1.5.
    p.setPen(QPen(color, std::max(1.5, size.height() / 40.0), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.drawPath(path);
    return picture;
}

// Gives the largest 3:2 outline that leaves room for the title and the info column. With a 25
// pixel title, a 600 by 100 card has tall = 47 and wide = 408 * 2 / 3 = 272, so the result is 70
// by 47. Very small cards still get 15 by 10, which keeps the pixmap from being null.
QSize track_outline_size(QSize card) {
    const int title = QFontMetrics(text_font(18)).height();
    // The 28 covers the two pads, the 4 pixel gap under the title and 8 pixels to spare.
    const int tall = card.height() - title - 28;
    const int wide = (card.width() - 2 * kPad - kInfoWidth) * 2 / 3;
    const int side = std::max(10, std::min(tall, wide));
    return {side * 3 / 2, side};
}

// The outline should be made with track_outline_size() for this card, as it is drawn unscaled. A
// null track leaves an empty card with background and divider. The painter's state is restored on
// both ways out, so cards can be painted one after another.
void paint_track_card(QPainter& p, const QRect& rect, const TrackMap* track, const QPixmap& outline,
                      bool selected) {
    p.save();
    p.fillRect(rect, to_qcolor(selected ? ColorScheme::get_light_primary()
                                        : ColorScheme::get_medium_background()));
    p.setPen(to_qcolor(ColorScheme::get_divider()));
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (!track) {
        p.restore();
        return;
    }
    const QRect inner = rect.adjusted(kPad, kPad, -kPad, -kPad);
    const QColor text = to_qcolor(selected ? ColorScheme::get_dark_primary_text()
                                           : ColorScheme::get_light_primary_text());
    QFont title_font = text_font(18);
    title_font.setBold(true);
    p.setFont(title_font);
    p.setPen(text);
    const int title_height = QFontMetrics(title_font).height();
    const QRect title_rect(inner.left(), inner.top(), inner.width(), title_height);
    p.drawText(title_rect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title_font)
                   .elidedText(track_card_title(*track), Qt::ElideRight, title_rect.width()));
    const QRect below(inner.left(), title_rect.bottom() + 4, inner.width(),
                      inner.bottom() - title_rect.bottom() - 4);
    if (!outline.isNull())
        p.drawPixmap(below.left(), below.top() + (below.height() - outline.height()) / 2, outline);
    const QPixmap flag = track_flag(*track);
    // A null outline has width 0, so the flag and the length then move to the left.
    const int info_left = below.left() + outline.width() + 2 * kPad;
    if (!flag.isNull())
        p.drawPixmap(QRect(info_left, below.top() + 4, kFlagWidth, kFlagHeight), flag);
    p.setFont(text_font(16));
    p.drawText(QRect(info_left + kFlagWidth + kPad, below.top(), 200, kFlagHeight + 8),
               Qt::AlignLeft | Qt::AlignVCenter, track_card_length(*track));
    p.restore();
}

TrackInfoView::TrackInfoView(QWidget* parent) : QWidget(parent) { setMinimumHeight(100); }

void TrackInfoView::set_track(TrackManager::TrackPtr track) {
    track_ = std::move(track);
    // Clearing the pixmap marks it as outdated; paintEvent() makes the new one, so several changes
    // before a paint cost one projection.
    outline_ = QPixmap();
    update();
}

// The outline is made for one widget size, so a resize makes it useless.
void TrackInfoView::resizeEvent(QResizeEvent*) { outline_ = QPixmap(); }

void TrackInfoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A track without enough points yields a transparent pixmap that is not null, so it too is
    // made only once.
    if (track_ && outline_.isNull())
        outline_ = track_outline(*track_, track_outline_size(size()),
                                 to_qcolor(ColorScheme::get_primary()));
    paint_track_card(p, rect(), track_.get(), outline_, false);
}

}  // namespace dravik::ui
