#pragma once
// Short warnings shown next to the widget they are about: a bubble centred
// above, below or on the widget, kept inside the window, that closes by
// itself after a time-out on the GUI clock.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "core/clock.h"

namespace dravik::ui {

// A label on a half-transparent red background; its text is plain text.
class WarnLabel : public QLabel {
    Q_OBJECT
  public:
    explicit WarnLabel(const QString& text, QWidget* parent = nullptr);
    // One line when it fits the maximum width, wrapped beyond it.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

enum class BubblePlacement { above, below, on };

// Where a bubble of `size` goes for a target rectangle, all in the window's
// coordinates: centred on the target's side (or on it), then moved to lie
// within `room` as far as it fits.
QRect bubble_rect(const QRect& target, QSize size, const QRect& room, BubblePlacement placement);

class CenteredBubble : public QWidget {
    Q_OBJECT
  public:
    // The bubble takes `content` and sizes itself to it.
    CenteredBubble(QWidget* target, QWidget* content, BubblePlacement placement, int timeout_ms);
    ~CenteredBubble() override;
    QWidget* content() const { return content_; }
    void close_bubble();

  private:
    QWidget* content_;
    TimerId timeout_ = 0;
};

// A WarnLabel in a bubble by `target`, closed after `timeout_ms`.
CenteredBubble* show_warning(QWidget* target, const QString& text,
                             BubblePlacement placement = BubblePlacement::above,
                             int timeout_ms = 3000);

}  // namespace dravik::ui
