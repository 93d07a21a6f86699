#pragma once
// The dashboard preferences dialog ("More Settings"): the "Behavior" tab is
// the shipped panel resource/settings/dashboard_settings.json over the
// "dashboard_preferences" section. Each change is saved at once; the
// dashboard takes the new values when the dialog closes. The "Alerts" tab
// lists the channels' alert rules.
#include <functional>

class QWidget;

namespace dravik {
class UserPrefs;
}

namespace dravik::ui {

class Popup;

inline constexpr double DASHBOARD_PREFERENCES_DISMISS_S = 30.0;

// detected_tracks: the "Detected Tracks" tab's content, shown first; alerts:
// the "Alerts" tab's content, shown last; null for none.
Popup* open_dashboard_preferences(QWidget* anchor, UserPrefs& prefs,
                                  std::function<void()> on_closed,
                                  QWidget* detected_tracks = nullptr, QWidget* alerts = nullptr);

}  // namespace dravik::ui
