#include "ui/config/config_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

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
    button->setToolTip(name);
    button->setFont(icon_font(18));
    button->setFixedSize(36, 32);
    set_role(*button, roles::STEP_BUTTON);
    return button;
}

}  // namespace dravik::ui
