#pragma once
// "PRESETS": the button of a configuration editor whose menu imports, saves
// and manages presets of one type. Each choice acts 0.5 s later, as every
// answer in the application does; the owner handles an imported preset and,
// asked to save, hands over what to save.
#include <QPointer>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/vantor_records.h"
#include "ui/presets/preset_windows.h"

class QMenu;

namespace dravik::ui {

class Popup;

class PresetsButton : public QPushButton {
    Q_OBJECT
  public:
    // friendly: the type's name for people ("CAN", "Sensor"); source: the
    // widget whose picture serves as the preview of a saved preset.
    PresetsButton(std::string mapping_type, QString friendly, std::shared_ptr<VantorAPI> vantor,
                  PresetManager* presets, QWidget* source, QWidget* parent = nullptr);

    void set_vantor(const std::shared_ptr<VantorAPI>& vantor);
    void set_prefs(UserPrefs* prefs) { kit_.prefs = prefs; }
    // Opens "Save <friendly>" for this content (after on_save_preset).
    Popup* save_preset(nlohmann::json content);

    // Each answers whether the preset was taken (the window then closes).
    std::function<bool(std::int64_t id)> on_import_system_preset;
    std::function<bool(const VantorRecord& preset)> on_import_shared_preset;
    std::function<void()> on_save_preset;
    std::function<void()> on_login_request;

    QMenu* choices() const { return menu_; }

  private:
    void open_import();
    void open_manage();

    PresetWindowKit kit_;
    QString friendly_;
    QPointer<QWidget> source_;
    QMenu* menu_;
};

}  // namespace dravik::ui
