#pragma once
// The analysis screen ("analysis"): a ring of gauge pages over stored laps
// (the pages of the "analysis" preferences section, served by
// AnalysisPageStore), the side panel with the session list where laps are
// selected, and the playback strip that runs a cursor through them. Entering
// it ends a running recording. Sessions are managed in the "Sessions"
// dialog; imports, exports, deletions and recalculations run on workers.
#include <QPointer>
#include <QStackedWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/background_jobs.h"
#include "dash/colors.h"
#include "dash/data_playback_control.h"
#include "store/datastore_records.h"
#include "ui/analysis/recalculate_laps_view.h"
#include "ui/analysis/sessions_dialog.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/screen.h"
#include "ui/pages/analysis_page_store.h"
#include "ui/pages/configurable_page.h"

class QLabel;
class QMenu;
class QPushButton;

namespace dravik {
class CachingAnalysisDatastore;
class DravikUserPrefs;
class PresetManager;
class SessionRecorder;
class SystemChannels;
class TrackManager;
class VantorAPI;
}  // namespace dravik

namespace dravik::ui {

class DataPlaybackView;
class HelpInfo;
class IconButton;
class SessionExporter;
class SessionListView;
struct PresetWindowKit;

inline constexpr const char* ANALYSIS_SECTION = "analysis";
inline constexpr int DATASTORE_CHECK_MS = 500;
inline constexpr int SESSION_LIST_INIT_DELAY_MS = 500;
inline constexpr int ANALYSIS_HELP_DELAY_MS = 500;
inline constexpr int PAGE_INIT_CHECK_MS = 100;
inline constexpr int SIDE_PANEL_WIDTH = 200;
inline constexpr int SIDE_PANEL_HIDE_MS = 1000;
inline constexpr const char* LAST_PAGE_MESSAGE =
    "Cannot remove: you need at least one analysis page";
inline constexpr const char* PRESET_ERROR_MESSAGE = "There was an error loading the preset:";

// What the screen works with, handed over at construction.
struct AnalysisViewParts {
    CachingAnalysisDatastore& datastore;
    DravikUserPrefs& prefs;
    const SystemChannels& catalogue;
    TrackManager* tracks = nullptr;
    SessionRecorder* recorder = nullptr;
    PresetManager* presets = nullptr;
    std::string base_dir;  // the folder holding resource/
};

class AnalysisView : public Screen {
    Q_OBJECT
  public:
    explicit AnalysisView(AnalysisViewParts parts, QWidget* parent = nullptr);
    ~AnalysisView() override;

    // Ends a running recording; the first time also builds the pages and
    // starts waiting for the datastore.
    void enter() override;
    void leave() override;
    void flush() override;
    void on_tracks_updated(TrackManager& tracks) override;
    void set_vantor(const std::shared_ptr<VantorAPI>& vantor) override;
    // `--view analysis:NAME`: "sessions" opens the sessions dialog, "import"
    // its import form, once the datastore is open.
    void open_sub_view(const std::string& name) override;
    static const std::vector<std::string>& sub_view_names();

    void next_page();
    void previous_page();
    void toggle_lock();
    void add_gauge();
    void rename_page(const std::string& name);
    void remove_page();
    // Adds a page built from a preset's content; false, with the reason
    // shown and logged, when it cannot be built. Never throws.
    bool add_page_from_preset(const nlohmann::json& content);
    // The customisation menu for the current page.
    QMenu* customisation_menu();
    Popup* open_import_dialog();
    Popup* open_save_dialog();
    Popup* open_manage_dialog();
    // "Sessions" and "Import Log". Before the datastore is open: "Please wait,
    // datastore initializing".
    Popup* open_sessions_dialog(bool import_form = false);
    Popup* open_edit_session(const Session& session);
    Popup* open_recalculate(const Session& session);
    // A session imported or chosen in the dialog: opened in the list, with
    // lap 1 selected when no lap is.
    void add_session(std::int64_t session_id);

    ConfigurablePage* current_page() const;
    const std::vector<ConfigurablePage*>& pages() const { return pages_; }
    SessionListView* session_list() const { return sessions_; }
    DataPlaybackControl& playback() { return playback_; }
    DataPlaybackView* playback_view() const { return playback_view_; }
    SessionExporter& exporter() { return *exporter_; }
    AddStreamView* sessions_view() const { return stream_view_; }
    Popup* sessions_dialog() const { return sessions_popup_; }
    RecalculateLapsView* recalculate_view() const { return recalc_view_; }
    Popup* recalculate_dialog() const { return recalc_popup_; }
    QWidget* side_panel() const { return panel_; }
    QLabel* wait_label() const { return wait_; }
    QString brief_message() const;
    std::function<void()> on_login_request;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void check_datastore();
    void datastore_ready();
    void build_pages();
    ConfigurablePage* make_page(const std::string& type, const std::string& key,
                                const std::string& name);
    ConfigurablePage* add_new_page(const std::string& type, const std::string& name,
                                   const nlohmann::json* record);
    void show_page(ConfigurablePage* page);
    void init_page_when_open(ConfigurablePage* page);
    void show_brief(const QString& text);
    void show_lock_state();
    void lap_selected(const SourceRef& lap, bool selected);
    void index_changed(const SourceRef& lap, std::optional<std::size_t> row);
    void session_edited(const Session& session);
    void session_deleted(const Session& session);
    void recalculation_closed(const Session& session, bool success);
    void show_panel(bool shown);
    PresetWindowKit preset_kit();
    GaugeContext gauge_context();

    CachingAnalysisDatastore& datastore_;
    DravikUserPrefs& prefs_;
    const SystemChannels& catalogue_;
    TrackManager* tracks_;
    SessionRecorder* recorder_;
    PresetManager* presets_;
    std::string base_dir_;
    std::shared_ptr<VantorAPI> vantor_;
    AnalysisPageStore page_store_;
    ColorSequence colors_;
    DataPlaybackControl playback_;
    std::vector<ConfigurablePage*> pages_;
    bool built_ = false, ready_ = false;
    std::optional<std::string> pending_sub_view_;
    QWidget* panel_;
    SessionListView* sessions_;
    QPushButton* laps_tab_;
    QStackedWidget* ring_;
    DataPlaybackView* playback_view_;
    IconButton *prev_, *next_, *lock_, *gear_;
    QLabel* wait_;
    QLabel* brief_;
    std::unique_ptr<HelpInfo> help_;
    QPointer<AddStreamView> stream_view_;
    QPointer<Popup> sessions_popup_, recalc_popup_, edit_popup_;
    QPointer<RecalculateLapsView> recalc_view_;
    BackgroundJobs jobs_;
    std::unique_ptr<SessionExporter> exporter_;
    // Last, so they end first, while everything they reach is still there.
    Subscription wait_timer_, init_timer_, help_timer_, brief_timer_, panel_timer_;
    std::vector<Subscription> page_timers_;
    Subscription event_filter_;
    PostGuard posts_;
};

}  // namespace dravik::ui
