/*
 * Lists each source's channels with a text for the value at one sample index, one pane per source.
 * When the base gauge's series change, the rows are dropped at once, because they point into those
 * series, and one delayed rebuild makes them anew from channel_values(). Meanwhile the texts wait
 * in kept_texts_ and the positions in last_index_, so the new rows resume where the old ones
 * stopped. New samples and index moves need no rebuild: they rewrite the texts through
 * show_index(), and painting draws those stored texts.
 */
#include "ui/gauges/raw_channels_gauge.h"

#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/foundation/theme.h"

namespace dravik::ui {

RawChannelsGauge::RawChannelsGauge(QWidget* parent) : BaseGauge(parent) {}

RawChannelsGauge::~RawChannelsGauge() { destroy_gauge(); }

void RawChannelsGauge::destroy_gauge() {
    ui_clock().cancel(rebuild_timer_);
    rebuild_timer_ = 0;
}

void RawChannelsGauge::add_results(const std::vector<std::string>& channels,
                                   const Results& results) {
    // Whatever the source has is listed; a channel it lacks is simply not a row.
    std::vector<std::string> present;
    for (const auto& channel : channels)
        if (results.count(channel)) present.push_back(channel);
    BaseGauge::add_results(present, results);
    forget_rows();  // the rows point into the base's series, which just changed
    schedule_rebuild();
}

void RawChannelsGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    forget_rows();
    schedule_rebuild();
}

void RawChannelsGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    std::erase_if(last_index_, [&](const auto& entry) { return entry.first == source; });
    // forget_rows() copies every shown text into kept_texts_, the cleared source's too, so the
    // erase has to come after it. The other way round, the old texts would reappear if that source
    // came back before the rebuild.
    forget_rows();
    std::erase_if(kept_texts_, [&](const KeptText& k) { return k.source == source; });
    schedule_rebuild();
}

void RawChannelsGauge::forget_rows() {
    // Each source and channel pair keeps one text, the newest. A second change before the rebuild
    // finds lists_ empty and adds nothing, so the texts saved by the first change last until
    // rebuild_lists() uses them.
    for (const auto& list : lists_)
        for (const auto& row : list.rows) {
            std::erase_if(kept_texts_, [&](const KeptText& k) {
                return k.source == list.source && k.channel == row.channel;
            });
            kept_texts_.push_back({list.source, row.channel, row.text});
        }
    lists_.clear();
}

void RawChannelsGauge::schedule_rebuild() {
    // A pending timer is left running, not restarted: changes at 0, 40 and 90 ms lead to one
    // rebuild at about 100 ms.
    if (rebuild_timer_ != 0) return;
    QPointer<RawChannelsGauge> guard(this);
    rebuild_timer_ = ui_clock().schedule_once(REBUILD_DELAY_MS, [guard] {
        if (!guard) return;
        guard->rebuild_timer_ = 0;
        guard->rebuild_lists();
    });
}

void RawChannelsGauge::rebuild_lists() {
    lists_.clear();
    for (const Entry& e : channel_values()) {
        auto list = std::find_if(lists_.begin(), lists_.end(),
                                 [&](const List& l) { return l.source == e.source; });
        if (list == lists_.end()) {
            lists_.push_back({e.source, {}, {}, {}});
            list = std::prev(lists_.end());
        }
        Row row;
        row.channel = e.channel;
        row.data = &e.data;
        row.formatter =
            get_value_formatter(e.channel, select_overrides(e.data, "Channel").precision);
        row.text = QString::fromStdString(row.formatter(std::nullopt));
        for (const auto& kept : kept_texts_)
            if (kept.source == e.source && kept.channel == e.channel) row.text = kept.text;
        list->rows.push_back(std::move(row));
    }
    for (auto& list : lists_) {
        // Sorting comes before the title, which takes its name from the first row's series. Lap 3
        // with a series named Test gives "3:Test".
        std::sort(list.rows.begin(), list.rows.end(),
                  [](const Row& a, const Row& b) { return a.channel < b.channel; });
        if (lists_.size() > 1 && !list.rows.empty())
            list.title = QStringLiteral("%1:%2")
                             .arg(list.source.lap)
                             .arg(QString::fromStdString(list.rows.front().data->name));
        // The remembered index is shown once the kept texts are in place, so a row without a value
        // at that index still has its old text.
        for (const auto& [source, index] : last_index_)
            if (source == list.source) show_index(list, index);
    }
    kept_texts_.clear();
    update();
}

void RawChannelsGauge::show_index(List& list, std::size_t index) {
    list.index = index;
    for (Row& row : list.rows) {
        if (!row.data || index >= row.data->count())
            continue;  // a shorter series keeps its last text
        const std::optional<double> value = row.data->value_at(index);
        if (!value || !std::isfinite(*value)) continue;  // nothing to show: keep the last text
        try {
            row.text = QString::fromStdString(row.formatter(value));
        } catch (const std::exception&) {
            // a value the format cannot show keeps the last text
        }
    }
}

void RawChannelsGauge::update_data(const SourceRef& source, std::size_t appended, std::size_t) {
    if (appended == 0) return;
    for (auto& list : lists_) {
        if (!(list.source == source) || list.rows.empty() || !list.rows.front().data) continue;
        // The first row's length stands for the whole list: 250 samples show index 249, and a
        // shorter series in the list keeps its text.
        const std::size_t n = list.rows.front().data->count();
        if (n > 0) show_index(list, n - 1);
    }
    update();
}

void RawChannelsGauge::update_data_index(const SourceRef& source, std::size_t index) {
    // Replacing the old entry keeps one index per source. It is stored even while lists_ is empty,
    // so a move made before a pending rebuild is shown by that rebuild.
    std::erase_if(last_index_, [&](const auto& entry) { return entry.first == source; });
    last_index_.emplace_back(source, index);
    for (auto& list : lists_)
        if (list.source == source) show_index(list, index);
    update();
}

QString RawChannelsGauge::text_of(const SourceRef& source, const std::string& channel) const {
    for (const auto& list : lists_) {
        if (!(list.source == source)) continue;
        for (const auto& row : list.rows)
            if (row.channel == channel) return row.text;
    }
    return {};
}

// A fourteenth of the height, held within 16 to 24 pixels: 280 gives 20, while 140 gives 10 and so
// 16.
int RawChannelsGauge::row_height() const { return std::clamp(height() / 14, 16, 24); }

void RawChannelsGauge::wheelEvent(QWheelEvent* event) {
    std::size_t longest = 0;
    // One scroll offset serves all panes, so the longest list sets the limit. With 40 rows
    // first_row_ stops at 39, which leaves the last row in view at the top.
    for (const auto& list : lists_) longest = std::max(longest, list.rows.size());
    const int step = event->angleDelta().y() > 0 ? -3 : 3;
    first_row_ = std::clamp(first_row_ + step, 0, std::max(0, static_cast<int>(longest) - 1));
    update();
    event->accept();
}

void RawChannelsGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint_no_data(p)) return;
    if (lists_.empty()) return;
    const int row_h = row_height();
    const int font_px = std::max(10, row_h * 11 / 16);
    const double pane_w = static_cast<double>(width()) / static_cast<double>(lists_.size());
    ColorSequence fallback;
    ColorSequence& colors = context_.color_sequence ? *context_.color_sequence : fallback;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        const List& list = lists_[i];
        const QRectF pane(pane_w * static_cast<double>(i) + 4, 2, pane_w - 8, height() - 4);
        double y = pane.top();
        p.setFont(text_font(font_px));
        if (!list.title.isEmpty()) {
            p.setPen(to_qcolor(colors.get_color(list.source.to_string())));
            p.drawText(QRectF(pane.left(), y, pane.width(), row_h),
                       Qt::AlignLeft | Qt::AlignVCenter, list.title);
            y += row_h;
        }
        p.save();
        // The clip starts below the title and cuts the last row at the pane's edge, as the loop
        // also draws a row that only partly fits.
        p.setClipRect(QRectF(pane.left(), y, pane.width(), pane.bottom() - y));
        for (std::size_t r = static_cast<std::size_t>(first_row_);
             r < list.rows.size() && y < pane.bottom(); ++r) {
            const Row& row = list.rows[r];
            const QRectF line(pane.left(), y, pane.width(), row_h);
            if (r % 2 == 1) p.fillRect(line, to_qcolor(Rgba{1, 1, 1, 0.04}));
            p.setFont(text_font(font_px));
            p.setPen(to_qcolor(ColorScheme::get_secondary_text()).lighter(150));
            const QString name = QString::fromStdString(row.channel);
            p.drawText(line.adjusted(4, 0, -pane.width() * 0.45, 0),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(name, Qt::ElideRight,
                                                  static_cast<int>(pane.width() * 0.55) - 6));
            p.setFont(mono_font(font_px));
            p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
            p.drawText(line.adjusted(pane.width() * 0.55, 0, -4, 0),
                       Qt::AlignRight | Qt::AlignVCenter, row.text);
            y += row_h;
        }
        p.restore();
    }
}

}  // namespace dravik::ui
