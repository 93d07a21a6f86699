/*
 * Draws one top view of a car for each data source, with sensor values in side lists and tyre,
 * brake and pressure values at the corners. Configuration, new results and removals go to the base
 * gauge first; rebuild_panels then makes the panels afresh from the parsed settings and the base
 * gauge's channel entries. Each reading points at one channel and holds the value at the current
 * index. An index update refreshes those values without rebuilding, and the last index per source
 * is kept so that a rebuild can restore them. Painting reads the finished panels, or shows the
 * settings error in their place.
 */
#include "ui/gauges/overview_gauge.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// The panel is drawn on a 100 x 100 grid scaled to its square; the car's
// nose points up, its left corners are on the left.
struct CornerPlace {
    // Top left corner of the tyre in grid units. The pairs mirror about x = 50: a left tyre spans
    // 25 to 34, a right one 66 to 75.
    double tyre_left, tyre_top;
    bool left_side;
};
constexpr double TYRE_W = 9, TYRE_H = 18;
// The order is front left, front right, rear left, rear right. The painter uses one index for this
// table and for panel.corners, so both need the same order.
constexpr std::array<CornerPlace, 4> CORNER_PLACES = {
    {{25, 14, true}, {66, 14, false}, {25, 70, true}, {66, 70, false}}};

// The side lists of sensor values: left and right of the car's middle.
struct SensorPlace {
    OverviewSensor sensor;
    const char* caption;
    bool left_side;
    // Counted down from SENSOR_ROWS_TOP, separately for each side.
    int row;
};
// Each entry names its sensor, so the order here is free. A missing entry would still compile,
// leaving a null caption in row 0 of the right side, so a new sensor needs its own line.
constexpr std::array<SensorPlace, OVERVIEW_SENSOR_COUNT> SENSOR_PLACES = {{
    {OverviewSensor::engine_temp, "ENGINE", true, 0},
    {OverviewSensor::coolant_press, "COOLANT", true, 1},
    {OverviewSensor::fuel_level, "FUEL", true, 2},
    {OverviewSensor::heart_rate, "HEART", true, 3},
    {OverviewSensor::oil_temp, "OIL", false, 0},
    {OverviewSensor::oil_press, "OIL P", false, 1},
    {OverviewSensor::trans_temp, "TRANS", false, 2},
    {OverviewSensor::diff_temp, "DIFF", false, 3},
}};
// Four rows fill y = 43 to 67. That is the gap between the labels under the front tyres, which end
// at 41.5 at the lowest, and the rear tyres, which start at 70.
constexpr double SENSOR_ROWS_TOP = 43, SENSOR_ROW_H = 6;

const Rgba CAR_FILL{0.16, 0.16, 0.18, 1};
const Rgba CAR_EDGE{0.55, 0.55, 0.6, 1};
const Rgba TYRE_EMPTY{0.22, 0.22, 0.22, 1};  // a zone without a value

// An unbound reading and a bound one without a value both read "--". The units come from the bound
// channel, so the text needs the data as well as the value.
QString value_text(const OverviewGauge::Reading& r) {
    if (!r.data || !r.value) return QStringLiteral("--");
    return QString::fromStdString(overview_value_label(*r.value, r.data->units));
}

}  // namespace

void OverviewGauge::Reading::take(std::size_t index) {
    if (!data || index >= data->count()) return;  // past the end: ignored
    // A missing or non-finite sample clears the value, so "--" replaces the old number. An index
    // past the end returns earlier and leaves the previous value standing.
    const std::optional<double> v = data->value_at(index);
    value = v && std::isfinite(*v) ? v : std::nullopt;
}

// Null means there is nothing to judge, which lets engine_block_color skip the sensor instead of
// counting it as a level of its own.
std::optional<int> OverviewGauge::Sensor::level() const {
    if (!enabled || !reading.data || !reading.value) return std::nullopt;
    return read_sensor(*reading.value, reading.data->min, reading.data->max, thresholds).level;
}

Rgba OverviewGauge::Sensor::color() const {
    if (!enabled || !reading.data || !reading.value) return OVERVIEW_DISABLED_COLOR;
    return read_sensor(*reading.value, reading.data->min, reading.data->max, thresholds).color;
}

Rgba OverviewGauge::Panel::engine_block_color() const {
    // Stays null until a sensor reports a level, so "no values" remains distinct from level 0.
    // With levels 0, none and 2 the result is 2.
    std::optional<int> worst;
    for (const OverviewSensor s : ENGINE_BLOCK_SENSORS)
        if (const auto level = sensor(s).level()) worst = std::max(worst.value_or(0), *level);
    return worst ? ThreeStepColorGradient::color_for_level(*worst) : OVERVIEW_DISABLED_COLOR;
}

OverviewGauge::OverviewGauge(QWidget* parent) : BaseGauge(parent) {
    setMinimumSize(120, 120);
    // Gives the gauge its empty car before any configuration or data arrives.
    rebuild_panels();
}

void OverviewGauge::set_gauge_config(const nlohmann::json& config) {
    BaseGauge::set_gauge_config(config);
    const auto settings = config.is_object() ? config.find("Settings") : config.end();
    // A config that is not an object, or has no "Settings", is parsed as an empty object, so the
    // parser decides what that means.
    const auto parsed = parse_overview_settings(
        config.is_object() && settings != config.end() ? *settings : nlohmann::json::object());
    settings_ = parsed.settings;
    // Set on every configuration, so a valid one clears an earlier error.
    message_ = parsed.error.empty()
                   ? QString()
                   : QStringLiteral("Invalid settings\n") + QString::fromStdString(parsed.error);
    rebuild_panels();
}

void OverviewGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    // A sensor whose channel is not in the answer stays unbound; the rest still show.
    std::vector<std::string> present;
    for (const auto& channel : channels)
        if (results.count(channel)) present.push_back(channel);
    // The base gauge has to store the results first, because rebuild_panels binds to its entries.
    BaseGauge::add_results(present, results);
    rebuild_panels();
}

void OverviewGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    // Removing an entry can leave readings pointing at data that is gone, so the rebuild must
    // follow directly. The source's last index is kept for its remaining channels.
    BaseGauge::remove_channel(channel, source);
    rebuild_panels();
}

void OverviewGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    // The index goes with the data; otherwise the rebuild would apply it to a later load of the
    // same source.
    std::erase_if(last_index_, [&](const auto& e) { return e.first == source; });
    rebuild_panels();
}

// Replaces all panels, so references or pointers into panels_ don't survive this call. It leaves
// at least one panel, which panel_rects and the painter can rely on.
void OverviewGauge::rebuild_panels() {
    panels_.clear();
    // Without settings the defaults still shape the corners of the car, while the sensors below
    // stay disabled.
    const OverviewSettings s = settings_.value_or(OverviewSettings{});
    // Distinct sources in order of first appearance, which is also the order of the panels on
    // screen.
    std::vector<SourceRef> sources;
    for (const Entry& e : channel_values())
        if (std::find(sources.begin(), sources.end(), e.source) == sources.end())
            sources.push_back(e.source);
    // Returns a pointer to the base gauge's own entry, not a copy, or null when this source lacks
    // the channel.
    auto find = [&](const std::string& channel, const SourceRef& source) -> const ChannelData* {
        for (const Entry& e : channel_values())
            if (e.channel == channel && e.source == source) return &e.data;
        return nullptr;
    };
    auto build = [&](const std::optional<SourceRef>& source) {
        Panel panel;
        panel.source = source;
        // The value starts empty; a later take_index fills it. Without a source the reading stays
        // unbound.
        auto bind = [&](const std::string& channel) {
            return Reading{source ? find(channel, *source) : nullptr, {}};
        };
        // The position in the array is the numeric value of the OverviewSensor, which is how
        // Panel::sensor finds it.
        for (std::size_t i = 0; i < OVERVIEW_SENSOR_COUNT; ++i) {
            panel.sensors[i].enabled = settings_ && s.sensors[i].enabled;
            panel.sensors[i].thresholds = s.sensors[i].thresholds;
            if (panel.sensors[i].enabled) panel.sensors[i].reading = bind(s.sensors[i].channel);
        }
        for (std::size_t c = 0; c < 4; ++c) {
            Corner& corner = panel.corners[c];
            const OverviewCornerSettings& cs = s.corners[c];
            // Channel zones count from 1 and the vector from 0, so with three zones, zone 1 is
            // zones[0] and zone 3 is zones[2]. Zero zones leave the vector empty, which paints a
            // grey tyre.
            for (int zone = 1; zone <= cs.tire_zones; ++zone)
                corner.zones.push_back(bind(s.tire_channel(c, zone)));
            corner.brake_enabled = cs.brake_enabled;
            if (cs.brake_enabled) corner.brake = bind(s.brake_channel(c));
            corner.pressure_enabled = cs.pressure_enabled;
            if (cs.pressure_enabled) corner.pressure = bind(s.pressure_channel(c));
        }
        return panel;
    };
    for (const SourceRef& source : sources) {
        Panel panel = build(source);
        // A single car needs no title; with several, the lap and name tell them apart. The name
        // comes from the source's first entry.
        if (sources.size() > 1) {
            std::string name;
            for (const Entry& e : channel_values())
                if (e.source == source) {
                    name = e.data.name;
                    break;
                }
            // The name is filled in last, so a percent sign followed by a digit in it is not taken
            // for a placeholder.
            panel.title =
                QStringLiteral("%1 : %2").arg(source.lap).arg(QString::fromStdString(name));
        }
        panels_.push_back(std::move(panel));
    }
    if (panels_.empty()) panels_.push_back(build(std::nullopt));  // the car without data
    // Fresh readings have no value yet. Replaying the stored index keeps the numbers on screen
    // through a configuration or channel change, without waiting for the next index update.
    for (const auto& [source, index] : last_index_) {
        for (Panel& panel : panels_) {
            // The empty car has no source and so never takes an index.
            if (!panel.source || !(*panel.source == source)) continue;
            take_index(panel, index);
        }
    }
    update();
}

// Every reading of the panel shows the sample at `index`.
void OverviewGauge::take_index(Panel& panel, std::size_t index) {
    for (auto& sensor : panel.sensors) sensor.reading.take(index);
    for (auto& corner : panel.corners) {
        for (auto& zone : corner.zones) zone.take(index);
        corner.brake.take(index);
        corner.pressure.take(index);
    }
}

void OverviewGauge::update_data_index(const SourceRef& source, std::size_t index) {
    // Dropping the old pair first keeps one index per source. It is stored even when no panel
    // matches, so a panel built later starts at the right sample.
    std::erase_if(last_index_, [&](const auto& e) { return e.first == source; });
    last_index_.emplace_back(source, index);
    for (Panel& panel : panels_) {
        if (!panel.source || !(*panel.source == source)) continue;
        take_index(panel, index);
    }
    update();
}

void OverviewGauge::update_data(const SourceRef&, std::size_t, std::size_t) {
    // Live rows show with the index update that follows each one.
}

std::vector<Rgba> OverviewGauge::tire_zone_colors(std::size_t panel, std::size_t corner) const {
    std::vector<Rgba> colors;
    // An index out of range gives the same empty list as a tyre without zones.
    if (panel >= panels_.size() || corner >= 4) return colors;
    for (const Reading& zone : panels_[panel].corners[corner].zones)
        colors.push_back(zone.data && zone.value ? tire_zone_color(*zone.value) : TYRE_EMPTY);
    return colors;
}

std::vector<QRectF> OverviewGauge::panel_rects() const {
    const OverviewGrid grid = overview_grid(panels_.size(), width() >= height());
    const double cell_w = static_cast<double>(width()) / static_cast<double>(grid.columns);
    const double cell_h = static_cast<double>(height()) / static_cast<double>(grid.rows);
    // The shorter side of the cell sets the square, less 4 pixels, so neighbouring panels keep a
    // gap. Cells of 200 by 200 give squares of 196, the first at (2, 2).
    const double side = std::min(cell_w, cell_h) - 4;
    std::vector<QRectF> rects;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        // Panels fill the grid row by row, each centred in its cell. With 2 columns, panel 3 lands
        // in column 1 of row 1, counting from 0.
        const double cx = cell_w * (static_cast<double>(i % grid.columns) + 0.5);
        const double cy = cell_h * (static_cast<double>(i / grid.columns) + 0.5);
        rects.emplace_back(cx - side / 2, cy - side / 2, side, side);
    }
    return rects;
}

void OverviewGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Checked before the no-data case, so a settings error shows even when no data is loaded.
    if (!message_.isEmpty()) {
        p.setPen(to_qcolor(ColorScheme::get_error()));
        p.setFont(text_font(std::clamp(std::min(width(), height()) / 16, 11, 16)));
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (paint_no_data(p)) return;
    const auto rects = panel_rects();
    for (std::size_t i = 0; i < panels_.size(); ++i) paint_panel(p, panels_[i], rects[i]);
}

void OverviewGauge::paint_panel(QPainter& p, const Panel& panel, const QRectF& square) const {
    // Pixels per grid unit: a square of 200 pixels gives 2. R and P turn grid rectangles and
    // points into widget coordinates, so the shapes scale with the panel.
    const double u = square.width() / 100.0;
    auto R = [&](double x, double y, double w, double h) {
        return QRectF(square.left() + x * u, square.top() + y * u, w * u, h * u);
    };
    auto P = [&](double x, double y) {
        return QPointF(square.left() + x * u, square.top() + y * u);
    };
    // Text grows with the panel but not below 7 pixels: a square of 400 gives 13.6, rounded to 14,
    // while one of 100 gives 3 and is raised to 7.
    const int font_px = std::max(7, static_cast<int>(std::lround(3.4 * u)));
    const QColor edge = to_qcolor(CAR_EDGE);

    // Panel backing.
    p.setPen(Qt::NoPen);
    p.setBrush(to_qcolor(Rgba{1, 1, 1, 0.03}));
    p.drawRoundedRect(square, 3 * u, 3 * u);

    // Wings, axles and the body.
    p.setPen(QPen(edge, std::max(1.0, 0.4 * u)));
    p.setBrush(to_qcolor(CAR_FILL));
    p.drawRoundedRect(R(32, 4, 36, 4), u, u);
    p.drawRoundedRect(R(41, 93, 18, 4), u, u);  // narrow: the rear labels sit beside it
    // The axles run between the inner tyre edges at 34 and 66, at the middle of the tyres: 14 + 9
    // = 23 and 70 + 9 = 79. Moving a tyre means moving its axle too.
    p.drawLine(P(34, 23), P(66, 23));
    p.drawLine(P(34, 79), P(66, 79));
    QPainterPath body;
    // Clockwise from the front left, mirrored about x = 50. The widest part, 38 to 62, limits the
    // room for brakes and sensor lists.
    const std::array<std::pair<double, double>, 12> outline = {{{44, 8},
                                                                {56, 8},
                                                                {59, 20},
                                                                {62, 30},
                                                                {62, 72},
                                                                {59, 86},
                                                                {55, 93},
                                                                {45, 93},
                                                                {41, 86},
                                                                {38, 72},
                                                                {38, 30},
                                                                {41, 20}}};
    body.moveTo(P(outline[0].first, outline[0].second));
    for (std::size_t i = 1; i < outline.size(); ++i)
        body.lineTo(P(outline[i].first, outline[i].second));
    body.closeSubpath();
    p.drawPath(body);

    // Sensor icons in the body: helmet, fuel tank, engine block, gearbox, differential.
    auto icon_pen = QPen(QColor(0, 0, 0, 140), std::max(1.0, 0.3 * u));
    p.setPen(icon_pen);
    p.setBrush(to_qcolor(panel.sensor(OverviewSensor::heart_rate).color()));
    p.drawEllipse(P(50, 34), 3.5 * u, 3.5 * u);
    p.setBrush(to_qcolor(panel.sensor(OverviewSensor::fuel_level).color()));
    p.drawRoundedRect(R(44, 40, 12, 7), u, u);
    p.setBrush(to_qcolor(panel.engine_block_color()));
    p.drawRoundedRect(R(42, 50, 16, 14), u, u);
    // The engine block's brush is still set, so these circles show as outlines in the block's
    // colour.
    for (int i = 0; i < 3; ++i) p.drawEllipse(P(46 + 4 * i, 57), 1.3 * u, 1.3 * u);  // cylinders
    p.setBrush(to_qcolor(panel.sensor(OverviewSensor::trans_temp).color()));
    p.drawRoundedRect(R(46, 66, 8, 6), u, u);
    p.setBrush(to_qcolor(panel.sensor(OverviewSensor::diff_temp).color()));
    p.drawEllipse(P(50, 79), 3 * u, 3 * u);

    // Sensor values beside the car.
    p.setFont(text_font(font_px));
    for (const SensorPlace& place : SENSOR_PLACES) {
        const Sensor& sensor = panel.sensor(place.sensor);
        const double y = SENSOR_ROWS_TOP + SENSOR_ROW_H * place.row;
        // The left list ends at 2 + 16 + 18 = 36, short of the body at 38; the right one starts at
        // 64, past the body's edge at 62.
        const double x = place.left_side ? 2 : 64;
        const Rgba color = sensor.color();
        p.setPen(Qt::NoPen);
        p.setBrush(to_qcolor(color));
        p.drawEllipse(P(x + 1.5, y + SENSOR_ROW_H / 2), 1.3 * u, 1.3 * u);
        p.setPen(to_qcolor(ColorScheme::get_secondary_text()).lighter(150));
        p.drawText(R(x + 4, y, 18, SENSOR_ROW_H), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(place.caption));
        p.setPen(sensor.enabled ? to_qcolor(color) : to_qcolor(OVERVIEW_DISABLED_COLOR));
        // "off" marks a sensor disabled in the settings, while "--" marks an enabled one that has
        // no value.
        p.drawText(R(x + 16, y, 18, SENSOR_ROW_H), Qt::AlignRight | Qt::AlignVCenter,
                   sensor.enabled ? value_text(sensor.reading) : QStringLiteral("off"));
    }

    // Wheel corners.
    for (std::size_t c = 0; c < 4; ++c) {
        const CornerPlace& place = CORNER_PLACES[c];
        const Corner& corner = panel.corners[c];
        const QRectF tyre = R(place.tyre_left, place.tyre_top, TYRE_W, TYRE_H);
        const std::size_t zones = corner.zones.size();
        p.setPen(Qt::NoPen);
        // No zones means one grey tyre. With zones, a strip lacking a value gets TYRE_EMPTY
        // instead, so its neighbours keep their heat colours.
        if (zones == 0) {
            p.setBrush(to_qcolor(OVERVIEW_DISABLED_COLOR));
            p.drawRoundedRect(tyre, 1.5 * u, 1.5 * u);
        } else {
            // Zone 1 lies next to the car: right to left on the left side.
            const double zone_w = tyre.width() / static_cast<double>(zones);
            // The clip cuts the square strips to the rounded tyre. It has to be undone before the
            // outline, brake and labels, which would otherwise be cut off too.
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(tyre, 1.5 * u, 1.5 * u);
            p.setClipPath(clip);
            for (std::size_t z = 0; z < zones; ++z) {
                const Reading& r = corner.zones[z];
                // With three zones on the left side, zone 1 (z = 0) takes slot 2, the right edge;
                // on the right side it takes slot 0, the left edge. Both lie next to the car.
                const double slot =
                    place.left_side ? static_cast<double>(zones - 1 - z) : static_cast<double>(z);
                p.setBrush(to_qcolor(r.data && r.value ? tire_zone_color(*r.value) : TYRE_EMPTY));
                // The extra half pixel overlaps the next strip, so antialiasing leaves no thin
                // seam; the clip removes what sticks out of the tyre.
                p.drawRect(
                    QRectF(tyre.left() + slot * zone_w, tyre.top(), zone_w + 0.5, tyre.height()));
            }
            p.restore();
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 160), std::max(1.0, 0.3 * u)));
        p.drawRoundedRect(tyre, 1.5 * u, 1.5 * u);

        // Brake disc between the tyre and the body.
        const QRectF brake = place.left_side
                                 ? R(place.tyre_left + TYRE_W + 0.6, place.tyre_top + 5, 2.4, 8)
                                 : R(place.tyre_left - 3.0, place.tyre_top + 5, 2.4, 8);
        // True when there is a brake value to colour, whatever the temperature.
        const bool brake_hot = corner.brake_enabled && corner.brake.data && corner.brake.value;
        p.setPen(Qt::NoPen);
        p.setBrush(
            to_qcolor(brake_hot ? brake_color(*corner.brake.value) : OVERVIEW_DISABLED_COLOR));
        p.drawRoundedRect(brake, 0.6 * u, 0.6 * u);

        // Labels: zone values in the outer column (several zones) or below the
        // tyre (one zone); pressure and brake values below the tyre or outside.
        const double outer_x = place.left_side ? 1 : 77;
        const Qt::Alignment outer_align =
            (place.left_side ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const QRectF outer_col = R(outer_x, place.tyre_top, 22, TYRE_H);
        // Lines stacked under the tyre, in the order added. There are at most two: the single
        // zone's value or the pressure beside several zones, then the brake.
        std::vector<std::pair<QString, QColor>> below;
        if (zones == 1) {
            const Reading& r = corner.zones.front();
            below.emplace_back(
                value_text(r),
                to_qcolor(r.data && r.value ? tire_zone_color(*r.value) : OVERVIEW_DISABLED_COLOR));
        } else if (zones > 1) {
            // Lines shrink once there are more than five zones. Three zones take 4.5 each; eight
            // take 3 each, a block of 24 centred on the 18 high tyre, so it reaches 3 units past
            // both ends.
            const double line_h = std::min(4.5, 24.0 / static_cast<double>(zones));
            const double top = place.tyre_top + (TYRE_H - line_h * static_cast<double>(zones)) / 2;
            p.setFont(text_font(
                std::max(7, static_cast<int>(std::lround(std::min(3.4, line_h * 0.8) * u)))));
            for (std::size_t z = 0; z < zones; ++z) {
                const Reading& r = corner.zones[z];
                p.setPen(to_qcolor(r.data && r.value ? tire_zone_color(*r.value)
                                                     : OVERVIEW_DISABLED_COLOR));
                p.drawText(R(outer_x, top + line_h * static_cast<double>(z), 22, line_h),
                           outer_align, value_text(r));
            }
            // The zone font may be smaller, and the labels below the tyre rely on the normal size
            // being set.
            p.setFont(text_font(font_px));
        }
        QFont bold = text_font(font_px);
        bold.setBold(true);
        if (corner.pressure_enabled) {
            const QString text = value_text(corner.pressure);
            const QColor white = to_qcolor(ColorScheme::get_light_primary_text());
            // Several zones already fill the outer column, so the pressure moves below the tyre.
            // Otherwise it has that column to itself, in bold.
            if (zones > 1) {
                below.emplace_back(text, white);
            } else {
                p.setFont(bold);
                p.setPen(white);
                p.drawText(outer_col, outer_align, text);
                p.setFont(text_font(font_px));
            }
        }
        if (corner.brake_enabled)
            below.emplace_back(
                value_text(corner.brake),
                to_qcolor(brake_hot ? brake_color(*corner.brake.value) : OVERVIEW_DISABLED_COLOR));
        double y = place.tyre_top + TYRE_H + 0.5;
        for (const auto& [text, color] : below) {
            p.setPen(color);
            // The box is wider than the tyre and centred on it. For a left tyre it ends at 40.5,
            // just short of the rear wing at 41.
            p.drawText(R(place.tyre_left + TYRE_W / 2 - 11, y, 22, 4.5), Qt::AlignCenter, text);
            y += 4.5;
        }
    }

    // A title is set just for panels built from a source, which is why panel.source can be
    // dereferenced here.
    if (!panel.title.isEmpty()) {
        ColorSequence fallback;
        ColorSequence& colors = context_.color_sequence ? *context_.color_sequence : fallback;
        p.setFont(text_font(font_px));
        p.setPen(to_qcolor(colors.get_color(panel.source->to_string())));
        // The title box ends at x = 31, before the front wing at 32, so longer titles are
        // shortened with an ellipsis.
        p.drawText(
            R(1, 0, 30, 7), Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(panel.title, Qt::ElideRight, static_cast<int>(30 * u)));
    }
}

}  // namespace dravik::ui
