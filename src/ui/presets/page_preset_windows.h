#pragma once
// The preset windows of a screen of gauge pages (the dashboard, the analysis
// screen): "Add" (the browser), "Save" (the page shown) and "Manage", each a
// preset view filling a dialog closed with "DISMISS".
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

class QWidget;

namespace dravik {
class PresetManager;
class VantorAPI;
}  // namespace dravik

namespace dravik::ui {

class Popup;

struct PagePresetWindows {
    std::string mapping_type;
    std::shared_ptr<VantorAPI> vantor;
    PresetManager* presets = nullptr;
    std::function<void()> on_login_request;
};

// A chosen preset's content goes to add_page; the window closes when it answers true.
Popup* open_page_import_window(QWidget* anchor, const QString& title, const PagePresetWindows& kind,
                               std::function<bool(const nlohmann::json&)> add_page);
Popup* open_page_save_window(QWidget* anchor, const QString& title, const PagePresetWindows& kind,
                             const nlohmann::json& record, const QImage& picture);
Popup* open_page_manage_window(QWidget* anchor, const QString& title,
                               const PagePresetWindows& kind);
// Hands the new cloud client to the preset views open in the anchor's window.
void follow_vantor_in_preset_windows(QWidget* anchor, const std::shared_ptr<VantorAPI>& vantor);

}  // namespace dravik::ui
