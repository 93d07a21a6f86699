#pragma once
// "Add" of a screen of gauge pages (the dashboard, the analysis screen): the
// preset browser, whose chosen preset (system or shared) hands its content
// to the screen as a page record. Save and Manage are the preset windows of
// ui/presets/preset_windows.h as they are.
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "ui/presets/preset_windows.h"

class QWidget;

namespace dravik::ui {

class Popup;

// A chosen preset's content goes to add_page; the window closes when it answers true.
Popup* open_page_import_window(QWidget* anchor, const QString& title, const PresetWindowKit& kit,
                               std::function<bool(const nlohmann::json&)> add_page);

}  // namespace dravik::ui
