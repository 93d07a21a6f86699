/*
 * Joins the application to its widgets. Toolbar, drawer and key input go to the application, and
 * its events come back as toolbar state, notices, dialogs and view changes. Screens are built by
 * the callbacks handed over in register_views(), which file them in screens_; the show event then
 * finds them there by name. Ctrl+Q, closing the window and the application's own shutdown event
 * meet in shut_down(), which runs its work once.
 */
#include "ui/shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/dravik_app.h"
#include "core/logging.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/screen.h"
#include "ui/foundation/theme.h"
#include "ui/shell/home_view.h"
#include "ui/shell/screen_factories.h"
#include "ui/shell/toolbar_view.h"
#include "ui/vantor/login_dialog.h"

namespace dravik {

namespace {

constexpr int kNoticeMs = 3000;
constexpr int kDrawerWidth = 280;

}  // namespace

// The widgets are made before the subscriptions because the handlers use them without a null
// check. Views are registered last, when stack_ exists to take the screens.
MainWindow::MainWindow(DravikApp& app, QWidget* parent)
    : QMainWindow(parent), app_(app), toolbar_state_(app.clock()) {
    setWindowTitle(QStringLiteral("Dravik"));
    resize(1024, 576);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new ui::ToolbarView(toolbar_state_, central);
    layout->addWidget(toolbar_);
    stack_ = new QStackedWidget(central);
    layout->addWidget(stack_, 1);
    setCentralWidget(central);
    toolbar_state_.set_track_manager(&app_.track_manager());
    toolbar_state_.on_status("Connecting...", false);

    // The drawer is a child of the window and not part of the layout, so it lies over the current
    // screen without moving it. open_drawer() has to place it by hand.
    drawer_ = new ui::MainMenu(this);
    drawer_->hide();
    drawer_->on_main_menu_item = [this](const std::string& value) {
        // Closed first, so whatever the choice opens does not start beneath the drawer.
        close_drawer();
        app_.on_menu_item(value);
    };
    toolbar_->on_main_menu = [this] { drawer_open() ? close_drawer() : open_drawer(); };

    notice_ = ui::plain_label(QString(), this);
    notice_->setAlignment(Qt::AlignCenter);
    ui::set_role(*notice_, ui::roles::NOTICE);
    notice_->hide();

    auto* quit = new QAction(QStringLiteral("Exit"), this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The shortcut also answers while another window of the application is active, unless a modal
    // dialog blocks this one.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::shut_down);
    // No menu shows this action, so it must be added to the window for its shortcut to work.
    addAction(quit);

    // The application raises these on the GUI thread.
    watch(app_.on_status,
          [this](const std::string& text, bool alert) { toolbar_state_.on_status(text, alert); });
    watch(app_.on_activity, [this](const std::string& text) { toolbar_state_.on_activity(text); });
    watch(app_.on_tele_status, [this](int state) { toolbar_state_.on_tele_status(state); });
    watch(app_.on_data_rx, [this](bool flag) { toolbar_state_.on_data_rx(flag); });
    watch(app_.on_progress, [this](int percent) { toolbar_state_.on_progress(percent); });
    watch(app_.on_link_lost, [this] { toolbar_state_.on_link_lost(); });
    watch(app_.on_notice,
          [this](const std::string& text) { show_notice(QString::fromStdString(text)); });
    watch(app_.on_message_box, [this](const std::string& title, const std::string& text) {
        ui::okPopup(centralWidget(), QString::fromStdString(title), QString::fromStdString(text));
    });
    // The view must have been built before this event, or the lookup fails and the old screen
    // stays. Going from "home" to "config" calls leave() on home, switches the stack, then calls
    // enter() on config. Showing the current view again skips leave() but repeats enter(); on the
    // first show the name is empty and nothing is left.
    watch(app_.on_show_view, [this](const std::string& name, AppView&) {
        ui::Screen* screen = screen_named(name);
        if (!screen) {
            log::error("MainWindow: the view {} is not one of this window's screens", name);
            return;
        }
        if (ui::Screen* shown = screen_named(shown_view_); shown && shown != screen) shown->leave();
        stack_->setCurrentWidget(screen);
        shown_view_ = name;
        screen->enter();
        // With the focus here the screen sees keys first, and those it ignores travel up to
        // keyPressEvent().
        screen->setFocus();
    });
    // A log-in the controller asks for opens over whatever screen shows.
    watch(app_.on_show_login, [this] {
        ui::show_login_dialog(
            centralWidget(),
            [this](const std::string& token, const std::string& type, const std::string& created) {
                app_.on_login(token, type, created);
            },
            [this] { app_.on_login_cancel(); });
    });
    watch(app_.on_close_drawer, [this] { close_drawer(); });
    watch(app_.on_shutdown, [this] { shut_down(); });
    subscriptions_.push_back(app_.status_pump().add_listener(
        [this](const Message& m) { toolbar_state_.on_status_message(m); }));
    register_views();
}

// Registering builds nothing: the screen is made when the application calls the function. The name
// and factory are copied into it because the loop variable is gone by then.
void MainWindow::register_views() {
    for (const auto& entry : ui::screen_factories())
        subscriptions_.push_back(app_.register_view(
            entry.first,
            [this, name = entry.first, factory = entry.second]() -> std::shared_ptr<AppView> {
                ui::ScreenKit kit{app_, stack_};
                ui::Screen* screen = factory(kit);
                stack_->addWidget(screen);
                screens_[name] = screen;
                // The stack owns the widget: the controller's handle does not delete it.
                return std::shared_ptr<AppView>(screen, [](AppView*) {});
            }));
}

QWidget* MainWindow::view_widget(const std::string& name) const { return screen_named(name); }

// Null for a name that is unknown or whose screen has not been built yet.
ui::Screen* MainWindow::screen_named(const std::string& name) const {
    const auto it = screens_.find(name);
    return it == screens_.end() ? nullptr : it->second;
}

QString MainWindow::status_text() const {
    return QString::fromStdString(toolbar_state_.label_text());
}

bool MainWindow::drawer_open() const { return drawer_->isVisible(); }

// Starts below the first toolbar row, which keeps the menu button reachable for closing. In a
// window 576 high the drawer is 536 high. It may be called while open, as resizeEvent() does to
// fit the new height.
void MainWindow::open_drawer() {
    drawer_->setGeometry(0, ui::TOOLBAR_HEIGHT, kDrawerWidth, height() - ui::TOOLBAR_HEIGHT);
    drawer_->show();
    drawer_->raise();
}

void MainWindow::close_drawer() { drawer_->hide(); }

void MainWindow::show_notice(const QString& text) {
    notice_->setText(text);
    // The label must take its new size before it is centred. A notice 300 wide in a window of 1024
    // starts at x = 362, and its lower edge lies 90 above the window's.
    notice_->adjustSize();
    notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 90);
    notice_->show();
    notice_->raise();
    // Storing the new timer replaces the previous notice's, so an old timeout does not cut a newer
    // notice short.
    notice_timer_ = app_.clock().schedule_once_scoped(kNoticeMs, [this] { notice_->hide(); });
}

QString MainWindow::notice_text() const {
    // The label keeps its last text after hiding, so visibility decides.
    return notice_->isVisible() ? notice_->text() : QString();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (drawer_open()) open_drawer();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape never quits: the controller takes the window home.
    std::string key;
    // Escape is tested first because its key event can carry a control character as text, which
    // the next branch would take.
    if (event->key() == Qt::Key_Escape)
        key = "escape";
    else if (!event->text().isEmpty())
        key = event->text().toLower().toStdString();
    else if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        key = std::string(1, char('a' + (event->key() - Qt::Key_A)));
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (!key.empty() && app_.handle_key(key, ctrl)) {
        event->accept();
        return;
    }
    // Accepted even when the application did not use it, so it goes no further.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Quitting during a flash stops it between two blocks, which leaves the
    // logger in its bootloader: the user is asked first.
    if (!shutting_down_ && app_.firmware_job().running()) {
        // The close is refused now because the answer comes through the callback; a yes goes
        // straight to shut_down().
        event->ignore();
        ui::confirmPopup(centralWidget(), QStringLiteral("Firmware Update"),
                         QStringLiteral("A firmware update is running. Quitting now leaves the "
                                        "logger in its bootloader until it is flashed "
                                        "again.\n\nQuit anyway?"),
                         [this](ui::Popup*, bool yes) {
                             if (yes) shut_down();
                         });
        return;
    }
    event->accept();
    shut_down();
}

void MainWindow::shut_down() {
    if (shutting_down_) return;
    // Set before any work, so a close or shutdown event raised meanwhile returns at once.
    shutting_down_ = true;
    log::info("DravikApp: Shutting down app");
    // Pending page saves are written before the workers stop.
    for (auto& [name, screen] : screens_) screen->flush();
    app_.stop_workers();
    QApplication::quit();
}

}  // namespace dravik
