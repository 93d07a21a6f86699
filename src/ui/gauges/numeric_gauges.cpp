/*
 * Keeps a list of elements for one configured channel, one per source that has data for it, and
 * paints them as arcs, tiles or bars. A change of config or data goes to the base class first and
 * then rebuilds the list from scratch, which drops the current values. An index update then fills
 * in value, text and active colour for the elements of its source, and the paint methods only read
 * the result. Until such an update arrives after a rebuild, elements with data show the
 * formatter's text for no value.
 */
#include "ui/gauges/numeric_gauges.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cctype>

#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// Lap 3 of data named RPM gives "3 : RPM", which tells the elements apart when several laps share
// a gauge.
QString source_title(const NumericGauge::Element& e) {
    return QStringLiteral("%1 : %2").arg(e.source.lap).arg(QString::fromStdString(e.data.name));
}

// Qt counts angles anticlockwise from 3 o'clock in sixteenths; ours run
// clockwise from 12 o'clock in degrees.
void draw_arc(QPainter& p, const QRectF& box, double from, double to) {
    // From 0 to 90, a quarter turn from the top, gives start 1440 and span -1440; Qt draws
    // negative spans clockwise.
    const int start = static_cast<int>(std::lround((90.0 - from) * 16));
    const int span = static_cast<int>(std::lround(-(to - from) * 16));
    // Sweeps under 1/32 of a degree round to zero sixteenths and are skipped.
    if (span != 0) p.drawArc(box, start, span);
}

}  // namespace

// A missing entry, a wrong type or an empty list gives an empty string instead of throwing, so
// callers need no check of their own.
std::string NumericGauge::channel() const {
    const auto entry = gauge_config_.find("Channel");
    if (entry == gauge_config_.end() || !entry->is_object()) return {};
    const auto name = entry->find("channel");
    if (name == entry->end()) return {};
    if (name->is_string()) return name->get<std::string>();
    if (name->is_array() && !name->empty() && name->front().is_string())
        return name->front().get<std::string>();
    return {};
}

void NumericGauge::set_gauge_config(const nlohmann::json& config) {
    // The base class goes first because the rebuild reads the channel name from gauge_config_.
    BaseGauge::set_gauge_config(config);
    rebuild_elements();  // an empty element until data comes
}

void NumericGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    BaseGauge::add_results(channels, results);
    // While the gauge is in its no-data state the elements are left as they are.
    if (!showing_no_data()) rebuild_elements();
}

void NumericGauge::remove_channel(const std::string& ch, const SourceRef& source) {
    // The base class must drop the entry first, as the rebuild takes whatever channel_values()
    // still holds.
    BaseGauge::remove_channel(ch, source);
    rebuild_elements();
}

void NumericGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild_elements();
}

// Starts over each time, so formatted values are lost and return only with the next
// update_data_index. Colours and titles depend on how many series match, so adding or removing one
// source can change the look of the others.
void NumericGauge::rebuild_elements() {
    elements_.clear();
    const std::string name = channel();
    // These point into the channel_values() entries, which must stay unchanged until the loop
    // below has copied from them.
    std::vector<const Entry*> series;
    for (const auto& e : channel_values())
        if (e.channel == name) series.push_back(&e);
    const bool simple = series.size() <= 1;
    for (const Entry* e : series) {
        Element el;
        el.source = e->source;
        el.data = e->data;
        el.overrides = select_overrides(e->data, "Channel");
        el.formatter = get_value_formatter(name, el.overrides.precision);
        // A single series takes its colour from simple_color, which a subclass may override;
        // several are coloured by source, since they share the channel.
        if (simple) {
            el.color = simple_color(el.overrides);
        } else {
            ColorSequence fallback;
            el.color = (context_.color_sequence ? *context_.color_sequence : fallback)
                           .get_color(e->source.to_string());
        }
        el.active_color = el.color;
        el.title = simple ? QString::fromStdString(name) : source_title(el);
        el.text = QString::fromStdString(el.formatter(std::nullopt));
        elements_.push_back(std::move(el));
    }
    // This element gets no formatter, and update_data_index uses that to pass over it.
    if (elements_.empty()) {
        // One empty element, so the gauge shows its frame and title.
        Element el;
        el.color = el.active_color = Rgba{0.5, 0.5, 0.5, 0.5};  // neutral until data comes
        el.title = QString::fromStdString(name);
        elements_.push_back(std::move(el));
    }
    update();
}

// The alert is looked up by channel alone, so elements of different sources ask the same question.
// The element's own colour stays untouched and comes back once no alert is returned.
void NumericGauge::refresh_active_color(Element& e) const {
    std::optional<Rgba> alert;
    if (context_.alert_color) alert = context_.alert_color(channel());
    e.active_color = alert.value_or(e.color);
}

void NumericGauge::update_data_index(const SourceRef& source, std::size_t index) {
    for (auto& e : elements_) {
        if (!(e.source == source) || !e.formatter) continue;
        // Done before the range check, so the alert colour follows even when the index is out of
        // range. With 100 samples, index 100 leaves the old value and text but still refreshes the
        // colour.
        refresh_active_color(e);
        if (index >= e.data.count()) continue;  // past the end: ignored
        e.value = e.data.value_at(index);
        e.text = QString::fromStdString(e.formatter(e.value));
    }
    update();
}

// ---- Analog ----

void AnalogGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint_no_data(p) || elements_.empty()) return;
    const double side = std::min(width(), height());
    const QPointF centre = rect().center();
    const bool simple = simple_view();
    // The loop below indexes elements_ by scale, so this must not return more scales than there
    // are elements.
    const auto scales = nested_arc_scales(elements_.size());
    const double line = side * (simple ? 0.05 : 0.04);
    for (std::size_t i = 0; i < scales.size(); ++i) {
        const Element& e = elements_[i];
        const double d = (side - line) * scales[i];
        const QRectF box(centre.x() - d / 2, centre.y() - d / 2, d, d);
        const QColor track = shown_color(TRACK_COLOR);
        // Flat caps end the stroke at the exact angle; other caps would run past it by half the
        // line width.
        QPen pen(track, line, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        draw_arc(p, box, ANALOG_START_ANGLE, ANALOG_START_ANGLE + ANALOG_SWEEP);
        // Without a value the minimum stands in to keep the call valid, and the arc itself is not
        // drawn further down.
        const auto arc = analog_arc(e.value.value_or(e.overrides.minval), e.overrides.minval,
                                    e.overrides.maxval);
        pen.setColor(shown_color(e.active_color, track));
        p.setPen(pen);
        if (e.value) draw_arc(p, box, arc.start, arc.end);
    }
    const QString name = QString::fromStdString(channel());
    p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
    if (simple) {
        const Element& e = elements_.front();
        const double title_h = side * 0.3;
        // With side 200 the value box is 60 high, from 45 above the centre to 15 below it, and the
        // name follows in 27 more.
        const QRectF value_box(centre.x() - side * 0.32, centre.y() - title_h * 0.75, side * 0.64,
                               title_h);
        p.setFont(fitted_font(e.text, value_box, true));
        p.drawText(value_box, Qt::AlignCenter, e.text);
        const QRectF name_box(centre.x() - side * 0.3, value_box.bottom(), side * 0.6,
                              title_h * 0.45);
        p.setFont(fitted_font(name, name_box, false));
        p.setPen(to_qcolor(ColorScheme::get_secondary_text()).lighter(150));
        p.drawText(name_box, Qt::AlignCenter, name);
        return;
    }
    const double title_h = side * 0.15;
    const QRectF name_box(centre.x() - side * 0.25, centre.y() - title_h / 2, side * 0.5, title_h);
    p.setFont(fitted_font(name, name_box, false));
    p.drawText(name_box, Qt::AlignCenter, name);
    // Value and title per source, listed at the lower right.
    const double row_h = std::max(12.0, side * 0.07);
    // Starts high enough for the last row to end at the bottom edge: height 200 with three rows of
    // 14 starts at 158.
    double y = height() - row_h * static_cast<double>(elements_.size());
    for (const Element& e : elements_) {
        const QRectF row(width() * 0.55, y, width() * 0.45 - 4, row_h);
        const QString text = e.text + QStringLiteral("  ") + e.title;
        // Uses the element's own colour, not the alert's, so a row can still be matched to its
        // source during an alert.
        p.setPen(shown_color(e.color));
        p.setFont(fitted_font(text, row, false));
        p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, text);
        y += row_h;
    }
}

// ---- Digital and Tiny Digital ----

void DigitalValueGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint_no_data(p) || elements_.empty()) return;
    const bool simple = simple_view();
    const double n = static_cast<double>(elements_.size());
    // The simple Digital view keeps a title strip below the tile.
    const double title_strip = simple && !title_inside_tile() ? std::min(28.0, height() * 0.18) : 0;
    // A height of 100 gives a strip of 18, and from about 156 up it stays at 28. The rest is
    // shared equally; n is at least 1 because an empty list returned above.
    const double tile_h = (height() - title_strip) / n;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        // Insetting each tile by 2 leaves a gap of 4 between neighbours.
        const QRectF tile =
            QRectF(0, tile_h * static_cast<double>(i), width(), tile_h).adjusted(2, 2, -2, -2);
        const double radius = std::min(tile.width(), tile.height()) * 0.2;
        QPainterPath path;
        path.addRoundedRect(tile, radius, radius);
        p.fillPath(path, shown_color(e.active_color));
        // Chosen against the active colour, so the text adapts when an alert recolours the tile.
        const QColor text_color = to_qcolor(contrasting_text_color(e.active_color));
        // With several sources each tile needs its title to be identified, so the value gives up
        // the lower 30 percent.
        const bool titled = !simple || title_inside_tile();
        const QRectF value_area(tile.left(), tile.top(), tile.width(),
                                tile.height() * (titled ? 0.7 : 1.0));
        p.setPen(text_color);
        p.setFont(fitted_font(e.text, value_area, true, value_share()));
        p.drawText(value_area, Qt::AlignCenter, e.text);
        if (titled) {
            const QRectF title_area(tile.left(), value_area.bottom(), tile.width(),
                                    tile.height() - value_area.height());
            // Fitted to a box 8 narrower than the one drawn in, which keeps the title off the
            // tile's edges.
            p.setFont(fitted_font(e.title, title_area.adjusted(4, 0, -4, 0), false, 0.8));
            p.drawText(title_area, Qt::AlignCenter, e.title);
        }
    }
    if (title_strip > 0) {
        const QRectF strip(0, height() - title_strip, width(), title_strip);
        // The strip exists only in the simple view, so the front element is the only one.
        const QString name = elements_.front().title;
        p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
        p.setFont(fitted_font(name, strip, false));
        p.drawText(strip, Qt::AlignCenter, name);
    }
}

// The configured base colour counts only when automatic selection is off. Several sources bypass
// this and are coloured by source.
Rgba TinyDigitalValueGauge::simple_color(const GaugeOverrides& overrides) const {
    return overrides.autoselect_color ? DEFAULT_COLOR : overrides.base_color;
}

// ---- Bargraph ----

void BarGraphGauge::set_gauge_config(const nlohmann::json& config) {
    // Read once here rather than at each of the 50 paints a second.
    style_ = "plain";
    // Both settings return to their defaults first, so a config that leaves one out does not
    // inherit the previous choice.
    orientation_ = BarOrientation::left_right;
    const nlohmann::json* section = &config;
    for (const char* key : {"Settings", "bargraph", "bargraph_prefs"}) {
        // A level that is missing or not an object ends the walk with a null section, and the
        // defaults stand.
        const auto it = section->is_object() ? section->find(key) : section->end();
        section = it != section->end() ? &*it : nullptr;
        if (!section) break;
    }
    if (section && section->is_object()) {
        if (const auto it = section->find("style"); it != section->end() && it->is_string())
            style_ = it->get<std::string>();
        if (const auto it = section->find("orientation"); it != section->end() && it->is_string())
            orientation_ = bar_orientation_from(it->get<std::string>());
    }
    // Lower case lets "Plain" match the comparison in paintEvent. The unsigned char matters
    // because std::tolower is undefined for negative values.
    std::transform(style_.begin(), style_.end(), style_.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    NumericGauge::set_gauge_config(config);
}

void BarGraphGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint_no_data(p) || elements_.empty()) return;
    // Any style other than "plain" is drawn as the wedge.
    const bool plain = style_ == "plain";
    const double n = static_cast<double>(elements_.size());
    const double row_h = height() / n;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        const QRectF row(0, row_h * static_cast<double>(i), width(), row_h);
        const double title_h = row_h * 0.3;
        // Half the inset goes on each side, so a width of 245 leaves a bar area of 200. A row 100
        // high has 30 for the title, then the bar from 32 to 98.
        const QRectF bar_area(row.left() + BAR_INSET / 2.0, row.top() + title_h + 2,
                              row.width() - BAR_INSET, row.height() - title_h - 4);
        const QColor area = shown_color(ColorScheme::get_widget_translucent_background());
        p.fillRect(bar_area, area);
        // Worked out even without a value, because the text below still needs its alignment.
        const auto span = bar_span(e.value.value_or(e.overrides.minval), e.overrides.minval,
                                   e.overrides.maxval, orientation_, bar_area.width());
        if (e.value) {
            const QRectF bar(bar_area.left() + span.x0, bar_area.top(), span.x1 - span.x0,
                             bar_area.height());
            if (plain) {
                p.fillRect(bar, shown_color(e.active_color, area));
            } else {
                // The triangle style: a wedge that grows with the bar.
                QPolygonF wedge;
                // The thin end lies at the left for left-right and at the right for right-left;
                // any other orientation puts the peak in the middle.
                if (span.orientation == BarOrientation::left_right)
                    wedge << bar.bottomLeft() << bar.bottomRight() << bar.topRight();
                else if (span.orientation == BarOrientation::right_left)
                    wedge << bar.bottomRight() << bar.bottomLeft() << bar.topLeft();
                else
                    wedge << bar.bottomLeft() << bar.bottomRight()
                          << QPointF(bar.center().x(), bar.top());
                p.setPen(Qt::NoPen);
                p.setBrush(shown_color(e.active_color, area));
                p.drawPolygon(wedge);
            }
        }
        const Qt::Alignment align = span.align == BarTextAlign::left    ? Qt::AlignLeft
                                    : span.align == BarTextAlign::right ? Qt::AlignRight
                                                                        : Qt::AlignHCenter;
        // Also replaces the NoPen set for the wedge, with which Qt would draw no text.
        p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
        const QRectF text_area = bar_area.adjusted(6, 0, -6, 0);
        p.setFont(fitted_font(e.text, text_area, true, 0.7));
        p.drawText(text_area, align | Qt::AlignVCenter, e.text);
        const QRectF title_area(bar_area.left(), row.top(), bar_area.width(), title_h);
        p.setFont(fitted_font(e.title, title_area, false));
        p.drawText(title_area, Qt::AlignLeft | Qt::AlignVCenter, e.title);
    }
}

}  // namespace dravik::ui
