#pragma once
// A settings panel built from its JSON description (dash/settings_panel.h):
// one row per item, each with the editor its kind asks for. Values are kept
// as the preference stores hold them, as text; every confirmed change is
// reported once with the item's key and its new text.
#include <QScrollArea>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "dash/settings_panel.h"

namespace dravik::ui {

class SettingsPanelView : public QScrollArea {
    Q_OBJECT
  public:
    // `values`: the current texts by key; missing keys show their defaults.
    SettingsPanelView(const SettingsPanel& panel, const nlohmann::json& values,
                      QWidget* parent = nullptr);

    // Every keyed item's current text.
    const nlohmann::json& values() const { return values_; }
    // The editor of an item (by key), for tests and focus.
    QWidget* editor(const std::string& key) const;

    std::function<void(const std::string& key, const std::string& value)> on_changed;

  private:
    QWidget* build_editor(const SettingItem& item, const std::string& value);
    QWidget* build_pair(const SettingItem& item, const std::string& value);
    void store(const std::string& key, const std::string& value);

    SettingsPanel panel_;
    nlohmann::json values_ = nlohmann::json::object();
    std::map<std::string, QWidget*> editors_;
};

}  // namespace dravik::ui
