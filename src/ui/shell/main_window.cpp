#include "ui/shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/dravik_app.h"
#include "core/logging.h"
#include "ui/dashboard/dashboard_view.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/shell/home_view.h"
#include "ui/shell/toolbar_view.h"

namespace dravik {

namespace {

constexpr int kNoticeMs = 3000;
constexpr int kDrawerWidth = 280;

// The controller's handle on a view widget the window owns.
class WidgetView : public AppView {
  public:
    explicit WidgetView(QWidget* widget) : widget_(widget) {}
    QWidget* widget() const { return widget_; }

  private:
    QWidget* widget_;
};

class DashboardAppView : public WidgetView {
  public:
    explicit DashboardAppView(ui::DashboardView* view) : WidgetView(view), view_(view) {}
    void on_meta(const ChannelMetaMap& meta) override { view_->on_meta(meta); }
    void on_config_updated(DvxConfig& config) override { view_->on_config_updated(config); }
    void on_config_written(DvxConfig& config) override { view_->on_config_updated(config); }
    void refresh() override { view_->refresh_dashboard(); }

  private:
    ui::DashboardView* view_;
};

}  // namespace

std::set<std::string> MainWindow::buildable_views() {
    return {DravikApp::VIEW_DASH, DravikApp::VIEW_HOME};
}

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

    drawer_ = new ui::MainMenu(buildable_views(), this);
    drawer_->hide();
    drawer_->on_main_menu_item = [this](const std::string& value) {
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
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::shut_down);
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
    watch(app_.on_show_view, [this](const std::string& name, AppView& view) {
        auto* widget = static_cast<WidgetView&>(view).widget();
        stack_->setCurrentWidget(widget);
        shown_view_ = name;
        if (auto* dash = qobject_cast<ui::DashboardView*>(widget)) dash->enter();
        widget->setFocus();
    });
    watch(app_.on_close_drawer, [this] { close_drawer(); });
    watch(app_.on_shutdown, [this] { shut_down(); });
    subscriptions_.push_back(app_.status_pump().add_listener(
        [this](const Message& m) { toolbar_state_.on_status_message(m); }));
    register_views();
}

void MainWindow::register_views() {
    app_.register_view(
        DravikApp::VIEW_HOME,
        [this]() -> std::shared_ptr<AppView> {
            auto* home = new ui::HomeView(buildable_views(), stack_);
            home->on_select_view = [this](const std::string& name) { app_.switchMainView(name); };
            stack_->addWidget(home);
            widgets_[DravikApp::VIEW_HOME] = home;
            return std::make_shared<WidgetView>(home);
        },
        VIEW_ROLE_NONE);
    app_.register_view(
        DravikApp::VIEW_DASH,
        [this]() -> std::shared_ptr<AppView> {
            auto* dash = new ui::DashboardView(
                app_.data_bus(), app_.prefs(), app_.settings().systemChannels,
                &app_.track_manager(), app_.settings().systemChannels.base_dir, stack_);
            // The logger's buttons and text alerts, and the cloud's, reach the
            // dashboard through the dispatcher both links feed.
            ui::DashboardLinks links;
            links.dispatcher = &ApiDispatcher::get_instance();
            links.device = &app_.dvx_api();
            links.send_to_device = [this](const Message& m) { app_.dvx_api().send_api_msg(m); };
            links.cloud = &app_.telemetry_manager();
            links.send_to_cloud = [this](const Message& m) {
                app_.telemetry_manager().send_api_msg(m);
            };
            links.device_connected = [this] { return app_.dvx_api().connected(); };
            links.status_pump = &app_.status_pump();
            links.device_api = &app_.dvx_api();
            links.link_lost = &app_.on_link_lost;
            dash->set_links(std::move(links));
            stack_->addWidget(dash);
            widgets_[DravikApp::VIEW_DASH] = dash;
            return std::make_shared<DashboardAppView>(dash);
        },
        VIEW_ROLE_CONFIG_LISTENER | VIEW_ROLE_TRACKS_LISTENER);
}

QWidget* MainWindow::view_widget(const std::string& name) const {
    const auto it = widgets_.find(name);
    return it == widgets_.end() ? nullptr : it->second;
}

QString MainWindow::status_text() const {
    return QString::fromStdString(toolbar_state_.label_text());
}

bool MainWindow::drawer_open() const { return drawer_->isVisible(); }

void MainWindow::open_drawer() {
    drawer_->setGeometry(0, ui::TOOLBAR_HEIGHT, kDrawerWidth, height() - ui::TOOLBAR_HEIGHT);
    drawer_->show();
    drawer_->raise();
}

void MainWindow::close_drawer() { drawer_->hide(); }

void MainWindow::show_notice(const QString& text) {
    notice_->setText(text);
    notice_->adjustSize();
    notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 90);
    notice_->show();
    notice_->raise();
    notice_timer_ = app_.clock().schedule_once_scoped(kNoticeMs, [this] { notice_->hide(); });
}

QString MainWindow::notice_text() const {
    return notice_->isVisible() ? notice_->text() : QString();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (drawer_open()) open_drawer();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape never quits: the controller takes the window home.
    std::string key;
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
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    shut_down();
}

void MainWindow::shut_down() {
    if (shutting_down_) return;
    shutting_down_ = true;
    log::info("DravikApp: Shutting down app");
    // Pending page saves are written before the workers stop.
    for (auto& [name, widget] : widgets_)
        if (auto* dash = qobject_cast<ui::DashboardView*>(widget)) dash->flush_saves();
    app_.stop_workers();
    QApplication::quit();
}

}  // namespace dravik
