#pragma once
// The one window: the toolbar above the current main view, the main menu
// drawer, brief notices and dialogs. It registers the views it can build with
// the application, which decides what shows; 1024 x 576 on desktops. Ctrl+Q
// and closing the window end the application; Escape goes home.
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/toolbar_state.h"

namespace dravik {
class DravikApp;
}

namespace dravik::ui {
class MainMenu;
class Screen;
class ToolbarView;
}  // namespace dravik::ui

namespace dravik {

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(DravikApp& app, QWidget* parent = nullptr);

    QString status_text() const;
    const std::string& shown_view() const { return shown_view_; }
    QWidget* view_widget(const std::string& name) const;
    ToolbarState& toolbar_state() { return toolbar_state_; }
    bool drawer_open() const;
    void open_drawer();
    void close_drawer();
    QString notice_text() const;
    // Saves pending page edits, stops the workers and leaves the event loop
    // (Exit, closing the window, SIGTERM).
    void shut_down();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void register_views();
    ui::Screen* screen_named(const std::string& name) const;
    void show_notice(const QString& text);

    DravikApp& app_;
    ToolbarState toolbar_state_;
    ui::ToolbarView* toolbar_;
    QStackedWidget* stack_;
    ui::MainMenu* drawer_;
    QLabel* notice_;
    std::map<std::string, ui::Screen*> screens_;  // built, by name; owned by the stack
    std::string shown_view_;
    // Subscribes to one of the application's events until this window goes.
    template <typename Event, typename Listener>
    void watch(Event& event, Listener listener) {
        subscriptions_.push_back(event.subscribe_scoped(std::move(listener)));
    }
    bool shutting_down_ = false;
    // Last, so they end before anything they reach goes.
    std::vector<Subscription> subscriptions_;
    Subscription notice_timer_;
};

}  // namespace dravik
