/*
 * Counts each source's values of one channel into bins and paints the bars over each other.
 * rebuild picks the channel and creates one plot per matching entry of the base gauge; it must run
 * after the base has changed its entries, since plots point into them. Live data only adjusts the
 * counts, and values outside the bins leave a mark that paintEvent settles by binning afresh
 * before it draws. The index passed to update_data_index just selects the bar to highlight.
 */
#include "ui/gauges/histogram_gauge.h"

#include <QPainter>
#include <algorithm>

#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr int MARGIN = 6, LABEL_HEIGHT = 18;
constexpr int GRID_LINES = 10;
}  // namespace

HistogramGauge::HistogramGauge(QWidget* parent) : BaseGauge(parent) {}
HistogramGauge::~HistogramGauge() = default;

void HistogramGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    BaseGauge::add_results(channels, results);
    rebuild();
}

void HistogramGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild();
}

void HistogramGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild();
}

// The configured channel may be a string or a list, of which the first name counts. Without a
// usable name channel_ stays empty, and the loop below takes only the first entry, whose channel
// then becomes the gauge's.
void HistogramGauge::rebuild() {
    plots_.clear();
    const auto& selected = gauge_config_.contains("Channel")
                               ? gauge_config_["Channel"].value("channel", nlohmann::json())
                               : nlohmann::json();
    channel_ = selected.is_string() ? selected.get<std::string>()
               : selected.is_array() && !selected.empty() && selected[0].is_string()
                   ? selected[0].get<std::string>()
                   : std::string();
    std::vector<const Entry*> entries;
    for (const Entry& e : channel_values())
        if (channel_.empty() ? entries.empty() : e.channel == channel_) entries.push_back(&e);
    plots_.reserve(entries.size());
    for (const Entry* e : entries) {
        if (channel_.empty()) channel_ = e->channel;
        SourcePlot plot;
        plot.source = e->source;
        plot.values = &e->data;
        overrides_ = select_overrides(e->data, "Channel");
        // A lone source is drawn in the channel's own colour. Several get a colour each and half
        // opacity, so bars behind remain visible.
        if (entries.size() == 1 || !context_.color_sequence) {
            plot.color = to_qcolor(overrides_.base_color);
        } else {
            plot.color = to_qcolor(context_.color_sequence->get_color(e->source.to_string()));
            plot.color.setAlphaF(0.5);
        }
        plots_.push_back(std::move(plot));
        plots_.back().histogram.rebuild(plots_.back().values);
    }
    update();
}

// No binning afresh here, so many updates between two frames cost each plot at most one rebuild.
void HistogramGauge::update_data(const SourceRef& source, std::size_t appended,
                                 std::size_t removed) {
    for (SourcePlot& plot : plots_) {
        if (!(plot.source == source)) continue;
        plot.histogram.update(appended, removed);
    }
    update();
}

void HistogramGauge::update_data_index(const SourceRef& source, std::size_t index) {
    for (SourcePlot& plot : plots_) {
        if (!(plot.source == source)) continue;
        if (index >= plot.values->count()) continue;  // beyond the series: ignored
        plot.current_bin = plot.histogram.bin_at(index);
    }
    update();
}

const HistogramGauge::SourcePlot* HistogramGauge::find(const SourceRef& source) const {
    for (const SourcePlot& plot : plots_)
        if (plot.source == source) return &plot;
    return nullptr;
}

std::vector<std::size_t> HistogramGauge::counts(const SourceRef& source) const {
    const SourcePlot* plot = find(source);
    // histogram() may be empty although the plot exists, so both are tested.
    if (!plot || !plot->histogram.histogram()) return {};
    return plot->histogram.histogram()->counts();
}

std::optional<std::size_t> HistogramGauge::highlighted_bin(const SourceRef& source) const {
    const SourcePlot* plot = find(source);
    return plot ? plot->current_bin : std::nullopt;
}

bool HistogramGauge::rebuild_pending() const {
    return std::any_of(plots_.begin(), plots_.end(),
                       [](const SourcePlot& p) { return p.histogram.needs_rebuild(); });
}

void HistogramGauge::paintEvent(QPaintEvent*) {
    // Values that fell outside the bins since the last frame: bin afresh now.
    for (SourcePlot& plot : plots_)
        if (plot.histogram.needs_rebuild()) plot.histogram.rebuild(plot.values);
    QPainter p(this);
    if (paint_no_data(p)) return;
    const QRect area =
        rect().adjusted(MARGIN, MARGIN + LABEL_HEIGHT, -MARGIN, -MARGIN - LABEL_HEIGHT);
    p.fillRect(area, to_qcolor(ColorScheme::get_dark_background()));
    p.setPen(QPen(to_qcolor(ColorScheme::get_divider()), 0));
    for (int i = 0; i <= GRID_LINES; ++i) {
        // Eleven lines, the first and last on the edges: a height of 201 puts them 20 pixels
        // apart.
        const int y = area.top() + i * (area.height() - 1) / GRID_LINES;
        p.drawLine(area.left(), y, area.right(), y);
    }
    const auto bins = static_cast<int>(Histogram::DEFAULT_BINS);
    // An area 400 wide with 20 bins gives bars of 19 pixels and a gap of 1.
    const int bar_width = std::max(1, area.width() / bins - 1);
    for (const SourcePlot& plot : plots_) {
        const auto& h = plot.histogram.histogram();
        if (!h) continue;
        // Each source is scaled to its own fullest bin, so shapes compare rather than counts. The
        // floor of 1 avoids a division by zero. With 5 values in a bin, 20 in the fullest and a
        // height of 200, the bar is 50 high.
        const double highest = static_cast<double>(std::max<std::size_t>(1, h->highest_count()));
        const auto& counts = h->counts();
        for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
            const int bar_height =
                static_cast<int>(static_cast<double>(counts[i]) / highest * area.height());
            // A sparse bin can round down to nothing: 1 against 1000 at a height of 200.
            if (bar_height <= 0) continue;
            // Multiplying before dividing spreads the leftover pixels over the bars instead of
            // piling them up at the right. QRect::bottom is the last row inside the area, hence
            // the + 1.
            const QRect bar(area.left() + i * area.width() / bins, area.bottom() + 1 - bar_height,
                            bar_width, bar_height);
            const bool current =
                plot.current_bin && *plot.current_bin == static_cast<std::size_t>(i);
            p.fillRect(bar, current ? QColor::fromRgbF(1, 1, 1, 1) : plot.color);
        }
    }
    p.setFont(text_font(12));
    p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
    p.drawText(QRect(MARGIN, 0, width() - 2 * MARGIN, LABEL_HEIGHT + MARGIN), Qt::AlignCenter,
               QString::fromStdString(channel_));
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
    p.setFont(text_font(11));
    const QRect labels(area.left(), area.bottom() + 2, area.width(), LABEL_HEIGHT);
    if (!plots_.empty() && plots_.front().histogram.histogram()) {
        const auto& h = *plots_.front().histogram.histogram();
        p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(h.min(), 'f', overrides_.precision));
        p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(h.max(), 'f', overrides_.precision));
    }
}

}  // namespace dravik::ui
