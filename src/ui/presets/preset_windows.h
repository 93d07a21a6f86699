#pragma once
// The preset windows a screen opens from its menu (the dashboard's and the
// analysis view's Add, Save and Manage, a configuration editor's PRESETS
// button): one preset view filling a dialog that "DISMISS" closes.
#include <QImage>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/vantor_records.h"

class QWidget;

namespace dravik {
class PresetManager;
class UserPrefs;
class VantorAPI;
}  // namespace dravik

namespace dravik::ui {

class Popup;

// What every preset window of one preset type is given.
struct PresetWindowKit {
    std::string mapping_type;
    std::shared_ptr<VantorAPI> vantor;  // null: nobody is logged in
    PresetManager* presets = nullptr;   // the system library, for "Import"
    UserPrefs* prefs = nullptr;         // preset_file_dir, for a chosen preview
    std::function<void()> on_login_request;
};

// The kit of a screen whose `on_login_request` member answers the windows'
// log-in buttons (asked only while the screen is there).
template <typename Screen>
PresetWindowKit preset_kit_of(Screen* screen, std::string mapping_type,
                              std::shared_ptr<VantorAPI> vantor, PresetManager* presets,
                              UserPrefs* prefs) {
    PresetWindowKit kit;
    kit.mapping_type = std::move(mapping_type);
    kit.vantor = std::move(vantor);
    kit.presets = presets;
    kit.prefs = prefs;
    kit.on_login_request = [self = QPointer<Screen>(screen)] {
        if (self && self->on_login_request) self->on_login_request();
    };
    return kit;
}

// The handlers of a chosen preset; each answers whether the window may close
// (false: the preset was refused and the user may choose another).
struct PresetImportHandlers {
    std::function<bool(std::int64_t id)> on_system_preset;
    std::function<bool(const VantorRecord& preset)> on_shared_preset;
};

// The browser (System, Yours, Shared).
Popup* open_preset_import_window(QWidget* anchor, const QString& title, const PresetWindowKit& kit,
                                 PresetImportHandlers handlers);
// Create New and Replace Existing, saving `content` with the picture as preview.
Popup* open_preset_save_window(QWidget* anchor, const QString& title, const PresetWindowKit& kit,
                               nlohmann::json content, QImage preview);
// The user's presets of the type, to edit or delete.
Popup* open_preset_manage_window(QWidget* anchor, const QString& title, const PresetWindowKit& kit);

// The open preset windows in the anchor's window follow a new cloud client.
void preset_windows_follow(QWidget* anchor, const std::shared_ptr<VantorAPI>& vantor);

}  // namespace dravik::ui
