#include "ui/presets/page_preset_windows.h"

#include <QPointer>

#include "cloud/vantor_records.h"
#include "library/preset_manager.h"
#include "ui/foundation/popup.h"
#include "ui/presets/preset_views.h"

namespace dravik::ui {

namespace {

Popup* preset_window(QWidget* anchor, const QString& title, QWidget* view) {
    EditorPopupOptions options;
    options.size = anchor->window()->size() * 0.9;
    options.hide_ok = true;
    options.cancel_label = QStringLiteral("DISMISS");
    return editor_popup(
        anchor, title, view, [](Popup* p, bool) { p->dismiss(); }, options);
}

}  // namespace

Popup* open_page_import_window(QWidget* anchor, const QString& title, const PagePresetWindows& kind,
                               std::function<bool(const nlohmann::json&)> add_page) {
    auto* view = new PresetBrowserView(kind.mapping_type, kind.vantor, kind.presets);
    Popup* popup = preset_window(anchor, title, view);
    QPointer<Popup> window(popup);
    view->on_login_request = kind.on_login_request;
    PresetManager* presets = kind.presets;
    view->on_system_preset_selected = [presets, window, add_page](std::int64_t id) {
        if (!presets) return;
        const auto preset = presets->get_preset_by_id(id);
        if (add_page(preset ? preset->mapping : nlohmann::json()) && window) window->dismiss();
    };
    view->on_shared_preset_selected = [window, add_page](const VantorRecord& preset) {
        if (add_page(nlohmann::json(preset.get("preset_data"))) && window) window->dismiss();
    };
    return popup;
}

Popup* open_page_save_window(QWidget* anchor, const QString& title, const PagePresetWindows& kind,
                             const nlohmann::json& record, const QImage& picture) {
    auto* view = new PresetSaveView(kind.mapping_type, kind.vantor, record, picture);
    Popup* popup = preset_window(anchor, title, view);
    QPointer<Popup> window(popup);
    view->on_login_request = kind.on_login_request;
    view->on_dismiss = [window] {
        if (window) window->dismiss();
    };
    return popup;
}

Popup* open_page_manage_window(QWidget* anchor, const QString& title,
                               const PagePresetWindows& kind) {
    auto* view = new PresetManageView(kind.mapping_type, kind.vantor);
    view->on_login_request = kind.on_login_request;
    return preset_window(anchor, title, view);
}

void follow_vantor_in_preset_windows(QWidget* anchor, const std::shared_ptr<VantorAPI>& vantor) {
    QWidget* top = anchor->window();
    for (auto* v : top->findChildren<PresetBrowserView*>()) v->set_vantor(vantor);
    for (auto* v : top->findChildren<PresetSaveView*>()) v->set_vantor(vantor);
    for (auto* v : top->findChildren<PresetManageView*>()) v->set_vantor(vantor);
}

}  // namespace dravik::ui
