#pragma once
// RaceTrackView: a TrackMapView showing one library track (outline, sectors,
// start/finish and finish), in the theme's primary colour, with reference
// marks and map paths named by their owner.
#include <QWidget>
#include <optional>

#include "library/track_map.h"
#include "ui/trackmap/track_map_view.h"

namespace dravik::ui {

class RaceTrackView : public QWidget {
    Q_OBJECT
  public:
    explicit RaceTrackView(QWidget* parent = nullptr);

    // Shows the track; null clears the outline, sectors and icons.
    void loadTrack(const TrackMap* track);
    const std::optional<TrackMap>& track() const { return track_; }

    void set_track_color(const QColor& color) { view_->set_track_color(color); }
    QColor track_color() const { return view_->track_color(); }
    void set_simplified_view(bool on) { view_->set_simplified_view(on); }
    bool simplified_view() const { return view_->simplified_view(); }

    // Adds the mark only when there is none under the key.
    void add_reference_mark(const std::string& key, const QColor& color);
    std::optional<QPointF> update_reference_mark(const std::string& key, const GeoPoint& point) {
        return view_->update_marker(key, point);
    }
    void remove_reference_mark(const std::string& key) { view_->remove_marker(key); }

    void add_map_path(const std::string& key, const std::vector<GeoPoint>& points,
                      const QColor& color) {
        view_->add_path(key, points, color);
    }
    void append_map_path(const std::string& key, const std::vector<GeoPoint>& points) {
        view_->append_path(key, points);
    }
    void remove_map_path(const std::string& key) { view_->remove_path(key); }

    void set_heat_range(double min, double max) { view_->set_heat_range(min, max); }
    void add_heat_values(const std::string& key, TrackMapView::HeatValues values) {
        view_->add_heat_values(key, std::move(values));
    }
    void append_heat_values(const std::string& key, const TrackMapView::HeatValues& values) {
        view_->append_heat_values(key, values);
    }
    void remove_heat_values(const std::string& key) { view_->remove_heat_values(key); }
    void clear_heat_values() { view_->clear_heat_values(); }

    TrackMapView* view() const { return view_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    TrackMapView* view_;
    std::optional<TrackMap> track_;
};

}  // namespace dravik::ui
