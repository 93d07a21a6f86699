#pragma once
// "Track Map": the race track near the driven path, each source's path in its
// colour (or coloured by a heat channel) and a marker at the shown sample. The
// track is picked from the library near the path's centre, preferring the
// tracks the user chose before (preference analysis_map/track_selections).
// Zoom enlarges the map around the gauge's centre and keeps the marker centred.
#include <QPointF>
#include <optional>
#include <string>
#include <vector>

#include "library/track_manager.h"
#include "ui/gauges/base_gauge.h"

class QLabel;

namespace dravik::ui {

class IconButton;
class RaceTrackView;

class TrackmapGauge : public BaseGauge {
    Q_OBJECT
  public:
    static constexpr const char* PREFS_SECTION = "analysis_map";
    static constexpr const char* PREFS_SELECTIONS = "track_selections";
    static constexpr double ZOOM_STEP = 0.1;
    static constexpr double MIN_ZOOM = 1.0;
    static constexpr double FOLLOW_ZOOM = 1.01;  // above this the view follows the marker
    static constexpr double PINCH_FACTOR =
        5e-09;  // zoom per pixel of finger spread, per width squared

    explicit TrackmapGauge(QWidget* parent = nullptr);
    ~TrackmapGauge() override;

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void clear_data(const SourceRef& source) override;
    void destroy_gauge() override;

    void zoom_in();
    // Refused (false) when it would go below MIN_ZOOM.
    bool zoom_out();
    void center_map();
    // Two fingers moved apart by `spread_change` pixels since their last move.
    void pinch(double spread_change);
    double zoom_scale() const { return zoom_scale_; }

    RaceTrackView* track_view() const { return view_; }
    const TrackManager::TrackPtr& current_track() const { return track_; }
    bool unknown_track() const { return unknown_track_; }
    QString title() const { return title_; }
    // The saved selections as the gauge reads them.
    std::vector<std::string> saved_selections() const;
    std::size_t source_count() const { return sources_.size(); }
    // The heat legend's place, empty without a heat channel.
    QRect legend_rect() const;
    // The area the map is fitted to (the gauge less the legend).
    QRect map_rect() const;
    IconButton* center_button() const { return center_button_; }
    IconButton* zoom_in_button() const { return zoom_in_button_; }
    IconButton* zoom_out_button() const { return zoom_out_button_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct SourcePath {
        SourceRef source;
        std::string key;
        const ChannelData* latitude = nullptr;  // held by the base gauge
        const ChannelData* longitude = nullptr;
        const ChannelData* heat = nullptr;
        std::vector<GeoPoint> points;  // every position drawn, for the map centre
        std::optional<std::size_t> index;
    };
    std::string latitude_channel() const;
    std::string longitude_channel() const;
    std::string heat_channel() const;
    void rebuild();
    void choose_track(bool record_centre);
    // Steps c to f of the choice: centre, pick, show. False when no track was found.
    bool find_track(bool record_centre);
    // The upper medians of every source's drawn positions.
    std::optional<GeoPoint> path_centre() const;
    void show_track(TrackManager::TrackPtr track);
    void save_selections(const std::vector<std::string>& selections);
    void set_zoom(double zoom);
    void place_view();
    void follow_marker(const SourceRef& source);
    SourcePath* find(const SourceRef& source);

    QWidget* frame_;  // the map area: clips the zoomed view
    RaceTrackView* view_;
    QLabel* title_label_;
    IconButton *center_button_, *zoom_in_button_, *zoom_out_button_;
    std::vector<SourcePath> sources_;
    TrackManager::TrackPtr track_;
    bool unknown_track_ = false;
    QString title_;
    std::string heat_name_;
    GaugeOverrides heat_;
    std::vector<std::string> local_selections_;  // without a preference store
    double zoom_scale_ = 1.0;
    QPointF view_shift_;  // of the zoomed view's centre from the map area's centre
    TimerId follow_task_ = 0;
    std::optional<double> finger_spread_;  // while two fingers touch
};

}  // namespace dravik::ui
