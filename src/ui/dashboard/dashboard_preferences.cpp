/*
 * Builds the dashboard's settings popup as a set of tabs, with the caller's track and alert
 * widgets on either side of a Behavior tab when they are given. The Behavior tab is generated from
 * a JSON panel description and starts from the stored preferences. Each change goes back to the
 * preferences at once, so the popup needs no OK button. If the description cannot be loaded, that
 * tab holds a message and the others still work.
 */
#include "ui/dashboard/dashboard_preferences.h"

#include <QTabWidget>

#include "core/file_util.h"
#include "core/logging.h"
#include "core/user_prefs.h"
#include "dash/settings_panel.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/settings_panel_view.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr std::size_t kMaxPanelFileBytes = 1024 * 1024;

// The panel description, or null (logged) when the shipped file is unreadable.
std::optional<SettingsPanel> behaviour_panel() {
    const std::string path =
        join_path(ui_resource_dir(), "resource/settings/dashboard_settings.json");
    std::string why;
    const auto text = read_text_file(path, kMaxPanelFileBytes, why);
    if (!text) {
        log::error("DashboardView: cannot read {}: {}", path, why);
        return std::nullopt;
    }
    try {
        return read_settings_panel(*text);
    } catch (const SettingsPanelError& e) {
        log::error("DashboardView: {}: {}", path, e.what());
        return std::nullopt;
    }
}
}  // namespace

Popup* open_dashboard_preferences(QWidget* anchor, UserPrefs& prefs,
                                  std::function<void()> on_closed, QWidget* detected_tracks,
                                  QWidget* alerts) {
    auto* tabs = new QTabWidget();
    if (detected_tracks) tabs->addTab(detected_tracks, QStringLiteral("Detected Tracks"));
    if (const auto panel = behaviour_panel()) {
        nlohmann::json values = nlohmann::json::object();
        // Items without a key hold no setting. A key with no stored preference is left out of
        // values rather than given a made-up one.
        for (const auto& item : panel->items)
            if (!item.key.empty())
                if (const auto stored = prefs.get_pref(panel->section, item.key))
                    values[item.key] = *stored;
        auto* view = new SettingsPanelView(*panel, values, tabs);
        // prefs is held by reference and must outlive the view. The section name is copied, since
        // panel ends with this block.
        view->on_changed = [&prefs, section = panel->section](const std::string& key,
                                                              const std::string& value) {
            prefs.set_pref(section, key, value);
        };
        tabs->addTab(view, QStringLiteral("Behavior"));
    } else {
        tabs->addTab(plain_label(QStringLiteral("The dashboard settings cannot be read.")),
                     QStringLiteral("Behavior"));
    }
    if (alerts) tabs->addTab(alerts, QStringLiteral("Alerts"));
    EditorPopupOptions options;
    options.size = QSize(640, 500);
    options.hide_ok = true;
    options.cancel_label = QStringLiteral("DISMISS");
    options.auto_dismiss_time = DASHBOARD_PREFERENCES_DISMISS_S;
    Popup* popup = editor_popup(
        anchor, QStringLiteral("Dashboard Settings"), tabs, [](Popup* p, bool) { p->dismiss(); },
        options);
    // Tied to the popup's destruction, so it covers every way of closing. With anchor as context,
    // on_closed is not called once the anchor is gone.
    QObject::connect(popup, &QObject::destroyed, anchor, [on_closed] {
        if (on_closed) on_closed();
    });
    return popup;
}

}  // namespace dravik::ui
