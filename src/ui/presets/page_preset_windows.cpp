/*
 * Joins the preset browser to a screen's add_page. System presets are looked up by id and shared
 * ones carry their content in the record; add_page's answer goes back to the browser in both
 * cases.
 */
#include "ui/presets/page_preset_windows.h"

#include "library/preset_manager.h"

namespace dravik::ui {

Popup* open_page_import_window(QWidget* anchor, const QString& title, const PresetWindowKit& kit,
                               std::function<bool(const nlohmann::json&)> add_page) {
    PresetImportHandlers handlers;
    handlers.on_system_preset = [presets = kit.presets, add_page](std::int64_t id) {
        // An unknown id or a missing manager passes null JSON to add_page, which must cope with
        // it.
        const auto preset = presets ? presets->get_preset_by_id(id) : nullptr;
        return add_page(preset ? preset->mapping : nlohmann::json());
    };
    handlers.on_shared_preset = [add_page](const VantorRecord& preset) {
        return add_page(nlohmann::json(preset.get("preset_data")));
    };
    return open_preset_import_window(anchor, title, kit, std::move(handlers));
}

}  // namespace dravik::ui
