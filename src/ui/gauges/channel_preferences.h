#pragma once
// The channel preferences dialog: the gear beside a chosen channel in the
// gauge editor. Its "Gauge Overrides" tab edits the channel's range,
// precision and colour for this gauge; "Use defaults" removes the override.
// Its "Alerts" tab edits a copy of the channel's alert rules, stored on "SAVE".
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "live/channel_meta.h"

class QCheckBox;
class QPushButton;

namespace dravik {
class DravikUserPrefs;
}

namespace dravik::ui {

class Popup;

// Where the "Alerts" tab keeps the channel's rules; without preferences the
// dialog has no such tab. `on_saved` runs after "SAVE" stored them.
struct ChannelAlerts {
    DravikUserPrefs* prefs = nullptr;
    std::function<void()> on_saved;
};
class SpinValueField;

class ChannelOverridesView : public QWidget {
    Q_OBJECT
  public:
    // `stored`: the channel's override object (any value); `meta`: the
    // channel's description, null when unknown; `colour_override`: whether
    // the tab offers a colour.
    ChannelOverridesView(const nlohmann::json& stored, const ChannelMeta* meta,
                         bool colour_override, QWidget* parent = nullptr);

    // The edited override object.
    const nlohmann::json& override_object() const { return override_; }
    SpinValueField* min_field() const { return min_; }
    SpinValueField* max_field() const { return max_; }
    SpinValueField* precision_field() const { return precision_; }
    QCheckBox* auto_colour() const { return auto_colour_; }
    QPushButton* colour_block() const { return colour_block_; }

  private:
    void sync_fields();
    void show_colour();

    nlohmann::json override_;
    SpinValueField *min_, *max_, *precision_;
    QCheckBox* auto_colour_ = nullptr;
    QPushButton* colour_block_ = nullptr;
};

// Opens the dialog over the window. `on_done` gets the edited override
// object on "SAVE", null on "Use defaults" (remove the override), and is
// not called on "CANCEL". The dialog is built for each opening, so it always
// starts on its first tab and the alert rule list.
Popup* open_channel_preferences(QWidget* anchor, const std::string& channel,
                                const nlohmann::json& stored, const ChannelMeta* meta,
                                bool colour_override,
                                std::function<void(std::optional<nlohmann::json>)> on_done,
                                const ChannelAlerts& alerts = {});

}  // namespace dravik::ui
