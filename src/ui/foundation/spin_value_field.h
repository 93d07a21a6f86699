#pragma once
// A number with minus and plus buttons that step it by step_value within its
// bounds (min and max both 0: no limits); a button is disabled at its bound.
// Tapping the value opens the number editor ("Edit Value"), whose OK stores
// the entered value.
#include <QPointer>
#include <QWidget>

#include "core/input_rules.h"

class QPushButton;

namespace dravik::ui {

class Popup;

class SpinValueField : public QWidget {
    Q_OBJECT
  public:
    explicit SpinValueField(QWidget* parent = nullptr);

    double value() const { return value_; }
    void set_value(double value);
    void set_step_value(double step) { step_value_ = step; }
    void set_bounds(double min_value, double max_value);
    void set_precision(int precision);
    // The line above the number editor's field.
    void set_description(const QString& text) { description_ = text; }

    QPushButton* minus_button() const { return minus_; }
    QPushButton* plus_button() const { return plus_; }
    QPushButton* value_button() const { return value_button_; }
    // The open number editor, if any.
    Popup* editor() const { return editor_; }

  Q_SIGNALS:
    void value_changed(double value);

  private:
    void step(int direction);
    void open_editor();
    void refresh();

    double value_ = 0, step_value_ = 1;
    input::SpinBounds bounds_;
    int precision_ = 0;
    QString description_;
    QPushButton *minus_, *value_button_, *plus_;
    QPointer<Popup> editor_;
};

}  // namespace dravik::ui
