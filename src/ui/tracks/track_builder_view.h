#pragma once
// The track builder: a guided popup that makes a new library track. It offers
// a library track near the current position first, asks for the kind of
// course, records the map from live positions (TrackMapCreatorScreen) while
// the user walks or drives it, and has the track named. The configuration
// screen's "Race Tracks" tab and the dashboard's track set-up open it.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/subscription.h"
#include "geo/geo_point.h"
#include "library/track_manager.h"
#include "library/track_map_recorder.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace dravik {
class DataBus;
class GeoProvider;
class LocationService;
}  // namespace dravik

namespace dravik::ui {

class TrackMapView;
class TrackSelectView;

inline constexpr int STATUS_LINGER_DURATION_MS = 2000;
inline constexpr int TRACK_NAME_MAX_LENGTH = 60;

// What the builder records with.
struct TrackBuilderKit {
    DataBus* data_bus = nullptr;
    TrackManager* tracks = nullptr;
    std::function<bool()> connected;  // a logger is connected now
    std::string resource_dir;         // resource/ of the installation (the simulation lap)
    // The platform's own location service (none on a desktop); made when recording starts.
    std::function<std::unique_ptr<LocationService>()> location_service;
};

// Records the map of a new track.
class TrackMapCreatorScreen : public QWidget {
    Q_OBJECT
  public:
    TrackMapCreatorScreen(const TrackBuilderKit& kit, TrackMap& track, TrackMapType type,
                          QWidget* parent = nullptr);
    ~TrackMapCreatorScreen() override;

    // Starts the location source and the backquote key; release() stops both.
    void start_recording();
    void release();
    bool recording() const { return provider_ != nullptr; }

    // A position from the location source (or the simulation lap).
    void on_location(const GeoPoint& point);
    // The backquote key: the simulation lap's next point as the position.
    void feed_simulation_point();

    const TrackMapRecorder& recorder() const { return recorder_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* sector_button() const { return sector_; }
    QPushButton* finish_button() const { return finish_; }
    QLabel* message() const { return message_; }
    QLabel* source_line() const { return source_line_; }
    QLabel* device_icon() const { return device_icon_; }
    QLabel* gps_icon() const { return gps_icon_; }
    TrackMapView* map() const { return map_; }

    // "Next >": the map is done.
    std::function<void()> on_complete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void press_start();
    void press_sector();
    void press_finish();
    void refresh();
    void refresh_icons();
    void show_map();

    const TrackBuilderKit& kit_;
    TrackMap& track_;
    TrackMapRecorder recorder_;
    SimulationLap simulation_;
    bool simulation_loaded_ = false;
    std::unique_ptr<GeoProvider> provider_;
    bool internal_source_ = false;
    std::int64_t last_position_ms_ = -1;
    std::vector<Subscription> subs_;
    Subscription icon_timer_;

    TrackMapView* map_;
    QLabel *message_, *source_line_, *device_icon_, *gps_icon_;
    QPushButton *start_, *sector_, *finish_;
};

class TrackBuilderView : public QWidget {
    Q_OBJECT
  public:
    enum class Step { select_existing, create_prompt, track_type, build, name };

    // `current`: where the user is, when known; `prompt_create`: ask before
    // building when no library track is near.
    TrackBuilderView(TrackBuilderKit kit, std::optional<GeoPoint> current, bool prompt_create,
                     QWidget* parent = nullptr);
    ~TrackBuilderView() override;

    // Shows the first step (done once, when first shown).
    void begin();
    // Every step lets go of what it holds (the recorder its location source and key).
    void release();

    Step step() const { return step_; }
    const TrackMap& track() const { return track_; }
    TrackSelectView* select_view() const { return select_; }
    TrackMapCreatorScreen* recorder() const { return recorder_; }
    QLineEdit* name_field() const { return name_; }
    QLineEdit* configuration_field() const { return configuration_; }
    QPushButton* choice_button(const QString& text) const;

    // Picks the kind of course (as its large button does).
    void choose_type(TrackMapType type);
    // "Finish" of the last step.
    void finish();

    std::function<void(const QString&)> on_title;
    std::function<void(Step)> on_progress;
    // The track made or picked; null when the user declined.
    std::function<void(const TrackMap*)> on_track_complete;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void show_step(Step step, const QString& title);
    QWidget* build_select_step();
    QWidget* build_prompt_step();
    QWidget* build_type_step();
    QWidget* build_name_step();
    void complete(const TrackMap* track);

    TrackBuilderKit kit_;
    std::optional<GeoPoint> current_;
    bool prompt_create_;
    TrackMap track_;
    Step step_ = Step::track_type;
    bool begun_ = false, completed_ = false;

    QStackedWidget* steps_;
    TrackSelectView* select_ = nullptr;
    QWidget* prompt_ = nullptr;
    QWidget* type_ = nullptr;
    TrackMapCreatorScreen* recorder_ = nullptr;
    QWidget* name_step_ = nullptr;
    TrackMapView* preview_ = nullptr;
    QLineEdit *name_ = nullptr, *configuration_ = nullptr;
};

}  // namespace dravik::ui
