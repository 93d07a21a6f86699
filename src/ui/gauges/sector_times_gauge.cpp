/*
 * Shows a table of the listed laps with a time per sector and the lap time, followed by the best
 * possible times of each session. The laps come from the base gauge's channel values, the times
 * from session tables requested through context_.session_sectors and held in tables_. An answer
 * may come later, so rebuild() works with whatever tables are there, and each accepted answer runs
 * it again. It prepares header_, rows_ and totals_ as finished texts, which paintEvent() lays out.
 */
#include "ui/gauges/sector_times_gauge.h"

#include <fmt/format.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/value_format.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// The tables hold seconds while format_laptime() is given minutes, so 90 seconds go in as 1.5.
constexpr double kSectorSecondsPerMinute = 60;
constexpr const char* kSectorsChannel = "Sector";
// The best of a column, in the colour that says "ahead" elsewhere.
const Rgba kBestColor{0.0, 1.0, 0.0, 1.0};

QString sector_time_text(std::optional<double> seconds) {
    return seconds ? QString::fromStdString(format_laptime(*seconds / kSectorSecondsPerMinute))
                   : QStringLiteral("-");
}

}  // namespace

SectorTimesGauge::SectorTimesGauge(QWidget* parent) : BaseGauge(parent) { rebuild(); }

void SectorTimesGauge::add_results(const std::vector<std::string>& channels,
                                   const Results& results) {
    // A log without sectors still has laps: Sector is the one channel it may lack.
    BaseGauge::add_results(without_if_missing(channels, results, kSectorsChannel), results);
    ask_for_tables();
    rebuild();
}

void SectorTimesGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild();
}

// Both maps go by session, not by lap, so other listed laps of this session show dashes until the
// next add_results() asks again. Dropping the asked_ entry also means that an answer still under
// way is ignored.
void SectorTimesGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    // Cleared laps come back after a recalculation: their session is read again.
    asked_.erase(source.session_id());
    tables_.erase(source.session_id());
    rebuild();
}

// A session is not asked for again while its asked_ entry stands, and that entry stays after the
// answer. Session 0 is skipped.
void SectorTimesGauge::ask_for_tables() {
    if (!context_.session_sectors) return;
    for (const Entry& e : channel_values()) {
        const std::int64_t session = e.source.session_id();
        if (session == 0 || asked_.count(session)) continue;
        // The number tells a new request from an old one for the same session. If session 7 is
        // asked as request 1, cleared and asked again as 2, the answer to 1 finds 2 stored and is
        // dropped.
        const unsigned request = ++requests_;
        asked_[session] = request;
        // The answer may arrive after the gauge is gone; the weak pointer then fails to lock and
        // the callback leaves without touching it.
        std::weak_ptr<SectorTimesGauge*> self = self_;
        context_.session_sectors(session, [self, session, request](const SectorTable& table) {
            const auto gauge = self.lock();
            if (!gauge) return;
            const auto latest = (*gauge)->asked_.find(session);
            if (latest == (*gauge)->asked_.end() || latest->second != request) return;
            (*gauge)->tables_[session] = std::make_shared<SectorTable>(table);
            (*gauge)->rebuild();
        });
    }
}

void SectorTimesGauge::rebuild() {
    rows_.clear();
    totals_.clear();
    // Laps in the order they were added.
    std::vector<SourceRef> sources;
    for (const Entry& e : channel_values())
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const SourceRef& s) { return s == e.source; }))
            sources.push_back(e.source);

    // The table with the most sectors sets the columns for all laps: sessions of 3 and 5 sectors
    // give 5. Without a table one sector column remains.
    std::size_t sectors = 1;
    for (const SourceRef& source : sources)
        if (const auto it = tables_.find(source.session_id()); it != tables_.end())
            sectors = std::max(sectors, it->second->sector_count());

    // The listed laps' times, by column: each sector, then the lap time.
    std::vector<std::vector<std::optional<double>>> times;
    for (const SourceRef& source : sources) {
        Row row;
        row.source = source;
        row.label = QString::fromStdString(fmt::format("Lap {}", source.lap));
        row.color = to_qcolor(context_.color_sequence
                                  ? context_.color_sequence->get_color(source.to_string())
                                  : ColorScheme::get_light_primary_text());
        // The extra slot at index sectors is for the lap time. It stays there even if this lap has
        // fewer sectors, whose unused slots remain empty and print as "-".
        std::vector<std::optional<double>> lap_times(sectors + 1);
        if (const auto it = tables_.find(source.session_id()); it != tables_.end()) {
            for (const LapSectors& lap : it->second->laps) {
                if (lap.lap != source.lap) continue;
                for (std::size_t s = 0; s < lap.sector_s.size() && s < sectors; ++s)
                    lap_times[s] = lap.sector_s[s];
                lap_times[sectors] = lap.lap_time_s;
            }
        }
        times.push_back(lap_times);
        rows_.push_back(std::move(row));
    }
    // c <= sectors takes in the lap time column. Of 31.2, none and 30.9 the best is 30.9; equal
    // times are all marked, and a lone lap is best in each column where it has a time.
    for (std::size_t c = 0; c <= sectors; ++c) {
        std::optional<double> best;
        for (const auto& lap : times)
            if (lap[c] && (!best || *lap[c] < *best)) best = lap[c];
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const auto& v = times[r][c];
            rows_[r].cells.push_back(
                {sector_time_text(v), v && best && std::abs(*v - *best) < 1e-9});
        }
    }

    header_ = {QStringLiteral("Lap")};
    for (std::size_t s = 0; s < sectors; ++s)
        header_.push_back(QString::fromStdString(fmt::format("S{}", s + 1)));
    header_.push_back(QStringLiteral("Lap time"));

    // The best possible lap of each session listed; named by session when several are.
    std::vector<std::int64_t> sessions;
    for (const SourceRef& source : sources)
        if (std::find(sessions.begin(), sessions.end(), source.session_id()) == sessions.end())
            sessions.push_back(source.session_id());
    for (const std::int64_t session : sessions) {
        const auto it = tables_.find(session);
        if (it == tables_.end()) continue;
        std::string name;
        // The name is added only when several sessions are listed, and comes from the first entry
        // of that session that has one.
        if (sessions.size() > 1)
            for (const Entry& e : channel_values())
                if (e.source.session_id() == session && !e.data.name.empty()) {
                    name = e.data.name + ": ";
                    break;
                }
        for (const auto& [label, seconds] : {std::pair{"Best sectors", it->second->best_sectors_s},
                                             std::pair{"Best rolling", it->second->best_rolling_s}})
            totals_.push_back(
                {QString::fromStdString(name + label), sector_time_text(seconds), seconds});
    }
    update();
}

// The first text is shown alone in place of the table, the second as a line below it, with the
// laps still listed.
QString SectorTimesGauge::hint() const {
    if (rows_.empty()) return QStringLiteral("Select laps to list their sectors");
    if (!context_.session_sectors) return QStringLiteral("Sector times need a stored session");
    return {};
}

void SectorTimesGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (paint_no_data(p)) return;
    const QRect area = rect().adjusted(6, 6, -6, -6);
    const QString message = hint();
    if (!message.isEmpty() && rows_.empty()) {
        p.setFont(text_font(16));
        p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, message);
        return;
    }
    // One line per lap, the header and the totals; the text as large as fits.
    const int lines = 1 + static_cast<int>(rows_.size()) + static_cast<int>(totals_.size()) +
                      (message.isEmpty() ? 0 : 1);
    const int columns = static_cast<int>(header_.size());
    // Twenty lines in 400 pixels get 20 each; ten would get 40 and are held at 34.
    const double line_h = std::clamp(double(area.height()) / std::max(1, lines), 12.0, 34.0);
    // The lap column is narrower than the times ("Lap 12" against "1:23.45").
    const double time_w = area.width() / (columns - 0.3);
    // The two widths fill the area exactly, since 0.7 + (columns - 1) equals columns - 0.3. With 5
    // columns in 470 pixels a time gets 100 and the lap 70.
    const double lap_w = time_w * 0.7;
    // "0:00.00" in bold takes about 4.4 times the font's size; the rest is the gap between.
    const int px = std::max(9, static_cast<int>(std::min(line_h * 0.62, time_w / 4.9)));
    QFont plain = text_font(px), bold = text_font(px);
    bold.setBold(true);
    const QColor text = to_qcolor(ColorScheme::get_light_primary_text());
    const QColor dim = to_qcolor(ColorScheme::get_secondary_text());
    const QColor best = shown_color(kBestColor);
    const auto cell_rect = [&](int column, int line) {
        const double x = column == 0 ? area.left() : area.left() + lap_w + (column - 1) * time_w;
        return QRectF(x, area.top() + line * line_h, column == 0 ? lap_w : time_w, line_h);
    };

    p.setFont(plain);
    p.setPen(dim);
    for (int c = 0; c < columns; ++c)
        p.drawText(cell_rect(c, 0), (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                   header_[static_cast<std::size_t>(c)]);
    p.setPen(QPen(to_qcolor(ColorScheme::get_divider()), 1));
    p.drawLine(QPointF(area.left(), area.top() + line_h),
               QPointF(area.right(), area.top() + line_h));
    int line = 1;
    for (const Row& row : rows_) {
        p.setFont(plain);
        p.setPen(row.color);
        p.drawText(cell_rect(0, line), Qt::AlignLeft | Qt::AlignVCenter, row.label);
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const Cell& cell = row.cells[c];
            p.setFont(cell.best ? bold : plain);
            p.setPen(cell.best ? best : text);
            p.drawText(cell_rect(static_cast<int>(c) + 1, line), Qt::AlignRight | Qt::AlignVCenter,
                       cell.text);
        }
        ++line;
    }
    // line now stands just below the last lap, so this rule parts the laps from the totals.
    p.setPen(QPen(to_qcolor(ColorScheme::get_divider()), 1));
    p.drawLine(QPointF(area.left(), area.top() + line * line_h),
               QPointF(area.right(), area.top() + line * line_h));
    for (const Total& total : totals_) {
        // The label may run across all columns but the last, where the total lines up with the lap
        // times.
        const QRectF label_box(area.left(), area.top() + line * line_h, area.width() - time_w,
                               line_h);
        p.setFont(plain);
        p.setPen(dim);
        p.drawText(label_box, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(total.label, Qt::ElideRight,
                                              static_cast<int>(label_box.width())));
        p.setFont(bold);
        p.setPen(text);
        p.drawText(cell_rect(columns - 1, line), Qt::AlignRight | Qt::AlignVCenter, total.text);
        ++line;
    }
    // Only the hint about the stored session gets here, as the other one returned early. The line
    // count above has already reserved a line for it.
    if (!message.isEmpty()) {
        p.setFont(plain);
        p.setPen(dim);
        p.drawText(QRectF(area.left(), area.top() + line * line_h, area.width(), line_h),
                   Qt::AlignLeft | Qt::AlignVCenter, message);
    }
}

}  // namespace dravik::ui
