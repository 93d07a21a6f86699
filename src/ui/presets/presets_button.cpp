/*
 * Offers import, save and manage for one preset type from a button's menu and opens the matching
 * window. The kit built in the constructor goes to every window; set_vantor keeps its client
 * current. Import choices come back through the owner's callbacks, and saving takes two steps: the
 * menu calls on_save_preset, and the owner answers with save_preset and the content.
 */
#include "ui/presets/presets_button.h"

#include <QMenu>

#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

PresetsButton::PresetsButton(std::string mapping_type, QString friendly,
                             std::shared_ptr<VantorAPI> vantor, PresetManager* presets,
                             QWidget* source, QWidget* parent)
    : QPushButton(QStringLiteral("PRESETS"), parent),
      friendly_(std::move(friendly)),
      source_(source),
      menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("PRESETS"));
    kit_.mapping_type = std::move(mapping_type);
    kit_.vantor = std::move(vantor);
    kit_.presets = presets;
    // Copies of the kit live on in open windows, so the callback holds a QPointer and not a bare
    // this.
    QPointer<PresetsButton> self(this);
    kit_.on_login_request = [self] {
        if (self && self->on_login_request) self->on_login_request();
    };
    // Each choice acts after the answer delay; nothing once the button is gone.
    auto choice = [this, self](const QString& text, std::function<void(PresetsButton&)> act) {
        connect(menu_->addAction(text), &QAction::triggered, this, [self, act] {
            // The clock's callback is not tied to the button's lifetime, hence the second check of
            // self when it runs.
            ui_clock().schedule_once(ANSWER_DELAY_MS, [self, act] {
                if (self) act(*self);
            });
        });
    };
    choice(QStringLiteral("Import ") + friendly_ + QStringLiteral(" preset"),
           [](PresetsButton& b) { b.open_import(); });
    // Opens no window itself: only the owner knows the content to save.
    choice(QStringLiteral("Save ") + friendly_ + QStringLiteral(" preset"), [](PresetsButton& b) {
        if (b.on_save_preset) b.on_save_preset();
    });
    choice(QStringLiteral("Manage ") + friendly_ + QStringLiteral(" presets"),
           [](PresetsButton& b) { b.open_manage(); });
    setMenu(menu_);
}

void PresetsButton::set_vantor(const std::shared_ptr<VantorAPI>& vantor) {
    // The kit serves windows opened later; the call below updates those already open.
    kit_.vantor = vantor;
    preset_windows_follow(this, vantor);
}

void PresetsButton::open_import() {
    QPointer<PresetsButton> self(this);
    PresetImportHandlers handlers;
    handlers.on_system_preset = [self](std::int64_t id) {
        // With the button gone or no callback set this is false, so the window stays open.
        return self && self->on_import_system_preset && self->on_import_system_preset(id);
    };
    handlers.on_shared_preset = [self](const VantorRecord& preset) {
        return self && self->on_import_shared_preset && self->on_import_shared_preset(preset);
    };
    open_preset_import_window(this, QStringLiteral("Import"), kit_, std::move(handlers));
}

Popup* PresetsButton::save_preset(nlohmann::json content) {
    // The picture is taken before the save window opens and shows the source as it looks at that
    // moment. Without a source the preview is a null image.
    const QImage preview = source_ ? source_->grab().toImage() : QImage();
    return open_preset_save_window(this, QStringLiteral("Save ") + friendly_, kit_,
                                   std::move(content), preview);
}

void PresetsButton::open_manage() {
    open_preset_manage_window(
        this, QStringLiteral("Manage ") + friendly_ + QStringLiteral(" presets"), kit_);
}

}  // namespace dravik::ui
