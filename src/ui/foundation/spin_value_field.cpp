/*
 * Shows a number between two step buttons and lets it be changed by stepping or by typing in a
 * popup. Both ways end in set_value, which stores the number, calls refresh and then emits
 * value_changed. The rules in input:: decide whether a step is possible and where it lands, so the
 * buttons' enabled state and the step itself agree.
 */
#include "ui/foundation/spin_value_field.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {

namespace {

QPushButton* step_button(char32_t code, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(icon_text(code), parent);
    b->setObjectName(name);
    b->setFont(icon_font(18));
    b->setFixedSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    set_role(*b, roles::STEP_BUTTON);
    return b;
}

}  // namespace

SpinValueField::SpinValueField(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    minus_ = step_button(0xF068, QStringLiteral("minus"), this);  // minus
    plus_ = step_button(0xF067, QStringLiteral("plus"), this);    // plus
    value_button_ = new QPushButton(this);
    value_button_->setObjectName(QStringLiteral("value"));
    value_button_->setFont(text_font(VALUE_FIELD_FONT_PX + 3));
    value_button_->setMinimumHeight(40);
    value_button_->setCursor(Qt::PointingHandCursor);
    set_role(*value_button_, roles::VALUE_BUTTON);
    row->addWidget(minus_);
    row->addWidget(value_button_, 1);
    row->addWidget(plus_);
    connect(minus_, &QPushButton::clicked, this, [this] { step(-1); });
    connect(plus_, &QPushButton::clicked, this, [this] { step(+1); });
    connect(value_button_, &QPushButton::clicked, this, [this] { open_editor(); });
    refresh();
}

void SpinValueField::set_value(double value) {
    // Setting the same value again emits nothing, so a slot that writes the value back does not
    // start a loop.
    if (value == value_) return;
    value_ = value;
    refresh();
    Q_EMIT value_changed(value_);
}

// Only the display and buttons follow the new bounds; a value of 12 stays 12 under bounds of 0 to
// 10.
void SpinValueField::set_bounds(double min_value, double max_value) {
    bounds_ = {min_value, max_value};
    refresh();
}

void SpinValueField::set_precision(int precision) {
    precision_ = precision;
    refresh();
}

void SpinValueField::step(int direction) {
    if (!input::spin_can_step(value_, direction, bounds_)) return;
    set_value(input::spin_step(value_, step_value_, direction, bounds_));
}

void SpinValueField::open_editor() {
    // One editor at a time. editor_ is a QPointer, so it turns null when the popup is deleted and
    // the next tap can open another.
    if (editor_) return;
    // The answer may come after this field is gone; the guard is null by then and the answer is
    // dropped.
    QPointer<SpinValueField> guard(this);
    editor_ = number_editor_popup(this, QString(), description_, value_, bounds_.min_value,
                                  bounds_.max_value, precision_, [guard](bool ok, double entered) {
                                      if (guard && ok) guard->set_value(entered);
                                  });
}

void SpinValueField::refresh() {
    value_button_->setText(QString::fromStdString(input::format_spin_value(value_, precision_)));
    minus_->setEnabled(input::spin_can_step(value_, -1, bounds_));
    plus_->setEnabled(input::spin_can_step(value_, +1, bounds_));
}

}  // namespace dravik::ui
