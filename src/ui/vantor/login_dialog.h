#pragma once
// The cloud log-in dialog: e-mail and password, "REGISTER", "LOGIN" and
// "CANCEL", drawn inside the window. It hands the token to its owner and
// forgets the password: the field is cleared when the dialog closes.
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <string>

#include "app/login_flow.h"
#include "ui/foundation/popup.h"

class QBoxLayout;
class QUrl;

namespace dravik::ui {

class LoginDialog : public Popup {
    Q_OBJECT
  public:
    using OnLogin = std::function<void(const std::string& token, const std::string& token_type,
                                       const std::string& created)>;
    // base_url: the service's address, for the sign-up page.
    LoginDialog(QWidget* anchor, std::string base_url, OnLogin on_login,
                std::function<void()> on_cancel);
    ~LoginDialog() override;

    // Opens the dialog and puts the focus in the e-mail field on the next frame.
    void show_login();

    QLineEdit* username() const { return username_; }
    QLineEdit* password() const { return password_; }
    QLabel* status() const { return status_; }
    QLabel* username_error() const { return username_error_; }
    QLabel* password_error() const { return password_error_; }
    // How "REGISTER" opens the sign-up page (the system browser unless replaced).
    std::function<bool(const QUrl&)> open_url;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void log_in();
    void forget_password();
    void check_field(QLineEdit* field);

    std::string base_url_;
    LoginFlow flow_;
    QLineEdit *username_, *password_;
    QBoxLayout* row_;
    QLabel *username_error_, *password_error_, *status_, *logo_;
    Event<>::Subscription close_sub_, focus_sub_;
    Event<const std::string&>::Subscription status_sub_;
    Event<const std::string&, const std::string&, const std::string&>::Subscription login_sub_;
    Event<>::Subscription cancel_sub_;
};

// A new dialog for one log-in, opened over the anchor's window.
LoginDialog* show_login_dialog(QWidget* anchor, LoginDialog::OnLogin on_login,
                               std::function<void()> on_cancel);

}  // namespace dravik::ui
