#pragma once
// "System Status": a menu of sections on the left (Application, Vantor, then
// one per section of the logger's status message) and the chosen section's
// rows on the right. It listens to the status pump only while it is shown.
// The rows come from app/status_text, which dravik-cli status --screen prints.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/subscription.h"
#include "ui/foundation/screen.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace dravik {
class StatusPump;
class TrackManager;
class VantorAPI;
}  // namespace dravik

namespace dravik::ui {

class StatusView : public Screen {
    Q_OBJECT
  public:
    StatusView(TrackManager* tracks, StatusPump* pump, QWidget* parent = nullptr);
    ~StatusView() override;

    void enter() override;
    void leave() override;
    void set_vantor(const std::shared_ptr<VantorAPI>& vantor) override;
    // A status message ({"status": {...}}), as the pump delivers it.
    void show_status(const nlohmann::ordered_json& message);

    std::function<void()> on_login_request;
    std::function<void()> on_logout_request;

    QListWidget* menu() const { return menu_; }
    QLabel* header() const { return header_; }
    // Why the section shown cannot be rendered; empty when it can.
    QLabel* error_label() const { return error_; }
    QTableWidget* table() const { return table_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* account_button() const { return account_; }
    // Selects the menu entry with this label.
    bool select(const QString& label);

  private:
    void render();
    void copy_log();

    TrackManager* tracks_;
    StatusPump* pump_;
    std::shared_ptr<VantorAPI> vantor_;
    nlohmann::ordered_json status_;
    bool menu_filled_ = false;
    Subscription listening_;
    QListWidget* menu_;
    QLabel* header_;
    QLabel* error_;
    QTableWidget* table_;
    QPushButton* copy_;
    QPushButton* account_;
    QLabel* logo_;  // the service's, on its section
};

}  // namespace dravik::ui
