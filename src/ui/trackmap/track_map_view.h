#pragma once
// TrackMapView: every picture of a track. Projects geographic points (Mercator),
// fits the track outline into the widget with north at the top, and draws on
// it named paths (plain or coloured by heat values), the start/finish, finish
// and numbered sector icons, and named position markers.
//
// The outline, paths and icons are drawn into an off-screen picture, redrawn
// REDRAW_TRIGGER_MS after a change; markers are drawn over it on every paint,
// so moving one never redraws the picture.
#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "dash/track_projection.h"
#include "geo/geo_point.h"

namespace dravik::ui {

class TrackMapView : public QWidget {
    Q_OBJECT
  public:
    using HeatValues = std::vector<std::optional<double>>;
    static constexpr int REDRAW_TRIGGER_MS = 200;

    struct Path {
        ThinnedPath points;  // projected, thinned; shifted when drawn
        QColor color;
        bool drawn = false;  // the picture holds its line
    };
    struct Marker {
        QColor color;
        std::optional<ProjectedPoint> point;
        double scale = 1.0;
    };

    explicit TrackMapView(QWidget* parent = nullptr);
    ~TrackMapView() override;

    // The outline; an empty list clears it.
    void setTrackPoints(const std::vector<GeoPoint>& points);
    void set_sector_points(std::vector<GeoPoint> points);
    void set_start_point(std::optional<GeoPoint> point);
    void set_finish_point(std::optional<GeoPoint> point);
    const std::vector<GeoPoint>& sector_points() const { return sector_points_; }
    const std::optional<GeoPoint>& start_point() const { return start_point_; }
    const std::optional<GeoPoint>& finish_point() const { return finish_point_; }

    // Paths, drawn in the order they were added. Adding under an existing key replaces it.
    void add_path(const std::string& key, const std::vector<GeoPoint>& points, const QColor& color);
    // Extends the path and draws the new stretch at once; unknown keys are logged and ignored.
    void append_path(const std::string& key, const std::vector<GeoPoint>& points);
    const Path* get_path(const std::string& key) const;
    void remove_path(const std::string& key);
    // Empties the path, keeping its key and colour.
    void clear_path(const std::string& key);
    void clear_paths();

    void set_heat_range(double min, double max);
    double heat_min() const { return heat_min_; }
    double heat_max() const { return heat_max_; }
    // One value per point given to the path with the same key.
    void add_heat_values(const std::string& key, HeatValues values);
    void append_heat_values(const std::string& key, const HeatValues& values);
    void remove_heat_values(const std::string& key);
    void clear_heat_values();
    // The colour runs the path with this key is drawn in (empty without heat).
    std::vector<HeatRun> heat_runs_of(const std::string& key) const;

    void add_marker(const std::string& key, const QColor& color);
    const Marker* get_marker(const std::string& key) const;
    // Moves the marker (null: keeps its point) and returns its screen position,
    // null for an unknown marker or one without a point.
    std::optional<QPointF> update_marker(const std::string& key,
                                         std::optional<GeoPoint> point = std::nullopt);
    void remove_marker(const std::string& key);
    void clear_markers();

    // Redraws the off-screen picture now.
    void redraw_track();

    void set_track_color(const QColor& color);
    QColor track_color() const { return track_color_; }
    void set_simplified_view(bool on);
    bool simplified_view() const { return simplified_; }
    void set_target_scale(double scale);
    void set_marker_scale(double scale);

    // Where things are drawn, for the owner and the tests.
    const TrackFit& fit() const { return fit_; }
    ScreenPoint screen_point(const GeoPoint& point) const {
        return fit_.to_screen(project_point(point));
    }
    std::optional<QPointF> marker_position(const std::string& key) const;
    std::size_t picture_redraws() const { return redraws_; }
    bool redraw_pending() const { return redraw_timer_ != 0; }
    const QPixmap& picture() const { return picture_; }
    // Icons drawn in the last picture: start/finish, finish and sectors.
    int icons_drawn() const { return icons_drawn_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refit();
    // A change of what is drawn: the picture is redrawn after REDRAW_TRIGGER_MS.
    // Geometry changes restart the wait; data changes keep a pending one, so a
    // stream of appends still redraws at least every REDRAW_TRIGGER_MS.
    void schedule_redraw(bool restart);
    void draw_outline(class QPainter& p) const;
    void draw_path(QPainter& p, const std::string& key, const Path& path, std::size_t from) const;
    void draw_icons(QPainter& p);
    QPolygonF screen_polygon(const std::vector<ProjectedPoint>& points, std::size_t from) const;
    std::size_t heat_order(const std::string& key, std::size_t& heat_paths) const;

    std::vector<ProjectedPoint> outline_;
    ProjectedBounds outline_bounds_, bounds_;
    std::vector<GeoPoint> sector_points_;
    std::optional<GeoPoint> start_point_, finish_point_;
    std::vector<std::string> path_order_;
    std::map<std::string, Path> paths_;
    std::map<std::string, HeatValues> heat_;
    double heat_min_ = 0, heat_max_ = 100;
    std::map<std::string, Marker> markers_;

    QColor track_color_ = QColor::fromRgbF(0.5, 0.5, 0.5, 1);
    bool simplified_ = false;
    double target_scale_ = 1.0, marker_scale_ = 1.0;

    TrackFit fit_;
    QPixmap picture_;
    TimerId redraw_timer_ = 0;
    std::size_t redraws_ = 0;
    int icons_drawn_ = 0;
};

}  // namespace dravik::ui
