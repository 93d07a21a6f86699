#pragma once
// The pit-stop timer's window ("Pit Stop"): opened and closed by the timer
// itself, it shows the stop's running time and, once the car moves off, the
// pit-lane speed against its limit in the "Exit Speed" panel.
#include <QPointer>
#include <QWidget>

#include "dash/pitstop_timer.h"

namespace dravik::ui {

class Popup;

// The window's content, drawn from the timer's state.
class PitstopPanel : public QWidget {
    Q_OBJECT
  public:
    PitstopPanel(const PitstopTimer& timer, QWidget* parent = nullptr);
    QString time_text() const;
    QString speed_text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const PitstopTimer& timer_;
};

class PitstopTimerView {
  public:
    static constexpr double WIDTH_SHARE = 0.75;
    static constexpr double HEIGHT_SHARE = 0.8;

    // `anchor`: a widget of the window the timer opens over.
    explicit PitstopTimerView(QWidget* anchor);
    ~PitstopTimerView();
    PitstopTimerView(const PitstopTimerView&) = delete;
    PitstopTimerView& operator=(const PitstopTimerView&) = delete;

    PitstopTimer& timer() { return timer_; }
    // The open window, or null.
    Popup* window() const { return window_; }
    PitstopPanel* panel() const { return panel_; }

  private:
    void sync();

    QWidget* anchor_;
    PitstopTimer timer_;
    QPointer<Popup> window_;
    QPointer<PitstopPanel> panel_;
};

}  // namespace dravik::ui
