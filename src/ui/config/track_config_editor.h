#pragma once
// The "Race Tracks" tab: how the logger knows its track. With automatic
// detection on, it finds tracks itself, from its own track database or from
// one library track; with it off, the user builds a track (the track builder)
// or sets its start, finish and sector targets one by one.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "config/gps_lap_config.h"
#include "core/subscription.h"
#include "ui/config/config_editor.h"
#include "ui/tracks/track_builder_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace dravik::ui {

class Popup;
class TrackCollectionScreen;
class TrackInfoView;

inline constexpr int GPS_STATUS_POLL_INTERVAL_MS = 1000;

// The position targets are set from: the latest fix of the logger's status.
struct TargetSource {
    const GpsSample* sample = nullptr;
    std::function<void(const std::string&)> notice;
};

// One target (start, finish or a sector): its title and coordinates, a button
// that takes the current position and one that opens the target editor.
class TrackTargetRow : public QWidget {
    Q_OBJECT
  public:
    TrackTargetRow(const QString& title, GeoPoint* point, TargetSource source,
                   QWidget* parent = nullptr);
    void set_title(const QString& title);
    void refresh();
    // Recoloured by the fix quality (every second).
    void show_fix_quality();
    // The target button: the current position, with a 2-D fix or better.
    void take_current_position();
    void open_editor();

    QLabel* title_label() const { return title_; }
    QLabel* coordinates() const { return coords_; }
    QPushButton* target_button() const { return target_; }
    QPushButton* edit_button() const { return edit_; }

    std::function<void()> on_changed;

  private:
    GeoPoint* point_;
    TargetSource source_;
    QLabel *title_, *coords_;
    QPushButton *target_, *edit_;
};

// "Edit Track Target": latitude and longitude fields, paste, target, and the
// check mark that stores them. `on_stored` runs after a valid store.
Popup* open_geo_point_editor(QWidget* anchor, GeoPoint& point, const TargetSource& source,
                             std::function<void()> on_stored);

// The advanced editor: start, finish and every sector target of the active track.
class ManualTrackConfigScreen : public QWidget {
    Q_OBJECT
  public:
    ManualTrackConfigScreen(TargetSource source, QWidget* parent = nullptr);
    void set_track(TrackConfig* config);
    // The circuit / stage switch, as its "Separate start and finish lines" does (0.3 s later).
    QCheckBox* stage_switch() const { return stage_; }
    TrackTargetRow* start_row() const { return start_row_; }
    TrackTargetRow* finish_row() const { return finish_row_; }
    const std::vector<TrackTargetRow*>& sector_rows() const { return sector_rows_; }
    QPushButton* back_button() const { return back_; }

    std::function<void()> on_modified;
    std::function<void()> on_back;

  private:
    void retitle();
    void changed();
    std::vector<TrackTargetRow*> rows() const;

    TargetSource source_;
    TrackConfig* config_ = nullptr;
    QCheckBox* stage_;
    TrackTargetRow *start_row_ = nullptr, *finish_row_ = nullptr;
    std::vector<TrackTargetRow*> sector_rows_;
    QVBoxLayout *targets_, *sectors_;
    const Track* bound_track_ = nullptr;  // what the rows point into
    const GeoPoint* bound_sectors_ = nullptr;
    QPushButton* back_;
    Subscription pending_switch_, fix_poll_;
};

class TrackConfigView : public ConfigEditor {
    Q_OBJECT
  public:
    enum class Screen { database, single, custom, manual };

    TrackConfigView(ConfigEditorKit& kit, QWidget* parent);
    ~TrackConfigView() override;
    void refill() override;
    void on_tracks_updated(TrackManager& tracks) override;

    // A status message of the logger: its GPS fix is kept for the targets.
    void status_updated(const nlohmann::ordered_json& status);
    const GpsSample& gps_sample() const { return gps_; }

    Screen screen() const { return screen_; }
    QCheckBox* detection_switch() const { return detect_; }
    QLabel* detection_help() const { return detect_help_; }
    TrackCollectionScreen* database_screen() const { return database_; }
    ManualTrackConfigScreen* manual_screen() const { return manual_; }
    // The single and custom screens' track card, message and buttons.
    TrackInfoView* shown_track() const;
    QLabel* shown_message() const;
    QPushButton* edit_button() const;
    QPushButton* add_button() const { return add_; }

    // "Select a track" (single track screen).
    Popup* open_track_select();
    // "Track Builder" (custom track screen's "+").
    Popup* open_track_builder();
    TrackBuilderView* builder() const { return builder_; }
    // A track made or picked in the builder: into the library and the active track.
    void builder_completed(const TrackMap* track);

  private:
    void select_screen();
    void show_screen(Screen screen);
    void detection_switched(bool on);
    void screen_changed();
    void refresh_track_screens();
    QWidget* build_track_screen(bool custom);
    TrackBuilderKit builder_kit() const;

    GpsSample gps_;
    bool has_track_db_ = false;
    bool filling_ = false;
    Screen screen_ = Screen::custom;
    QCheckBox* detect_;
    QLabel* detect_help_;
    QStackedWidget* screens_;
    TrackCollectionScreen* database_ = nullptr;
    QWidget *single_ = nullptr, *custom_ = nullptr;
    ManualTrackConfigScreen* manual_ = nullptr;
    TrackInfoView *single_card_ = nullptr, *custom_card_ = nullptr;
    QLabel *single_message_ = nullptr, *custom_message_ = nullptr;
    QPushButton *single_edit_ = nullptr, *custom_edit_ = nullptr, *add_ = nullptr;
    QPointer<Popup> builder_popup_;
    QPointer<TrackBuilderView> builder_;
    Subscription status_sub_;
};

}  // namespace dravik::ui
