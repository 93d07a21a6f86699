#pragma once
// The pieces the configuration editors share: a setting row (a title, its
// help line and a control on the right), a heading, a round add button, the
// presets button.
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace dravik::ui {

struct ConfigEditorKit;
class PresetsButton;

// A row with `title` above its help text on the left and `control` on the right.
QWidget* setting_row(const QString& title, const QString& help, QWidget* control, QWidget* parent);
QLabel* editor_heading(const QString& text, QWidget* parent);
// The round "+" that adds a row to a list.
QPushButton* round_add_button(QWidget* parent);
// A small square button with an icon font glyph (edit, delete).
QPushButton* glyph_button(char32_t glyph, const QString& name, QWidget* parent);

// "PRESETS" for presets of `mapping_type` over the kit's library and cloud
// client: a chosen preset's content (a system preset's mapping, a shared
// one's data) goes to `import`, which answers whether it was taken; saving
// stores what `content` answers (null: nothing to save).
PresetsButton* editor_presets_button(ConfigEditorKit& kit, std::string mapping_type,
                                     const QString& friendly, QWidget* source, QWidget* parent,
                                     std::function<bool(const nlohmann::json&)> import,
                                     std::function<nlohmann::json()> content);

}  // namespace dravik::ui
