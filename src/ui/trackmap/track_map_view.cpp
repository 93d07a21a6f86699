/*
 * Keeps track data as projected points and turns it into pixels through one shared fit_. The
 * setters store their data, refit where the bounds may change, and call schedule_redraw(); its
 * timer runs redraw_track(), which paints outline, paths and icons into picture_. paintEvent()
 * then puts that picture on the widget and adds the markers. append_path() takes a shortcut: while
 * the bounds hold, it draws the new stretch straight into the existing picture. That works only
 * because fit_ is then still the one the picture was drawn with.
 */
#include "ui/trackmap/track_map_view.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "core/paths.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// The icons ship under resource/trackmap beside the program; a missing file
// is logged once and replaced by a plain disc.
const QImage& icon_image(const char* file) {
    // A std::map never moves its elements, so references handed out earlier stay valid when
    // another icon is added.
    static std::map<std::string, QImage> cache;
    auto it = cache.find(file);
    if (it != cache.end()) return it->second;
    const std::string base =
        paths::resource_base_dir(QCoreApplication::applicationDirPath().toStdString());
    const QString path = QString::fromStdString(base + "/resource/trackmap/" + file);
    QImage image(path);
    if (image.isNull()) {
        log::warning("TrackMapView: could not load icon {}", path.toStdString());
        image = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::white);
        // The circle is set 4 in from the edge so that its 3 wide pen, reaching to 2.5, is not cut
        // off.
        p.drawEllipse(QRectF(4, 4, 56, 56));
    }
    // QPainter cannot paint on indexed images, which a PNG may load as. The conversion gives
    // tinted() a format it can compose on, and the replacement disc is cached in the same way.
    return cache.emplace(file, image.convertToFormat(QImage::Format_ARGB32_Premultiplied))
        .first->second;
}

// The icon multiplied by the colour, keeping its own transparency.
QImage tinted(const QImage& icon, const QColor& color) {
    // The copy shares its pixels with the cached icon until the painter starts, when Qt detaches
    // it, so the cache is not coloured.
    QImage out = icon;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(out.rect(), color);
    // The fill has also coloured the transparent pixels. DestinationIn scales every pixel by the
    // icon's alpha and so cuts the shape out again.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, icon);
    return out;
}

QColor rgba_color(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

// Long lines are stroked in pieces that share their end points: the
// rasteriser's cost grows with the crossings of one path, and a session of
// laps crosses itself at every lap.
constexpr int STROKE_PIECE = 256;

void draw_polyline(QPainter& p, const QPointF* points, int count) {
    for (int start = 0; start < count - 1; start += STROKE_PIECE) {
        // One point more than the step, so that neighbouring pieces share an end point and no gap
        // appears. With 600 points the pieces are 0 to 256, 256 to 512 and 512 to 599.
        const int n = std::min(STROKE_PIECE + 1, count - start);
        p.drawPolyline(points + start, n);
    }
    // The loop does not run for a single point, which would otherwise vanish. A count of zero
    // draws nothing.
    if (count == 1) p.drawPoint(points[0]);
}

}  // namespace

TrackMapView::TrackMapView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(8, 8);
}

// A pending redraw holds a bare this and would run on a destroyed view.
TrackMapView::~TrackMapView() { ui_clock().cancel(redraw_timer_); }

// ---- outline and icons ----

void TrackMapView::setTrackPoints(const std::vector<GeoPoint>& points) {
    outline_ = project_points(points);
    // Widening can only enlarge the bounds, so they start again from empty; otherwise the previous
    // track's extent would remain in them.
    outline_bounds_ = {};
    outline_bounds_.widen(outline_);
    refit();
    schedule_redraw(false);
}

void TrackMapView::set_sector_points(std::vector<GeoPoint> points) {
    // Icon points do not count towards the bounds, so no refit is needed here or for the start and
    // finish points.
    sector_points_ = std::move(points);
    schedule_redraw(false);
}

void TrackMapView::set_start_point(std::optional<GeoPoint> point) {
    start_point_ = point;
    schedule_redraw(false);
}

void TrackMapView::set_finish_point(std::optional<GeoPoint> point) {
    finish_point_ = point;
    schedule_redraw(false);
}

// ---- paths ----

void TrackMapView::add_path(const std::string& key, const std::vector<GeoPoint>& points,
                            const QColor& color) {
    // paths_ is sorted by key, so the drawing order is kept apart in path_order_. Both must hold
    // the same keys. A replaced path keeps its old place in the order.
    if (!paths_.count(key)) path_order_.push_back(key);
    Path& path = paths_[key];
    path = Path{};
    path.color = color;
    path.points.append(project_points(points));
    refit();
    schedule_redraw(false);
}

void TrackMapView::append_path(const std::string& key, const std::vector<GeoPoint>& points) {
    auto it = paths_.find(key);
    if (it == paths_.end()) {
        log::warning("Trackmap: cannot append path for {}", key);
        return;
    }
    Path& path = it->second;
    // Thinning may keep fewer points than were given, so the new ones are found by comparing the
    // kept count before and after.
    const std::size_t before = path.points.kept().size();
    path.points.append(project_points(points));
    const auto& kept = path.points.kept();
    // Equal bounds mean that the fit, and with it every pixel already drawn, still holds.
    const ProjectedBounds old = bounds_;
    for (std::size_t i = before; i < kept.size(); ++i) bounds_.widen(kept[i]);
    if (!(bounds_ == old)) {
        // The path left the picture: everything moves.
        refit();
        schedule_redraw(false);
        return;
    }
    // Extend the drawn line at once, joined to where it ended.
    if (path.drawn && !picture_.isNull() && kept.size() > before && !simplified_) {
        QPainter p(&picture_);
        p.setRenderHint(QPainter::Antialiasing);
        // Starts one point early so that the segment joining old and new is drawn too. With 10
        // points kept before and 3 new ones, it draws points 9 to 12.
        draw_path(p, key, path, before > 0 ? before - 1 : 0);
        update();
    } else if (!path.drawn) {
        // A path that is not in the picture yet, either new or left out by the simplified view,
        // has no line to extend and waits for the full redraw.
        schedule_redraw(false);
    }
}

const TrackMapView::Path* TrackMapView::get_path(const std::string& key) const {
    auto it = paths_.find(key);
    return it == paths_.end() ? nullptr : &it->second;
}

void TrackMapView::remove_path(const std::string& key) {
    if (!paths_.erase(key)) return;
    std::erase(path_order_, key);
    refit();
    schedule_redraw(false);
}

void TrackMapView::clear_path(const std::string& key) {
    auto it = paths_.find(key);
    if (it == paths_.end()) return;
    const QColor color = it->second.color;
    // A fresh Path also resets the drawn mark, so append_path() will not extend a line of which
    // nothing is left. The key keeps its place in path_order_, unlike after remove_path().
    it->second = Path{};
    it->second.color = color;
    refit();
    schedule_redraw(false);
}

void TrackMapView::clear_paths() {
    // Heat values are stored separately and stay. A path added later under the same key is drawn
    // with them until they are removed.
    paths_.clear();
    path_order_.clear();
    refit();
    schedule_redraw(false);
}

// ---- heat ----

void TrackMapView::set_heat_range(double min, double max) {
    if (heat_min_ == min && heat_max_ == max) return;
    heat_min_ = min;
    heat_max_ = max;
    // Without heat values the range colours nothing, so the picture is still right.
    if (!heat_.empty()) schedule_redraw(false);
}

void TrackMapView::add_heat_values(const std::string& key, HeatValues values) {
    heat_[key] = std::move(values);
    schedule_redraw(false);
}

void TrackMapView::append_heat_values(const std::string& key, const HeatValues& values) {
    // Creates the list if the key has none, and from then on the path counts as one with heat.
    auto& list = heat_[key];
    list.insert(list.end(), values.begin(), values.end());
    // A drawn path takes its new values with the stretch appended next.
    const auto path = paths_.find(key);
    // append_path() reads the values at the moment it draws, so they should be appended before the
    // points they belong to.
    if (path == paths_.end() || !path->second.drawn) schedule_redraw(false);
}

void TrackMapView::remove_heat_values(const std::string& key) {
    if (heat_.erase(key)) schedule_redraw(false);
}

void TrackMapView::clear_heat_values() {
    if (heat_.empty()) return;
    heat_.clear();
    schedule_redraw(false);
}

std::vector<HeatRun> TrackMapView::heat_runs_of(const std::string& key) const {
    const auto path = paths_.find(key);
    const auto heat = heat_.find(key);
    if (path == paths_.end() || heat == heat_.end()) return {};
    // There is one value per point given, but the path holds thinned points, so its scale() goes
    // along with both. draw_path() makes the same call, with a starting point added.
    return heat_runs(path->second.points.kept().size(), path->second.points.scale(), heat->second,
                     heat_min_, heat_max_);
}

// The place of the key among the paths drawn with heat, and how many there are.
std::size_t TrackMapView::heat_order(const std::string& key, std::size_t& heat_paths) const {
    heat_paths = 0;
    std::size_t order = 0;
    // With paths a, b and c, and heat on a and c, the key c gets place 1 of 2. A key without heat
    // gets 0. draw_path() derives the line width from the two numbers.
    for (const std::string& k : path_order_) {
        if (!heat_.count(k)) continue;
        if (k == key) order = heat_paths;
        ++heat_paths;
    }
    return order;
}

// ---- markers ----

void TrackMapView::add_marker(const std::string& key, const QColor& color) {
    // Adding under an existing key changes its colour and scale but keeps its point, so the marker
    // stays where it is.
    Marker& m = markers_[key];
    m.color = color;
    m.scale = marker_scale_;
    update();
}

const TrackMapView::Marker* TrackMapView::get_marker(const std::string& key) const {
    auto it = markers_.find(key);
    return it == markers_.end() ? nullptr : &it->second;
}

std::optional<QPointF> TrackMapView::marker_position(const std::string& key) const {
    const Marker* m = get_marker(key);
    if (!m || !m->point) return std::nullopt;
    double x, y;
    // The stored point is projected, not in pixels, so the position follows each refit without the
    // owner moving the marker.
    fit_.to_screen(*m->point, x, y);
    return QPointF(x, y);
}

std::optional<QPointF> TrackMapView::update_marker(const std::string& key,
                                                   std::optional<GeoPoint> point) {
    auto it = markers_.find(key);
    if (it == markers_.end()) return std::nullopt;
    if (point) {
        it->second.point = project_point(*point);
        // A marker that gets a point is raised to the minimum scale if it was smaller. A call
        // without a point changes neither.
        it->second.scale = std::max(it->second.scale, MIN_MARKER_SCALE);
    }
    // Only the widget repaints: the picture below stays as it is.
    update();
    return marker_position(key);
}

void TrackMapView::remove_marker(const std::string& key) {
    if (markers_.erase(key)) update();
}

void TrackMapView::clear_markers() {
    markers_.clear();
    update();
}

// ---- appearance ----

void TrackMapView::set_track_color(const QColor& color) {
    if (track_color_ == color) return;
    track_color_ = color;
    schedule_redraw(false);
}

void TrackMapView::set_simplified_view(bool on) {
    if (simplified_ == on) return;
    simplified_ = on;
    schedule_redraw(false);
}

void TrackMapView::set_target_scale(double scale) {
    target_scale_ = scale;
    schedule_redraw(false);
}

void TrackMapView::set_marker_scale(double scale) {
    // Remembered for markers added later as well as applied to those that exist.
    marker_scale_ = scale;
    for (auto& [key, m] : markers_) m.scale = scale;
    update();
}

// ---- fitting and drawing ----

void TrackMapView::refit() {
    // Rebuilt from the outline each time, because bounds that are only widened could not shrink
    // after a path is removed.
    bounds_ = outline_bounds_;
    for (const auto& [key, path] : paths_) bounds_.widen(path.points.kept());
    // The size is in logical units, not device pixels; the picture's pixel ratio takes care of the
    // difference.
    fit_ = TrackFit::fit(bounds_, width(), height());
}

void TrackMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a change of size the fit and the picture still hold.
    if (event->oldSize() == event->size()) return;
    refit();
    schedule_redraw(true);
}

void TrackMapView::schedule_redraw(bool restart) {
    if (redraw_timer_ != 0) {
        // A pending redraw will pick up the new data anyway. Data changes at 0, 50 and 190 ms give
        // one redraw at 200 ms, while resizes at those times push it to 390 ms, so dragging a
        // window edge does not redraw over and over.
        if (!restart) return;
        ui_clock().cancel(redraw_timer_);
    }
    redraw_timer_ = ui_clock().schedule_once(REDRAW_TRIGGER_MS, [this] {
        // Cleared first, so that redraw_track() does not try to cancel the timer it is running
        // from.
        redraw_timer_ = 0;
        redraw_track();
    });
}

QPolygonF TrackMapView::screen_polygon(const std::vector<ProjectedPoint>& points,
                                       std::size_t from) const {
    QPolygonF out;
    // The sizes are unsigned, so a start beyond the end would wrap round to a huge number without
    // the min().
    out.reserve(int(points.size() - std::min(from, points.size())));
    for (std::size_t i = from; i < points.size(); ++i) {
        double x, y;
        fit_.to_screen(points[i], x, y);
        out << QPointF(x, y);
    }
    return out;
}

void TrackMapView::draw_outline(QPainter& p) const {
    if (outline_.empty()) return;
    const double w = outline_line_width(height());
    p.setPen(QPen(track_color_, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPolygonF line = screen_polygon(outline_, 0);
    if (line.size() == 1 || fit_.scale == 0) {
        // A degenerate outline is one point at the centre.
        p.drawPoint(line.front());
        return;
    }
    // drawPolygon() joins the last point to the first and so closes the lap; the empty brush keeps
    // the inside clear.
    p.drawPolygon(line);
}

void TrackMapView::draw_path(QPainter& p, const std::string& key, const Path& path,
                             std::size_t from) const {
    const auto& kept = path.points.kept();
    if (kept.empty()) return;
    const auto heat = heat_.find(key);
    if (heat == heat_.end()) {
        // Joins of a line this thin are below a pixel: round ones only cost time.
        p.setPen(QPen(path.color, plain_path_line_width(height()), Qt::SolidLine, Qt::FlatCap,
                      Qt::BevelJoin));
        // Only the points from the start index on are converted, which keeps a short append to a
        // long path cheap.
        const QPolygonF line = screen_polygon(kept, from);
        draw_polyline(p, line.constData(), int(line.size()));
        return;
    }
    std::size_t heat_paths = 0;
    const std::size_t order = heat_order(key, heat_paths);
    const double w = heat_path_line_width(height(), heat_paths, order);
    // The whole path is converted here even for an append, because the runs' indices count from
    // its beginning.
    const QPolygonF line = screen_polygon(kept, 0);
    for (const HeatRun& run :
         heat_runs(kept.size(), path.points.scale(), heat->second, heat_min_, heat_max_, from)) {
        p.setPen(QPen(rgba_color(run.color), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The last index belongs to the run: one from 4 to 9 has 6 points.
        draw_polyline(p, line.constData() + run.first, int(run.last - run.first + 1));
    }
}

void TrackMapView::draw_icons(QPainter& p) {
    const double size = target_icon_size(height(), target_scale_);
    if (size < 1) return;
    auto place = [&](const GeoPoint& at) {
        double x, y;
        fit_.to_screen(project_point(at), x, y);
        // Centred on the point: a 20 wide icon at (100, 50) has its corner at (90, 40).
        return QRectF(x - size / 2, y - size / 2, size, size);
    };
    const QImage& flag = icon_image("startfinish_64px.png");
    if (GeoPoint::is_valid(start_point_)) {
        p.drawImage(place(*start_point_), tinted(flag, QColor::fromRgbF(0, 1, 0, 1)));
        ++icons_drawn_;
    }
    if (GeoPoint::is_valid(finish_point_)) {
        p.drawImage(place(*finish_point_), tinted(flag, QColor::fromRgbF(1, 0, 0, 1)));
        ++icons_drawn_;
    }
    if (sector_points_.empty()) return;
    // Tinted once before the loop, since all sectors share the picture and differ only in the
    // number written over it.
    const QImage sector = tinted(icon_image("sector_64px.png"), QColor::fromRgbF(1, 1, 0, 1));
    // A size of 40 gives 24. At a size of 1 the product is 0.6 and rounds down to 0, so the lower
    // limit of 1 keeps the font size valid.
    QFont font = text_font(std::max(1, int(size * 0.8 * 0.75)));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    for (std::size_t i = 0; i < sector_points_.size(); ++i) {
        // Skipped sectors keep their number: if the second of three is invalid, the icons read 1
        // and 3.
        if (!sector_points_[i].valid()) continue;
        const QRectF at = place(sector_points_[i]);
        p.drawImage(at, sector);
        p.drawText(at, Qt::AlignCenter, QString::number(i + 1));
        ++icons_drawn_;
    }
}

void TrackMapView::redraw_track() {
    // The owner can call this directly, and a redraw still waiting would only repeat the work.
    if (redraw_timer_ != 0) {
        ui_clock().cancel(redraw_timer_);
        redraw_timer_ = 0;
    }
    refit();
    ++redraws_;
    icons_drawn_ = 0;
    const qreal dpr = devicePixelRatioF();
    // At a ratio of 1.5 a 100 by 50 widget gets 150 by 75 pixels. Setting the ratio on the picture
    // lets all the drawing code go on in widget coordinates.
    const QSize pixels = size() * dpr;
    // An empty widget gets a null picture, which both paintEvent() and append_path() check for
    // before using it.
    if (pixels.isEmpty()) {
        picture_ = QPixmap();
        return;
    }
    picture_ = QPixmap(pixels);
    picture_.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined until it is filled.
    picture_.fill(Qt::transparent);
    QPainter p(&picture_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw_outline(p);
    // Done before the simplified check, so that in that view no path claims to be in the picture
    // and append_path() does not draw into it.
    for (auto& [key, path] : paths_) path.drawn = false;
    if (!simplified_) {
        for (const std::string& key : path_order_) {
            // at() throws if path_order_ names a key that paths_ lacks, which is why the two are
            // changed together.
            Path& path = paths_.at(key);
            draw_path(p, key, path, 0);
            path.drawn = true;
        }
        // Last, so that the icons lie over the lines.
        draw_icons(p);
    }
    update();
}

void TrackMapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Until the next redraw a picture of another size is stretched to fit.
    if (!picture_.isNull()) p.drawPixmap(rect(), picture_);
    const double h = height();
    // The map goes by key, so where markers overlap the one with the later key is on top,
    // whichever was added first.
    for (const auto& [key, m] : markers_) {
        const auto at = marker_position(key);
        if (!at) continue;
        // The circle's radius and its line width are both the marker size.
        const double radius = std::max(2.0, marker_size(h, m.scale));
        QColor fill = m.color;
        fill.setAlphaF(0.6f);
        // The pen is centred on the circle's edge. At a radius of 4 it covers 2 to 6 from the
        // centre, a solid ring around a paler middle, so the marker is 12 across in all.
        p.setPen(QPen(m.color, radius));
        p.setBrush(fill);
        p.drawEllipse(*at, radius, radius);
    }
}

}  // namespace dravik::ui
