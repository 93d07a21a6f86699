/*
 * Builds the small widgets that configuration editors have in common, each parented to the
 * caller's widget and styled through a role. The presets button is the one with behaviour: it
 * turns the choice of a preset into JSON for the editor's import function, and asks the editor for
 * its content when saving.
 */
#include "ui/config/config_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cloud/vantor_records.h"
#include "library/preset_manager.h"
#include "ui/config/config_editor.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/presets/presets_button.h"

namespace dravik::ui {

// Takes over the control: whatever parent it had, it now belongs to the row and is deleted with
// it.
QWidget* setting_row(const QString& title, const QString& help, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* name = plain_label(title, row);
    name->setFont(text_font(17));
    texts->addWidget(name);
    if (!help.isEmpty()) {
        QLabel* note = plain_label(help, row);
        note->setFont(text_font(13));
        set_role(*note, roles::SECONDARY_TEXT);
        texts->addWidget(note);
    }
    // The texts take all spare width, which keeps the control at its own size on the right edge.
    line->addLayout(texts, 1);
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

QLabel* editor_heading(const QString& text, QWidget* parent) {
    QLabel* heading = plain_label(text, parent);
    heading->setFont(text_font(16));
    set_role_within(*heading, roles::SECTION_HEADING);  // an editor's sheet when it has one
    return heading;
}

QPushButton* round_add_button(QWidget* parent) {
    auto* add = new QPushButton(icon_text(icons::PLUS_CIRCLE), parent);
    add->setObjectName(QStringLiteral("add"));
    add->setFont(icon_font(30));
    add->setFixedSize(48, 48);
    set_role(*add, roles::ADD_BUTTON);
    return add;
}

QPushButton* glyph_button(char32_t glyph, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(icon_text(glyph), parent);
    button->setObjectName(name);
    // The object name doubles as the tooltip, so the user reads it.
    button->setToolTip(name);
    button->setFont(icon_font(18));
    button->setFixedSize(36, 32);
    set_role(*button, roles::STEP_BUTTON);
    return button;
}

PresetsButton* editor_presets_button(ConfigEditorKit& kit, std::string mapping_type,
                                     const QString& friendly, QWidget* source, QWidget* parent,
                                     std::function<bool(const nlohmann::json&)> import,
                                     std::function<nlohmann::json()> content) {
    auto* button = new PresetsButton(std::move(mapping_type), friendly, kit.vantor, kit.presets,
                                     source, parent);
    button->set_prefs(kit.prefs);
    // The kit is held by reference and its callback looked up at each request, so one set later
    // still works; the kit must outlive the button.
    button->on_login_request = [&kit] {
        if (kit.on_login_request) kit.on_login_request();
    };
    button->on_import_system_preset = [&kit, import](std::int64_t id) {
        // Without a library, or with an unknown id, the answer is false and the editor's import is
        // not called.
        const auto preset = kit.presets ? kit.presets->get_preset_by_id(id) : nullptr;
        return preset && import(preset->mapping);
    };
    button->on_import_shared_preset = [import](const VantorRecord& preset) {
        return import(nlohmann::json(preset.get("preset_data")));
    };
    button->on_save_preset = [button, content = std::move(content)] {
        nlohmann::json saved = content();
        if (!saved.is_null()) button->save_preset(std::move(saved));
    };
    return button;
}

}  // namespace dravik::ui
