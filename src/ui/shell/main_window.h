#pragma once
#include <QLabel>
#include <QMainWindow>

namespace dravik {

class DravikApp;

// The one window: 1024 x 576 on desktops. Ctrl+Q and closing the window end
// the application; Escape never does.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(DravikApp& app, QWidget* parent = nullptr);
    ~MainWindow() override;
    void set_status_text(const QString& text);
    QString status_text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void shut_down();
    DravikApp& app_;
    QLabel* status_line_;
    std::uint64_t subscriptions_[4] = {};
};

}  // namespace dravik
