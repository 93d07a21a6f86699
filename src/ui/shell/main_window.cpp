#include "ui/shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/dravik_app.h"
#include "core/logging.h"

namespace dravik {

MainWindow::MainWindow(DravikApp& app, QWidget* parent) : QMainWindow(parent), app_(app) {
    setWindowTitle(QStringLiteral("Dravik"));
    resize(1024, 576);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QStringLiteral("Dravik %1").arg(QString::fromLatin1(kAppVersion)), central);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    setCentralWidget(central);

    status_line_ = new QLabel(QStringLiteral("Connecting..."), this);
    statusBar()->addWidget(status_line_, 1);

    auto* quit = new QAction(QStringLiteral("Exit"), this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::shut_down);
    addAction(quit);

    // The application raises these on the GUI thread.
    subscriptions_[0] = app_.on_status.subscribe([this](const std::string& text, bool) { set_status_text(QString::fromStdString(text)); });
    subscriptions_[1] = app_.on_activity.subscribe([this](const std::string& text) {
        statusBar()->showMessage(QString::fromStdString(text), 3000);
    });
    subscriptions_[2] = app_.on_notice.subscribe([this](const std::string& text) {
        statusBar()->showMessage(QString::fromStdString(text), 5000);
    });
    subscriptions_[3] = app_.on_message_box.subscribe([this](const std::string& title, const std::string& text) {
        QMessageBox::information(this, QString::fromStdString(title), QString::fromStdString(text));
    });
}

MainWindow::~MainWindow() {
    app_.on_status.unsubscribe(subscriptions_[0]);
    app_.on_activity.unsubscribe(subscriptions_[1]);
    app_.on_notice.unsubscribe(subscriptions_[2]);
    app_.on_message_box.unsubscribe(subscriptions_[3]);
}

void MainWindow::set_status_text(const QString& text) { status_line_->setText(text); }

QString MainWindow::status_text() const { return status_line_->text(); }

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // Escape never quits
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    shut_down();
}

void MainWindow::shut_down() {
    log::info("DravikApp: Shutting down app");
    app_.stop_workers();
    QApplication::quit();
}

}  // namespace dravik
