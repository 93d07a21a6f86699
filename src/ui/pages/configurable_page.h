#pragma once
// The base of the dashboard's (and later the analysis view's) pages: it owns
// the gauge hosts, gives each the page's sources, routes data and markers to
// them, and saves the page record 0.1 s after the last change. While the page
// is restoring its record nothing is saved.
#include <QWidget>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/clock.h"
#include "dash/page_marker_guard.h"
#include "ui/gauges/base_gauge.h"
#include "ui/pages/gauge_host.h"
#include "ui/pages/page_data_store.h"

namespace dravik {
class UserPrefs;
}

namespace dravik::ui {

inline constexpr const char* DASHBOARD_LOCKED_MSG = "Dashboard Locked";
inline constexpr int UPDATE_CONFIG_DELAY_MS = 100;

class ConfigurablePage : public QWidget {
    Q_OBJECT
  public:
    ConfigurablePage(UserPrefs* prefs, std::string prefs_section, std::string page_key,
                     PageDataStore* store, GaugeContext context, QWidget* parent = nullptr);
    ~ConfigurablePage() override;

    const std::string& page_key() const { return page_key_; }
    const std::string& dash_name() const { return dash_name_; }
    void set_dash_name(const std::string& name) { dash_name_ = name; }
    // A record to build from instead of the stored one (presets).
    void set_preset_config(const nlohmann::json& record) { preset_config_ = record; }

    // Restores the page from its record (once); later calls do nothing.
    void init_view();
    bool is_initialized() const { return initialized_; }
    bool is_loading() const { return loading_; }

    virtual nlohmann::json get_page_config() const = 0;
    void save_config();
    void schedule_save_config();
    // Writes a pending save now (quitting never loses a change). Layouts call
    // it from their destructors, while get_page_config still works.
    void flush_pending_save();
    int saves() const { return saves_; }

    virtual void set_locked(bool locked);
    bool locked() const { return locked_; }
    // The screen's "Add gauge": refused with "Dashboard Locked" on a locked page.
    virtual void add_new_gauge() = 0;

    void add_lap(const SourceRef& source);
    void remove_lap(const SourceRef& source);
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed);
    void clear_data(const SourceRef& source);
    // Every gauge drops what it holds of the source and asks for it anew (a
    // hidden page missed rows: what it lacks is a gap, not a line across it).
    void reload_lap(const SourceRef& source);
    // An index mark without an originating gauge (live data, playback) is
    // ignored within 1 s of the user's last marker move on a gauge.
    void update_index_mark(const SourceRef& source, std::size_t index, BaseGauge* origin = nullptr);

    std::vector<GaugeHost*> hosts() const { return hosts_; }
    // Removes a host without asking (a gauge being added whose editor was cancelled).
    void discard_host(GaugeHost* host) { remove_host(host); }
    // Raised with a brief message for the user ("Dashboard Locked").
    std::function<void(const QString&)> on_brief_message;
    // The user moved a marker in one of the page's gauges (after the page's
    // other gauges followed it): the analysis playback hears of it.
    std::function<void(const std::vector<MarkerEvent>&)> on_marker_moved;
    // The host whose editor should open (a new gauge, or "EDIT").
    std::function<void(GaugeHost*)> on_edit_gauge;

  protected:
    virtual void restore(const nlohmann::json& record) = 0;
    GaugeHost* create_host(const nlohmann::json& record, QWidget* parent, bool fixed = false);
    void remove_host(GaugeHost* host);
    virtual void take_out_host(GaugeHost* host) = 0;  // from the layout
    bool refuse_if_locked();

    UserPrefs* prefs_;
    std::string prefs_section_, page_key_, dash_name_;
    PageDataStore* store_;
    GaugeContext context_;
    nlohmann::json preset_config_;
    bool locked_ = false;

  private:
    void gauge_updated(GaugeHost* host, const std::vector<std::string>& channels);
    void marker_events(const std::vector<MarkerEvent>& events, GaugeHost* from);

    std::vector<GaugeHost*> hosts_;
    std::map<std::string, std::vector<GaugeHost*>> by_channel_;
    std::vector<SourceRef> sources_;
    bool initialized_ = false, loading_ = true;
    TimerId save_timer_ = 0;
    int saves_ = 0;
    PageMarkerGuard marker_guard_;
};

}  // namespace dravik::ui
