#pragma once
// The live dashboard ("dash"): a ring of gauge pages over a short live buffer
// of every channel, the fixed gauge bar below them with the page arrows, and
// the lock button. It is the data store of its pages: gauges read the live
// buffer through their series views, one row per data bus cycle.
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "dash/alert_popups.h"
#include "dash/colors.h"
#include "dash/live_buffer.h"
#include "device/api_dispatcher.h"
#include "geo/geo_point.h"
#include "live/data_bus.h"
#include "live/data_freshness.h"
#include "live/status_pump.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/screen.h"
#include "ui/pages/configurable_page.h"
#include "ui/pages/page_data_store.h"
#include "ui/tracks/track_builder_view.h"

namespace dravik {
class DvxConfig;
class DravikUserPrefs;
class PresetManager;
class SystemChannels;
class VantorAPI;
class TrackManager;
class TrackMap;
}  // namespace dravik

namespace dravik::ui {

class GaugeBar;
class HelpInfo;
struct PresetWindowKit;
class IconButton;
class FullCourseFlagIndicator;
class PitstopTimerView;
class Popup;
class PopupAlertView;

// Where the dashboard hears the logger's buttons, text alerts, status and
// connection, and how it answers them. The cloud link's text alerts are
// forwarded to the logger.
struct DashboardLinks {
    ApiDispatcher* dispatcher = nullptr;
    StatusPump* status_pump = nullptr;
    DvxApi* device_api = nullptr;
    Event<>* link_lost = nullptr;
    MessageSource* device = nullptr;
    std::function<void(const Message&)> send_to_device;
    MessageSource* cloud = nullptr;
    std::function<void(const Message&)> send_to_cloud;
    std::function<bool()> device_connected;
};

inline constexpr int META_REBUILD_DELAY_MS = 500;
inline constexpr int PAGE_NAME_MESSAGE_MS = 2000;
inline constexpr int MIN_REDRAW_INTERVAL_MS = 40;  // at most 25 gauge redraws a second
inline constexpr int SWIPE_MIN_PIXELS = 120;
inline constexpr int DASHBOARD_HELP_DELAY_MS = 2000;  // a horizontal drag this long changes page

class DashboardView : public Screen, public PageDataStore {
    Q_OBJECT
  public:
    DashboardView(DataBus& bus, DravikUserPrefs& prefs, const SystemChannels& catalogue,
                  TrackManager* tracks, std::string base_dir, QWidget* parent = nullptr);
    ~DashboardView() override;  // defaulted: the members end in the right order

    // Builds the pages on the first call; shows the last page the user saw.
    void enter() override;
    // Rebuilds every page from the preferences.
    void refresh() override;
    // Writes every pending page save now (quitting).
    void flush() override;

    void on_meta(const ChannelMetaMap& meta) override;
    void on_sample(const ChannelValueMap& values);

    // Listens for the logger's "button" and "alertmessage" messages, its status
    // and its connection, until the view goes or other links come.
    void set_links(DashboardLinks links);
    // A message as the dispatcher hands it over (any thread): handled on the GUI thread.
    void on_button_message(const Message& message);
    void on_alert_message(const Message& message, MessageSource* source);
    // Reads the "dashboard_preferences" section again (after the preferences dialog).
    void apply_preferences();
    // The logger's configuration was read or written: the track set-up check runs.
    void on_config_updated(DvxConfig& config) override;
    void on_config_written(DvxConfig& config) override { on_config_updated(config); }
    // The logger's status ({"status": {"GPS": {"qual", "lat", "lon"}}}): a new
    // GPS fix runs the track set-up check.
    void status_updated(const Message& status);
    // The logger connected: the check runs on the next frame.
    void on_device_connected();
    // The link to the logger was lost: every gauge shows its value is stale
    // until fresh data arrives.
    void on_link_lost() { freshness_.link_lost(); }
    const DataFreshness& freshness() const { return freshness_; }
    // When the logger has a fix near exactly one library track and detects
    // tracks itself, that track is written to it.
    void run_track_setup_check();
    // Puts the track into the logger's track configuration and writes it.
    void apply_track(const TrackMap& track);
    // "Race track setup": the track builder, offering to create a track.
    // It closes by itself after 10 s unless the user goes past its first
    // screen; closing without a track stores this place as declined.
    Popup* open_track_setup_dialog();
    Popup* track_setup_dialog() const { return track_setup_popup_; }
    TrackBuilderView* track_setup_builder() const { return track_setup_builder_; }
    // "Reset Session": the logger's lap statistics start over.
    void reset_session();
    // "More Settings": the dashboard preferences dialog.
    class Popup* open_preferences();

    void next_page();
    void previous_page();
    void toggle_lock();
    // The customisation menu's page actions.
    void add_gauge();
    void rename_page(const std::string& name);
    void remove_page();
    // Dashboard presets ("Add", "Save", "Manage"): the library and the cloud client they use.
    void set_preset_manager(PresetManager* presets) { presets_ = presets; }
    void set_vantor(const std::shared_ptr<VantorAPI>& vantor) override;
    Popup* open_import_dialog();
    Popup* open_save_dialog();
    Popup* open_manage_dialog();
    // What the preset windows of dashboard pages are given.
    PresetWindowKit preset_kit();
    // Adds a page built from a preset's content under a new key; false (and
    // "Error" shown, the reason logged) when the content is no page.
    bool add_page_from_preset(const nlohmann::json& content);
    std::function<void()> on_login_request;
    // Builds the customisation menu for the current page (shown by the gear).
    class QMenu* customisation_menu();
    ConfigurablePage* current_page() const;
    std::vector<ConfigurablePage*> pages() const { return pages_; }
    GaugeBar* gauge_bar() const { return bar_; }
    const LiveBuffer* live_buffer() const { return buffer_ ? &*buffer_ : nullptr; }
    QString brief_message() const;
    DashboardAlerts& alerts() { return alerts_; }
    PopupAlertView* alert_view() const { return alert_view_.get(); }
    FullCourseFlagIndicator* flag_indicator() const { return flag_; }
    PitstopTimerView& pitstop_timer() { return *pitstop_; }
    int meta_rebuilds() const { return meta_rebuilds_; }

    // PageDataStore
    std::vector<ChannelMeta> get_channel_list(const SourceRef* source) const override;
    void get_channel_data(const SourceRef& source, const std::vector<std::string>& channels,
                          std::function<void(const Results&)> callback) override;
    bool is_open() const override { return true; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Watches presses anywhere on the pages for the swipe between locked pages.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    PresetManager* presets_ = nullptr;
    std::shared_ptr<VantorAPI> vantor_;
    void build_pages();
    void clear_pages();
    void show_page(ConfigurablePage* page);
    void show_brief(const QString& text);
    void apply_meta(const ChannelMetaMap& meta);
    void load_cached_meta();
    GaugeContext gauge_context();
    void run_alert_check();
    void handle_button(const ButtonPress& press);
    void show_text_alert(const TextAlertMessage& alert, MessageSource* source);
    AlertReplySender reply_sender(MessageSource* source) const;
    // Veils or unveils every gauge on every page and on the bar.
    void show_staleness();
    // Brings the floating gear and lock back for a while.
    void show_controls();
    // A help bubble pointing at the lock button, which stays bright meanwhile.
    void help_at_lock(const std::string& key);
    // The user declined the track set-up at this place.
    void track_setup_declined(const GeoPoint& place);
    // A page shown again reloads the live rows it missed while hidden.
    void catch_up(ConfigurablePage* page);

    DataBus& bus_;
    DravikUserPrefs& prefs_;
    const SystemChannels& catalogue_;
    TrackManager* tracks_;
    std::string base_dir_;
    ColorSequence colors_;
    std::optional<LiveBuffer> buffer_;
    std::string meta_signature_;
    std::vector<ChannelMeta> channel_list_;
    std::vector<ConfigurablePage*> pages_;
    QStackedWidget* ring_;
    GaugeBar* bar_;
    IconButton *prev_, *next_, *lock_, *gear_;
    QLabel* brief_;
    bool built_ = false;
    int meta_rebuilds_ = 0;
    std::int64_t last_redraw_ms_ = -1000000;
    // Rows appended to the live buffer so far, and how many of them each
    // page's gauges have been told of.
    std::uint64_t rows_appended_ = 0;
    std::map<ConfigurablePage*, std::uint64_t> rows_fed_;
    DataFreshness freshness_;
    DashboardAlerts alerts_;
    std::unique_ptr<PopupAlertView> alert_view_;  // watches alerts_: goes before it
    FullCourseFlagIndicator* flag_;
    std::unique_ptr<PitstopTimerView> pitstop_;
    DashboardLinks links_;
    std::optional<QPointF> swipe_start_;
    DvxConfig* config_ = nullptr;
    std::unique_ptr<HelpInfo> help_;
    int gps_quality_ = 0;
    GeoPoint gps_position_;
    QPointer<Popup> track_setup_popup_;
    QPointer<TrackBuilderView> track_setup_builder_;
    // Last, so they end first, while everything they reach is still there.
    Subscription freshness_sub_, meta_listener_, sample_listener_, speed_listener_, lap_listener_;
    Subscription brief_timer_, meta_timer_, alert_timer_, help_timer_;
    std::vector<Subscription> link_listeners_;
    PostGuard posts_;  // messages from the links' threads, handled on the GUI thread
    Subscription event_filter_;
};

}  // namespace dravik::ui
