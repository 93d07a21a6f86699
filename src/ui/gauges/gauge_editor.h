#pragma once
// The gauge editor: "Customize Gauge" (or "Add Gauge" for a new one), a tab
// to pick the gauge type, then the tabs of the chosen type. It edits a copy of
// the host's record; Save hands the copy to the host, and the dialog closes
// only when the host can show it.
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dash/gauge_types.h"
#include "dash/settings_panel.h"
#include "live/channel_meta.h"
#include "ui/gauges/channel_preferences.h"

class QTabWidget;
class QListWidget;

namespace dravik::ui {

class GaugeHost;
class Popup;

class GaugeEditorView : public QWidget {
    Q_OBJECT
  public:
    // `channels`: the names offered on channel tabs; `fixed` hosts (the gauge
    // bar's) keep their type, so they get no "Gauge Type" tab.
    GaugeEditorView(const nlohmann::json& record, std::vector<std::string> channels, bool fixed,
                    QWidget* parent = nullptr);

    const nlohmann::json& record() const { return record_; }
    QTabWidget* tabs() const { return tabs_; }
    // The channels' descriptions, for the defaults of the channel preferences.
    void set_channel_metas(std::vector<ChannelMeta> metas) { metas_ = std::move(metas); }
    // Where the channel preferences' "Alerts" tab keeps the rules (none: no such tab).
    void set_channel_alerts(ChannelAlerts alerts) { alerts_ = std::move(alerts); }
    void choose_type(const std::string& type);
    // The gear beside a chosen channel: its preferences dialog for that tab.
    Popup* open_channel_preferences_for(const std::string& tab, const std::string& channel);
    // Selects (or, on multi-channel tabs, toggles) a channel on the tab with that title.
    void choose_channel(const std::string& tab, const std::string& channel);

  private:
    void rebuild_tabs();
    QWidget* build_channel_tab(const GaugeTab& tab);
    QListWidget* channel_list(const std::string& tab) const;
    QWidget* build_bargraph_tab();
    struct ShippedPanel {
        const char* type;
        const char* name;
        nlohmann::json (*rebuild)(nlohmann::json settings);
    };
    static const ShippedPanel* shipped_panel(const std::string& type);
    static std::optional<SettingsPanel> load_panel(const ShippedPanel& shipped);
    nlohmann::json settings_with_defaults(const ShippedPanel& shipped,
                                          const SettingsPanel& panel) const;
    QWidget* build_settings_panel_tab();
    std::string type() const;
    void advance_tab();

    nlohmann::json record_;
    std::vector<std::string> channels_;
    std::vector<ChannelMeta> metas_;
    ChannelAlerts alerts_;
    bool fixed_;
    QTabWidget* tabs_;
};

// Opens the editor for a host over the window. `is_new`: cancelling removes the host.
Popup* open_gauge_editor(GaugeHost* host, const std::vector<ChannelMeta>& channels, bool fixed,
                         bool is_new, std::function<void(GaugeHost*)> remove_host,
                         ChannelAlerts alerts = {});

}  // namespace dravik::ui
