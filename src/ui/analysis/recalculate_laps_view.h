#pragma once
// The lap recalculation screen inside the "Recalculate Laps" dialog: "Select
// Track" (only when a library track lies near the session), "Custom
// Start/Finish" (points picked from the session's own path with sliders) and
// "Recalculation" (the chosen track with the position dot, the lap count and
// the progress message). What is offered and chosen is
// app/recalc_track_choice.h; the re-timing is DatastoreLapTimer's, on its
// worker.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/recalc_track_choice.h"
#include "core/subscription.h"
#include "store/datastore_records.h"

class QCheckBox;
class QLabel;
class QSlider;
class QStackedWidget;
class QTabWidget;

namespace dravik {
class CachingAnalysisDatastore;
class DatastoreLapTimer;
class TrackManager;
}  // namespace dravik

namespace dravik::ui {

class TrackMapView;
class TracksBrowser;

inline constexpr int CUSTOM_TAB_DELAY_MS = 100;
inline constexpr const char* NO_TRACK_CHOSEN =
    "Please select a track or configure start/finish points before recalculating";

class RecalculateLapsView : public QWidget {
    Q_OBJECT
  public:
    RecalculateLapsView(const Session& session, TrackManager* tracks,
                        CachingAnalysisDatastore& datastore, QWidget* parent = nullptr);
    ~RecalculateLapsView() override;

    // Starts re-timing the session against the selected track.
    void recalculate();
    // Cancels a running recalculation.
    void cancel();

    std::function<void(bool success)> on_complete;
    // Each progress report once shown: the message and the lap count (when given).
    std::function<void(const std::string& message, std::optional<double> count)> on_progress;

    bool initialized() const { return initialized_; }
    bool running() const { return running_; }
    bool completed() const { return completed_; }
    const Session& session() const { return session_; }
    // The track the recalculation would use (null: none chosen yet).
    const TrackMap* selected_track() const;

    QTabWidget* tabs() const { return tabs_; }
    // The tab of that title (null when it is not there).
    QWidget* tab(const QString& title) const;
    QLabel* message() const { return message_; }
    QSlider* start_slider() const { return start_slider_; }
    QSlider* finish_slider() const { return finish_slider_; }
    QCheckBox* finish_box() const { return finish_box_; }
    QLabel* lap_count() const { return count_; }
    QLabel* progress_message() const { return progress_message_; }
    TrackMapView* progress_map() const { return progress_map_; }
    TracksBrowser* browser() const { return browser_; }

  private:
    void build_tabs();
    void points_loaded(const std::vector<GeoPoint>& points);
    void build_custom_tab();
    void show_custom_points();
    void start_moved(int index);
    void finish_moved(int index);
    void finish_toggled(bool separate);
    void add_progress_tab();
    void progress(const std::string& message, std::optional<double> count,
                  std::optional<GeoPoint> point);
    void finished(bool success);

    Session session_;
    TrackManager* tracks_;
    CachingAnalysisDatastore& datastore_;
    std::unique_ptr<DatastoreLapTimer> timer_;
    std::vector<GeoPoint> positions_;
    std::optional<CustomStartFinish> custom_;
    std::shared_ptr<const TrackMap> library_track_;
    bool use_custom_ = false;  // which of the two the user chose last
    bool initialized_ = false, running_ = false, completed_ = false;
    QStackedWidget* stack_;
    QLabel* message_;
    QTabWidget* tabs_;
    TracksBrowser* browser_ = nullptr;
    QWidget* custom_tab_ = nullptr;
    TrackMapView* custom_map_ = nullptr;
    QLabel* start_label_ = nullptr;
    QLabel* mode_label_ = nullptr;
    QSlider* start_slider_ = nullptr;
    QSlider* finish_slider_ = nullptr;
    QLabel* finish_label_ = nullptr;
    QCheckBox* finish_box_ = nullptr;
    QWidget* progress_tab_ = nullptr;
    TrackMapView* progress_map_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* progress_message_ = nullptr;
    Subscription build_timer_, custom_timer_;
    PostGuard posts_;  // last: the timer's answers go nowhere once the view is gone
};

}  // namespace dravik::ui
