/*
 * Places gauges freely on a page, each in a frame that the user drags to move or pulls at a corner
 * to resize. A frame keeps its centre and size as fractions of the page: place turns them into
 * pixels, and to_fractions turns the pixels back when a drag ends, after which the page restacks
 * and schedules a save. The order of frames_ is the stacking order at rest, bottom first, and is
 * saved in the record. While one frame is dragged, gauge_editing_ on the page keeps the others
 * from starting.
 */
#include "ui/pages/freeform_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "core/logging.h"
#include "dash/frame_placement.h"
#include "dash/page_record.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
// Side of the corner squares that start a resize; the painted triangles use the same length, so
// they lie inside the area that reacts.
constexpr int kHandle = 20;
}

// ---- FreeFrame ----

FreeFrame::FreeFrame(FreeformView* page, GaugeHost* host)
    : QWidget(page), page_(page), host_(host) {
    host_->setParent(this);
    // Gauges on a free page may overlap, and the unlocked frame tints the area
    // behind its gauge: both must show through.
    host_->set_opaque_background(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(host_);
    host_->show();
    // Lets the cursor change on hover, before a button is pressed.
    setMouseTracking(true);
}

void FreeFrame::place() {
    const double w = page_->width(), h = page_->height();
    // The minimum affects only the shown size; the fractions stay as they are, so a gauge regains
    // its proportions when the page grows again.
    const double fw = std::max<double>(MIN_GAUGE_SIZE, size_x * w),
                 fh = std::max<double>(MIN_GAUGE_SIZE, size_y * h);
    // On a 1000x500 page, centre (0.25, 0.75) and size (0.4, 0.5) give 400x250 pixels at left 250
    // - 200 = 50 and top 0.25 * 500 - 125 = 0, if neither side is below MIN_GAUGE_SIZE.
    const double left = center_x * w - fw / 2;
    const double top = (1.0 - center_y) * h - fh / 2;  // records count y upwards
    setGeometry(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                static_cast<int>(std::lround(fw)), static_cast<int>(std::lround(fh)));
}

void FreeFrame::to_fractions() {
    // A page with no extent yet counts as 1 pixel, so nothing is divided by zero.
    const double w = std::max(1, page_->width()), h = std::max(1, page_->height());
    size_x = width() / w;
    size_y = height() / h;
    // The clamps take the sizes just computed, so those must be set first.
    center_x = clamp_frame_center((x() + width() / 2.0) / w, size_x);
    center_y = clamp_frame_center(1.0 - (y() + height() / 2.0) / h, size_y);
}

void FreeFrame::set_locked(bool locked) {
    locked_ = locked;
    host_->set_locked(locked);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    update();
}

FreeFrame::Corner FreeFrame::corner_at(QPoint p) const {
    // In a frame 100 wide, x from 0 to 19 is left and from 80 on is right. In a frame under 40
    // wide the two overlap, and the order of the tests decides.
    const bool left = p.x() < kHandle, right = p.x() >= width() - kHandle;
    const bool top = p.y() < kHandle, bottom = p.y() >= height() - kHandle;
    // Tested in the order bottom right, top right, top left, bottom left.
    if (bottom && right) return Corner::br;
    if (top && right) return Corner::tr;
    if (top && left) return Corner::tl;
    if (bottom && left) return Corner::bl;
    return Corner::none;
}

void FreeFrame::mousePressEvent(QMouseEvent* event) {
    if (locked_) return QWidget::mousePressEvent(event);
    if (page_->gauge_editing_) return event->accept();  // another frame is being dragged
    page_->gauge_editing_ = true;
    press_global_ = event->globalPosition().toPoint();
    // Each move is computed from this geometry and the press point, not from the previous move, so
    // limits hit on the way do not carry over.
    start_geometry_ = geometry();
    dragging_ = corner_at(event->position().toPoint());
    moving_ = dragging_ == Corner::none;
    if (dragging_ != Corner::none) setCursor(Qt::SizeFDiagCursor);
    // In front only for the drag; restack at the release returns to the order of frames_.
    raise();
    update();
    event->accept();
}

void FreeFrame::mouseMoveEvent(QMouseEvent* event) {
    if (!moving_ && dragging_ == Corner::none) {
        if (!locked_)
            setCursor(corner_at(event->position().toPoint()) != Corner::none ? Qt::SizeFDiagCursor
                                                                             : Qt::OpenHandCursor);
        return QWidget::mouseMoveEvent(event);
    }
    const QPoint d = event->globalPosition().toPoint() - press_global_;
    QRect g = start_geometry_;
    // QRect::right() is left + width - 1, so a side pulled to its limit leaves the frame
    // MIN_GAUGE_SIZE + 1 pixels wide; the same goes for the height.
    if (moving_) {
        g.translate(d);
    } else {
        // The dragged corner follows the pointer; the opposite corner stays.
        if (dragging_ == Corner::tl || dragging_ == Corner::bl)
            g.setLeft(std::min(g.left() + d.x(), g.right() - MIN_GAUGE_SIZE));
        else
            g.setRight(std::max(g.right() + d.x(), g.left() + MIN_GAUGE_SIZE));
        if (dragging_ == Corner::tl || dragging_ == Corner::tr)
            g.setTop(std::min(g.top() + d.y(), g.bottom() - MIN_GAUGE_SIZE));
        else
            g.setBottom(std::max(g.bottom() + d.y(), g.top() + MIN_GAUGE_SIZE));
    }
    setGeometry(g);
    event->accept();
}

void FreeFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (!moving_ && dragging_ == Corner::none) return QWidget::mouseReleaseEvent(event);
    moving_ = false;
    dragging_ = Corner::none;
    page_->gauge_editing_ = false;
    setCursor(Qt::ArrowCursor);
    // Calling place after to_fractions shows a centre that the clamp has moved, so the frame on
    // screen agrees with what is saved.
    to_fractions();
    place();
    page_->restack();
    page_->schedule_save_config();
    update();
    event->accept();
}

void FreeFrame::paintEvent(QPaintEvent*) {
    // A locked frame paints nothing, which leaves whatever lies behind the gauge visible.
    if (locked_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(),
               QColor::fromRgbF(0.075f, 0.075f, 0.075f, page_->gauge_editing_ ? 1.0f : 0.7f));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    const int w = width(), h = height();
    // A right-angled triangle at each corner, its right angle in the corner.
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(kHandle, 0), QPoint(0, kHandle)}));
    p.drawPolygon(QPolygon({QPoint(w, 0), QPoint(w - kHandle, 0), QPoint(w, kHandle)}));
    p.drawPolygon(QPolygon({QPoint(0, h), QPoint(kHandle, h), QPoint(0, h - kHandle)}));
    p.drawPolygon(QPolygon({QPoint(w, h), QPoint(w - kHandle, h), QPoint(w, h - kHandle)}));
}

void FreeFrame::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// ---- FreeformView ----

void FreeformView::restore(const nlohmann::json& record) {
    std::vector<std::string> problems;
    nlohmann::json typed = record;
    if (!typed.contains("dash_type")) typed["dash_type"] = FREEFORM_TYPE;
    const auto page = read_page_record(typed, problems);
    for (const auto& p : problems) log::warning("FreeformView: {}: {}", page_key_, p);
    PageRecord fallback;
    fallback.dash_type = FREEFORM_TYPE;
    const PageRecord r = page.value_or(fallback);
    dash_name_ = r.dash_name;
    if (!note_) {
        note_ = new QWidget(this);
        auto* layout = new QHBoxLayout(note_);
        auto* press = plain_label(QStringLiteral("Press "), note_);
        auto* icon = new IconButton(icons::PLUS_CIRCLE, ColorScheme::get_secondary_text(), note_);
        icon->setFixedSize(34, 34);
        connect(icon, &QAbstractButton::clicked, this, [this] { add_new_gauge(); });
        auto* rest = plain_label(QStringLiteral(" to add a new gauge"), note_);
        for (auto* l : {press, rest}) {
            l->setWordWrap(false);
            l->setFont(text_font(24));
            set_role(*l, roles::SECONDARY_TEXT);
        }
        layout->addWidget(press);
        layout->addWidget(icon);
        layout->addWidget(rest);
        note_->adjustSize();
    }
    for (const auto& f : r.frames)
        add_frame(f.config, f.center_x, f.center_y, f.size_hint_x, f.size_hint_y);
    restack();
    empty_gauges_ = frames_.empty();
    note_->setVisible(empty_gauges_);
    locked_ = !r.locked;
    set_locked(r.locked);
}

FreeFrame* FreeformView::add_frame(const nlohmann::json& config, double cx, double cy, double sx,
                                   double sy) {
    GaugeHost* host = create_host(config, this);
    host->on_update_z_index = [this](GaugeHost* h, const std::string& mode) {
        update_z_index(h, mode);
    };
    auto* frame = new FreeFrame(this, host);
    frame->center_x = cx;
    frame->center_y = cy;
    frame->size_x = sx;
    frame->size_y = sy;
    frame->set_locked(locked_);
    frames_.push_back(frame);
    // place reads the fractions, so they must be set by now. The show below is explicit because Qt
    // does not show a child added to a visible parent.
    frame->place();
    frame->show();
    return frame;
}

nlohmann::json FreeformView::get_page_config() const {
    PageRecord r;
    r.dash_type = FREEFORM_TYPE;
    r.dash_name = dash_name_;
    r.locked = locked_;
    // The fractions are the truth at rest; a drag updates them on release.
    for (auto* f : frames_)
        r.frames.push_back(
            {f->center_x, f->center_y, f->size_x, f->size_y, f->host()->gauge_record()});
    empty_gauges_ = frames_.empty();
    return r.to_json();
}

void FreeformView::add_new_gauge() {
    if (refuse_if_locked()) return;
    std::vector<FrameSpot> taken;
    for (const FreeFrame* f : frames_)
        taken.push_back({f->center_x, f->center_y, f->size_x, f->size_y});
    const FrameSpot spot = free_frame_spot(taken);
    FreeFrame* frame =
        add_frame(nlohmann::json::object(), spot.center_x, spot.center_y, spot.size_x, spot.size_y);
    restack();
    empty_gauges_ = false;
    if (note_) note_->hide();
    schedule_save_config();
    // The host sits in a frame of this page, so the guard is empty once either is destroyed; that
    // is why it is tested before on_edit_gauge.
    QPointer<GaugeHost> guard(frame->host());
    ui_clock().post([this, guard] {
        if (guard && on_edit_gauge) on_edit_gauge(guard.data());
    });
}

void FreeformView::set_locked(bool locked) {
    for (auto* f : frames_) f->set_locked(locked);
    ConfigurablePage::set_locked(locked);
}

void FreeformView::update_z_index(GaugeHost* host, const std::string& mode) {
    auto it = std::find_if(frames_.begin(), frames_.end(),
                           [host](FreeFrame* f) { return f->host() == host; });
    if (it == frames_.end()) return;
    const auto index = static_cast<std::size_t>(it - frames_.begin());
    const std::size_t top = frames_.size() - 1;
    // The position after the move. With frames A B C D, "RAISE TO TOP" on B gives 3: erasing
    // leaves A C D, and inserting at 3 puts B last, on top. "RAISE" gives 2, hence A C B D. An
    // unknown mode, or a frame already at that end, leaves the index unchanged, and nothing is
    // restacked or saved.
    std::size_t to = index;
    if (mode == "RAISE")
        to = index == top ? index : index + 1;
    else if (mode == "LOWER")
        to = index == 0 ? index : index - 1;
    else if (mode == "RAISE TO TOP")
        to = top;
    else if (mode == "LOWER TO BOTTOM")
        to = 0;
    if (to == index) return;
    FreeFrame* frame = *it;
    frames_.erase(it);
    frames_.insert(frames_.begin() + static_cast<long>(to), frame);
    restack();
    schedule_save_config();
}

void FreeformView::restack() {
    for (auto* f : frames_) f->raise();  // bottom first, so the last is on top
    if (note_) note_->lower();
}

void FreeformView::take_out_host(GaugeHost* host) {
    auto it = std::find_if(frames_.begin(), frames_.end(),
                           [host](FreeFrame* f) { return f->host() == host; });
    if (it == frames_.end()) return;
    FreeFrame* frame = *it;
    frames_.erase(it);
    // A frame deletes its children with it, so the host moves to the page first; remove_host then
    // deletes it on its own.
    host->setParent(this);
    frame->hide();
    frame->deleteLater();
    if (frames_.empty() && note_) note_->show();
}

void FreeformView::resizeEvent(QResizeEvent* event) {
    ConfigurablePage::resizeEvent(event);
    // The geometry is derived anew from the fractions, not scaled from the previous one, so
    // repeated resizing adds up no rounding errors.
    place_all();
}

void FreeformView::place_all() {
    for (auto* f : frames_) f->place();
    if (note_) note_->move((width() - note_->width()) / 2, (height() - note_->height()) / 2);
}

}  // namespace dravik::ui
