#pragma once
// Dialogs drawn inside the application window: a dimmed overlay over the
// whole window with a titled card in the middle. Being part of the window,
// they show in its pictures and need no window manager. Answers run 0.5 s
// after a press, on the GUI clock, as the standard dialogs promise.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/clock.h"

class QProgressBar;
class QLineEdit;
class QVBoxLayout;
class QHBoxLayout;

namespace dravik::ui {

inline constexpr int ANSWER_DELAY_MS = 500;
inline constexpr double DEFAULT_AUTO_DISMISS_SECONDS = 10.0;

class Popup : public QWidget {
    Q_OBJECT
  public:
    // `anchor` is any widget of the window the popup covers. Fill the body,
    // add the buttons, then call open_popup().
    Popup(QWidget* anchor, const QString& title, QSize card_size);
    ~Popup() override;

    // Shows the popup over the window once its content and buttons are in.
    void open_popup();

    // The card's body, between the title and the buttons.
    QVBoxLayout* body() const { return body_; }
    QPushButton* add_button(const QString& label);
    QPushButton* button(const QString& label) const;
    QLabel* title_label() const { return title_; }

    // Closes (and deletes) the popup; safe to call more than once.
    void dismiss();
    void dismiss_after(int ms);
    // Closes by itself after `seconds` unless touched inside meanwhile (each
    // touch restarts the time). 0 or less: never.
    void set_auto_dismiss(double seconds);
    // A press on the dimmed area outside the card closes the popup.
    void set_dismiss_on_outside(bool on) { dismiss_on_outside_ = on; }
    QWidget* card() const { return card_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void restart_auto_dismiss();
    QWidget* card_;
    QLabel* title_;
    QVBoxLayout* body_;
    QHBoxLayout* buttons_;
    bool dismiss_on_outside_ = false;
    bool dismissed_ = false;
    double auto_dismiss_s_ = 0;
    TimerId dismiss_timer_ = 0, auto_timer_ = 0;
};

// A label for outside text: always plain text, wrapped.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);

using DialogAnswer = std::function<void(Popup*, bool)>;

Popup* okPopup(QWidget* anchor, const QString& title, const QString& message,
               std::function<void()> callback = {});
// A short notice: the message alone, closing by itself after `seconds` (or
// on "DISMISS", or a tap outside).
inline constexpr double BRIEF_NOTICE_SECONDS = 2.0;
Popup* brief_notice(QWidget* anchor, const QString& message, double seconds = BRIEF_NOTICE_SECONDS);
Popup* confirmPopup(QWidget* anchor, const QString& title, const QString& message,
                    DialogAnswer callback);
// choice1 (right) answers true, choice2 (left) false.
Popup* choicePopup(QWidget* anchor, const QString& title, const QString& message,
                   const QString& choice1, const QString& choice2, DialogAnswer callback);

struct EditorPopupOptions {
    QSize size{500, 300};
    bool hide_ok = false;
    double auto_dismiss_time = 0;  // seconds; 0: none
    QString cancel_label = QStringLiteral("CANCEL");
    QString ok_label = QStringLiteral("OK");
};
// The dialog stays open after an answer until the caller dismisses it.
Popup* editor_popup(QWidget* anchor, const QString& title, QWidget* content, DialogAnswer callback,
                    const EditorPopupOptions& options = {});

class ProgressPopup : public Popup {
    Q_OBJECT
  public:
    ProgressPopup(QWidget* anchor, const QString& title, const QString& message);
    // 0 to 100; at 100 "CANCEL" becomes "DISMISS".
    void update_progress(int percent);
    void update_message(const QString& message);
    QProgressBar* bar() const { return bar_; }

  private:
    QLabel* message_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};
// The callback runs when "CANCEL"/"DISMISS" is pressed.
ProgressPopup* progress_popup(QWidget* anchor, const QString& title, const QString& message,
                              std::function<void()> callback);

// "Edit Value": answers (true, value) on a valid "OK", (false, value) on "CANCEL".
// min and max both 0 mean no limits.
Popup* number_editor_popup(QWidget* anchor, const QString& title, const QString& message,
                           double value, std::optional<double> min, std::optional<double> max,
                           int precision, std::function<void(bool, double)> callback);

// The callback runs at once with (answer, text); the dialog closes 0.5 s later.
Popup* text_input_popup(QWidget* anchor, const QString& title, const QString& text,
                        std::function<void(bool, const QString&)> callback);

}  // namespace dravik::ui
