/*
 * Lays out gauges as rows in a scrolling column and turns the user's clicks and drags into changes
 * of the page record. The view holds the order of the rows; a GaugeRow arranges its hosts and
 * reports clicks and finished drags through callbacks that make_row connects. Hosts are created
 * and removed by the base class, which calls take_out_host to free them from their row. Heights
 * are kept in reference pixels and multiplied by the page's scale for display alone, so resizing
 * the window does not alter the record.
 */
#include "ui/pages/flow_gauge_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "dash/page_record.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
// Used both as the row's bottom margin and as the hit area for a resize drag; the margin keeps
// child widgets off the strip, so its mouse events reach the row itself.
constexpr int kResizeStrip = 10;
constexpr int kStripWidth = 28;
constexpr int kColumnTop = 20, kColumnBottom = 50;  // the column's margins on the reference page
}  // namespace

// ---- GaugeRow ----

GaugeRow::GaugeRow(int height, QWidget* parent) : QWidget(parent) {
    set_row_height(height);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, kResizeStrip);
    outer->setSpacing(4);
    strip_ = new QWidget(this);
    strip_->setFixedWidth(kStripWidth);
    set_role(*strip_, roles::GAUGE_STRIP);
    auto* strip_layout = new QVBoxLayout(strip_);
    strip_layout->setContentsMargins(2, 6, 2, 6);
    strip_layout->setSpacing(10);
    const Rgba white = ColorScheme::get_light_primary_text();
    auto add_strip_button = [&](char32_t glyph, const char* name,
                                std::function<void()> GaugeRow::*handler) {
        auto* b = new IconButton(glyph, white, strip_);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(24, 24);
        connect(b, &QAbstractButton::clicked, this, [this, handler] {
            // Looked up through the member pointer at the click, not now: make_row assigns the
            // callbacks after the constructor has run.
            if (this->*handler) (this->*handler)();
        });
        strip_layout->addWidget(b);
    };
    add_strip_button(icons::PLUS_CIRCLE, "add gauge", &GaugeRow::on_add_gauge);
    add_strip_button(icons::INSERT_ROW, "insert row", &GaugeRow::on_insert_row);
    add_strip_button(icons::TIMES, "delete row", &GaugeRow::on_delete_row);
    strip_layout->addStretch(1);
    outer->addWidget(strip_, 0, Qt::AlignTop);
    cells_ = new QWidget(this);
    auto* cells_layout = new QHBoxLayout(cells_);
    cells_layout->setContentsMargins(0, 0, 0, 0);
    cells_layout->setSpacing(5);
    outer->addWidget(cells_, 1);

    // "Press (+) to add a new gauge" while the row is empty.
    note_ = new QWidget(cells_);
    auto* note_layout = new QHBoxLayout(note_);
    note_layout->addStretch(1);
    auto* press = plain_label(QStringLiteral("Press "), note_);
    auto* icon = new IconButton(icons::PLUS_CIRCLE, ColorScheme::get_secondary_text(), note_);
    icon->setObjectName(QStringLiteral("note add gauge"));
    icon->setFixedSize(34, 34);
    connect(icon, &QAbstractButton::clicked, this, [this] {
        if (on_add_gauge) on_add_gauge();
    });
    auto* rest = plain_label(QStringLiteral(" to add a new gauge"), note_);
    for (auto* l : {press, rest}) {
        l->setWordWrap(false);
        l->setFont(text_font(24));
        set_role(*l, roles::SECONDARY_TEXT);
    }
    note_layout->addWidget(press);
    note_layout->addWidget(icon);
    note_layout->addWidget(rest);
    note_layout->addStretch(1);
    cells_layout->addWidget(note_);
    setCursor(Qt::ArrowCursor);
    update_note();
}

void GaugeRow::add_host(GaugeHost* host) {
    host->setParent(cells_);
    static_cast<QHBoxLayout*>(cells_->layout())->addWidget(host, 1);
    // Changing a widget's parent hides it in Qt, so it is shown again explicitly.
    host->show();
    hosts_.push_back(host);
    update_note();
}

void GaugeRow::remove_host(GaugeHost* host) {
    // Only unlinks and hides the host; it stays a child of cells_ until the page's remove_host has
    // it deleted.
    cells_->layout()->removeWidget(host);
    host->hide();
    std::erase(hosts_, host);
    update_note();
}

void GaugeRow::update_note() { note_->setVisible(hosts_.empty()); }

void GaugeRow::set_row_height(int height) {
    stored_height_ = std::max(MIN_ROW_HEIGHT, height);
    apply_height();
}

void GaugeRow::set_scale(double scale) {
    scale_ = scale;
    apply_height();
}

void GaugeRow::apply_height() {
    setFixedHeight(static_cast<int>(std::lround(stored_height_ * scale_)));
}

void GaugeRow::set_locked(bool locked) {
    locked_ = locked;
    strip_->setVisible(!locked);
    note_->setEnabled(!locked);
}

void GaugeRow::mousePressEvent(QMouseEvent* event) {
    if (!locked_ && event->position().y() >= height() - kResizeStrip) {
        drag_start_y_ = static_cast<int>(event->globalPosition().y());
        drag_start_height_ = stored_height_;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void GaugeRow::mouseMoveEvent(QMouseEvent* event) {
    if (drag_start_y_ >= 0) {
        // The pointer moves in screen pixels, but the height is stored in reference pixels. At
        // scale 1.5 a row of 200 shows 300 high; dragging 30 pixels down adds 20, giving 220,
        // which shows as 330. Counting from the height at the press lets the row follow the
        // pointer back correctly after it was held at the minimum.
        const double moved = (event->globalPosition().y() - drag_start_y_) / scale_;
        set_row_height(drag_start_height_ + static_cast<int>(std::lround(moved)));
        event->accept();
        return;
    }
    setCursor(!locked_ && event->position().y() >= height() - kResizeStrip ? Qt::SizeVerCursor
                                                                           : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void GaugeRow::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_start_y_ >= 0) {
        drag_start_y_ = -1;
        // Reported only at the release, so a drag schedules one save instead of one for each move.
        if (on_resized) on_resized();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void GaugeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without tracking, Qt delivers moves only while a button is held, and the resize cursor would
    // not appear on hover.
    setMouseTracking(true);
}

// ---- FlowGaugeView ----

void FlowGaugeView::ensure_column() {
    if (scroll_) return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    column_ = new QWidget;
    fill_background(*column_, Qt::black);
    auto* col = new QVBoxLayout(column_);
    col->setContentsMargins(0, kColumnTop, 0, kColumnBottom);
    col->setSpacing(6);
    add_group_ = new QPushButton(
        icon_text(icons::PLUS_CIRCLE) + QStringLiteral("  Add gauge group"), column_);
    add_group_->setObjectName(QStringLiteral("Add gauge group"));
    add_group_->setFont(text_font(18));
    set_role(*add_group_, roles::ADD_BUTTON);
    connect(add_group_, &QPushButton::clicked, this, [this] { add_gauge_group(); });
    // Rows are inserted before the button and the stretch, so a row's index in rows_ is also its
    // index in this layout.
    col->addWidget(add_group_);
    col->addStretch(1);
    scroll_->setWidget(column_);
    layout->addWidget(scroll_);
}

void FlowGaugeView::resizeEvent(QResizeEvent* event) {
    ConfigurablePage::resizeEvent(event);
    apply_scale();
}

void FlowGaugeView::apply_scale() {
    if (!column_) return;
    // A page 932 high gives 932 / 466 = 2, so a row of 200 shows as 400 and the margins become 40
    // and 100. A page 100 high gives about 0.21 and is held at 0.5.
    scale_ = std::clamp(static_cast<double>(height()) / REFERENCE_PAGE_HEIGHT, 0.5, 4.0);
    auto scaled = [this](int px) { return static_cast<int>(std::lround(px * scale_)); };
    column_->layout()->setContentsMargins(0, scaled(kColumnTop), 0, scaled(kColumnBottom));
    for (GaugeRow* row : rows_) row->set_scale(scale_);
}

GaugeRow* FlowGaugeView::make_row(int index, int height) {
    ensure_column();
    auto* row = new GaugeRow(height > 0 ? height : NEW_ROW_HEIGHT, column_);
    // A row starts at scale 1, and apply_scale only reaches rows that exist when the page is
    // resized.
    row->set_scale(scale_);
    static_cast<QVBoxLayout*>(column_->layout())->insertWidget(index, row);
    rows_.insert(rows_.begin() + index, row);
    // Entries stay here after their row is deleted; add_new_gauge looks them up in rows_ before
    // use, so a stale pointer is not followed.
    created_order_.push_back(row);
    row->set_locked(locked_);
    row->on_add_gauge = [this, row] { add_gauge_to_row(row); };
    row->on_insert_row = [this, row] { insert_row_below(row); };
    row->on_delete_row = [this, row] { delete_row(row); };
    row->on_resized = [this] { schedule_save_config(); };
    row->show();
    schedule_save_config();
    return row;
}

void FlowGaugeView::restore(const nlohmann::json& record) {
    ensure_column();
    std::vector<std::string> problems;
    nlohmann::json typed = record;
    // An empty record, as init_view passes for a page with nothing stored, has no type; this
    // layout's own is filled in before reading.
    if (!typed.contains("dash_type")) typed["dash_type"] = FLOWGAUGE_TYPE;
    const auto page = read_page_record(typed, problems);
    for (const auto& p : problems) log::warning("FlowGaugeView: {}: {}", page_key_, p);
    // An unreadable record falls back to a default PageRecord. A page left without rows gets one
    // of the default height below, so there is a place to add a gauge.
    const PageRecord r = page.value_or(PageRecord{});
    dash_name_ = r.dash_name;
    for (const auto& row_record : r.rows) {
        GaugeRow* row = make_row(static_cast<int>(rows_.size()), row_record.height);
        for (const auto& gauge : row_record.gauges) row->add_host(create_host(gauge, row));
    }
    if (rows_.empty()) make_row(0, NEW_ROW_HEIGHT);
    locked_ = !r.locked;  // force the state through set_locked
    set_locked(r.locked);
}

nlohmann::json FlowGaugeView::get_page_config() const {
    PageRecord r;
    r.dash_type = FLOWGAUGE_TYPE;
    r.dash_name = dash_name_;
    r.locked = locked_;
    for (const auto* row : rows_) {
        FlowGaugeRow out;
        out.height = row->row_height();
        for (const auto* host : row->hosts()) out.gauges.push_back(host->gauge_record());
        r.rows.push_back(std::move(out));
    }
    return r.to_json();
}

void FlowGaugeView::add_host_with_editor(GaugeRow* row) {
    GaugeHost* host = create_host(nlohmann::json::object(), row);
    row->add_host(host);
    schedule_save_config();
    // The editor opens in a posted call, and the host may be gone by then. The host lives inside
    // the page, so an empty guard also covers a destroyed page, provided it is tested before
    // on_edit_gauge is touched.
    QPointer<GaugeHost> guard(host);
    ui_clock().post([this, guard] {
        if (guard && on_edit_gauge) on_edit_gauge(guard.data());
    });
}

GaugeRow* FlowGaugeView::add_gauge_group() {
    if (refuse_if_locked()) return nullptr;
    GaugeRow* row = make_row(static_cast<int>(rows_.size()), NEW_ROW_HEIGHT);
    add_host_with_editor(row);
    return row;
}

GaugeRow* FlowGaugeView::insert_row_below(GaugeRow* row) {
    if (refuse_if_locked()) return nullptr;
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    // Below the first of three rows the new one gets index 1; if the given row is not found, it
    // goes to the end.
    const int index = it == rows_.end() ? static_cast<int>(rows_.size())
                                        : static_cast<int>(it - rows_.begin()) + 1;
    GaugeRow* added = make_row(index, NEW_ROW_HEIGHT);
    add_host_with_editor(added);
    return added;
}

void FlowGaugeView::add_gauge_to_row(GaugeRow* row) {
    if (refuse_if_locked()) return;
    add_host_with_editor(row);
}

void FlowGaugeView::add_new_gauge() {
    if (refuse_if_locked()) return;
    // The most recently created row still on the page.
    for (auto it = created_order_.rbegin(); it != created_order_.rend(); ++it)
        if (std::find(rows_.begin(), rows_.end(), *it) != rows_.end()) {
            add_host_with_editor(*it);
            return;
        }
}

void FlowGaugeView::delete_row(GaugeRow* row, bool ask) {
    if (refuse_if_locked()) return;
    auto remove = [this, row] {
        // The answer to the popup comes later, when the row may already have been deleted.
        if (std::find(rows_.begin(), rows_.end(), row) == rows_.end()) return;
        // remove_host changes the row's own list through take_out_host, so the loop runs over a
        // copy. The row must still be in rows_ here, since take_out_host searches there, and the
        // hosts must leave the page's lists before the row is destroyed with its children.
        for (GaugeHost* host : std::vector<GaugeHost*>(row->hosts())) remove_host(host);
        std::erase(rows_, row);
        column_->layout()->removeWidget(row);
        row->hide();
        row->deleteLater();
        schedule_save_config();
    };
    if (!ask) {
        remove();
        return;
    }
    confirmPopup(this, QStringLiteral("Confirm"), QStringLiteral("Remove gauge group?"),
                 [remove](Popup*, bool yes) {
                     if (yes) remove();
                 });
}

void FlowGaugeView::take_out_host(GaugeHost* host) {
    for (auto* row : rows_)
        if (std::find(row->hosts().begin(), row->hosts().end(), host) != row->hosts().end())
            row->remove_host(host);
}

void FlowGaugeView::set_locked(bool locked) {
    if (add_group_) {
        add_group_->setVisible(!locked);
        add_group_->setEnabled(!locked);
    }
    for (auto* row : rows_) row->set_locked(locked);
    // The base stores the flag, passes it to the hosts and schedules the save.
    ConfigurablePage::set_locked(locked);
}

}  // namespace dravik::ui
