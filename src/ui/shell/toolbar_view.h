#pragma once
// The toolbar along the top of the window: the menu button, the detected
// track, the status/activity label with its progress bar, and the logging,
// GPS, telemetry and data indicators. It draws what ToolbarState holds.
#include <QWidget>
#include <functional>

#include "app/toolbar_state.h"

namespace dravik::ui {

class IconButton;

inline constexpr int TOOLBAR_HEIGHT = 40;
inline constexpr int NARROW_WIDTH_THRESHOLD = 700;

class ToolbarView : public QWidget {
    Q_OBJECT
  public:
    ToolbarView(ToolbarState& state, QWidget* parent = nullptr);
    bool narrow() const { return narrow_; }
    std::function<void()> on_main_menu;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void update_layout();
    ToolbarState& state_;
    IconButton* menu_;
    bool narrow_ = false;
    // Scoped: the main window's state goes before the window deletes its
    // child widgets, and leaving an event that is gone must do nothing.
    Event<>::Subscription changed_;
};

}  // namespace dravik::ui
