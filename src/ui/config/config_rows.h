#pragma once
// The pieces the configuration editors share: a setting row (a title, its
// help line and a control on the right), a heading, a round add button.
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace dravik::ui {

// A row with `title` above its help text on the left and `control` on the right.
QWidget* setting_row(const QString& title, const QString& help, QWidget* control, QWidget* parent);
QLabel* editor_heading(const QString& text, QWidget* parent);
// The round "+" that adds a row to a list.
QPushButton* round_add_button(QWidget* parent);
// A small square button with an icon font glyph (edit, delete).
QPushButton* glyph_button(char32_t glyph, const QString& name, QWidget* parent);

}  // namespace dravik::ui
