/*
 * Builds a preset view from the kit, wires its callbacks and puts it in a dialog over the anchor's
 * window. The view is made first, because the dialog takes it as content; callbacks that close the
 * dialog are set afterwards through a QPointer, as it may be gone when they run. When the client
 * changes, the open views are found again by type.
 */
#include "ui/presets/preset_windows.h"

#include <QPointer>

#include "ui/foundation/popup.h"
#include "ui/presets/preset_views.h"

namespace dravik::ui {

namespace {

Popup* preset_window(QWidget* anchor, const QString& title, QWidget* view) {
    EditorPopupOptions options;
    // Nine tenths of the whole window, not of the anchor: 1000x800 gives 900x720.
    options.size = anchor->window()->size() * 0.9;
    options.hide_ok = true;
    // Whichever way the dialog is answered, the callback below ignores the answer and dismisses.
    options.cancel_label = QStringLiteral("DISMISS");
    return editor_popup(
        anchor, title, view, [](Popup* p, bool) { p->dismiss(); }, options);
}

template <typename View>
void pass_login_request(View* view, const PresetWindowKit& kit) {
    // Copies the callback, so the view does not depend on the caller's kit; an empty one makes the
    // click do nothing.
    view->on_login_request = [request = kit.on_login_request] {
        if (request) request();
    };
}

}  // namespace

Popup* open_preset_import_window(QWidget* anchor, const QString& title, const PresetWindowKit& kit,
                                 PresetImportHandlers handlers) {
    auto* view = new PresetBrowserView(kit.mapping_type, kit.vantor, kit.presets);
    pass_login_request(view, kit);
    Popup* popup = preset_window(anchor, title, view);
    QPointer<Popup> window(popup);
    view->on_system_preset_selected = [window,
                                       chosen = handlers.on_system_preset](std::int64_t id) {
        // The window is tested after the handler has run, because the handler may itself have
        // closed it. A missing handler leaves it open.
        if (chosen && chosen(id) && window) window->dismiss();
    };
    view->on_shared_preset_selected =
        [window, chosen = handlers.on_shared_preset](const VantorRecord& preset) {
            if (chosen && chosen(preset) && window) window->dismiss();
        };
    return popup;
}

Popup* open_preset_save_window(QWidget* anchor, const QString& title, const PresetWindowKit& kit,
                               nlohmann::json content, QImage preview) {
    auto* view =
        new PresetSaveView(kit.mapping_type, kit.vantor, std::move(content), std::move(preview));
    view->set_prefs(kit.prefs);
    pass_login_request(view, kit);
    Popup* popup = preset_window(anchor, title, view);
    QPointer<Popup> window(popup);
    view->on_dismiss = [window] {
        if (window) window->dismiss();
    };
    return popup;
}

Popup* open_preset_manage_window(QWidget* anchor, const QString& title,
                                 const PresetWindowKit& kit) {
    auto* view = new PresetManageView(kit.mapping_type, kit.vantor);
    view->set_prefs(kit.prefs);
    pass_login_request(view, kit);
    return preset_window(anchor, title, view);
}

// Searches the whole widget tree of the anchor's window, so views opened from other anchors there
// change too. A null client puts them in the logged-out state.
void preset_windows_follow(QWidget* anchor, const std::shared_ptr<VantorAPI>& vantor) {
    QWidget* window = anchor->window();
    for (auto* v : window->findChildren<PresetBrowserView*>()) v->set_vantor(vantor);
    for (auto* v : window->findChildren<PresetSaveView*>()) v->set_vantor(vantor);
    for (auto* v : window->findChildren<PresetManageView*>()) v->set_vantor(vantor);
}

}  // namespace dravik::ui
