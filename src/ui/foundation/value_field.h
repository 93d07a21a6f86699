#pragma once
// Single-line entry fields of the editors. Every insertion, typed, pasted or
// from an input method, passes through filter_insertion(), where each kind
// applies its rule from core/input_rules.h. Confirming (Tab, Return, losing
// the focus) emits on_text_validate.
#include <QLineEdit>
#include <QPointer>
#include <optional>

#include "core/input_rules.h"

namespace dravik::ui {

inline constexpr int VALUE_FIELD_FONT_PX = 15;

class ValueField : public QLineEdit {
    Q_OBJECT
  public:
    explicit ValueField(QWidget* parent = nullptr);

    // The field Tab moves the focus to.
    void set_next(QWidget* next) { next_ = next; }
    QWidget* next() const { return next_; }

    // Inserts at the cursor (replacing the selection) what the field's rule
    // lets through of `text`, as typing it would.
    void insert_text(const QString& text);

  Q_SIGNALS:
    void on_text_validate();

  protected:
    // What of `insertion` goes in; null refuses it whole.
    virtual std::optional<std::u32string> filter_insertion(const input::Edit& edit,
                                                           const std::u32string& insertion);
    // Runs before on_text_validate (the number fields clamp here).
    virtual void confirm_text() {}
    void confirm();

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QPointer<QWidget> next_;
};

class TextValueField : public ValueField {
    Q_OBJECT
  public:
    explicit TextValueField(QWidget* parent = nullptr,
                            std::size_t max_len = input::DEFAULT_TEXT_MAX_LEN);
    std::size_t max_len() const { return max_len_; }

  protected:
    std::optional<std::u32string> filter_insertion(const input::Edit& edit,
                                                   const std::u32string& insertion) override;

  private:
    std::size_t max_len_;
};

class BetterTextInput : public ValueField {
    Q_OBJECT
  public:
    // `remove`: characters taken out of what is typed (input::is_non_word_char,
    // input::is_non_digit); empty keeps everything.
    explicit BetterTextInput(QWidget* parent = nullptr,
                             std::size_t max_chars = input::DEFAULT_MAX_CHARS,
                             input::CharFilter remove = {});

  protected:
    std::optional<std::u32string> filter_insertion(const input::Edit& edit,
                                                   const std::u32string& insertion) override;

  private:
    std::size_t max_chars_;
    input::CharFilter remove_;
};

class IntegerValueField : public ValueField {
    Q_OBJECT
  public:
    explicit IntegerValueField(QWidget* parent = nullptr) : ValueField(parent) {}
    std::optional<long long> min_value, max_value;

  protected:
    std::optional<std::u32string> filter_insertion(const input::Edit& edit,
                                                   const std::u32string& insertion) override;
    void confirm_text() override;
};

class FloatValueField : public ValueField {
    Q_OBJECT
  public:
    explicit FloatValueField(QWidget* parent = nullptr) : ValueField(parent) {}
    std::optional<double> min_value, max_value;

  protected:
    std::optional<std::u32string> filter_insertion(const input::Edit& edit,
                                                   const std::u32string& insertion) override;
    void confirm_text() override;
};

}  // namespace dravik::ui
