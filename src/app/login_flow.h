#pragma once
// What the log-in dialog decides, without widgets: the fields' checks, the
// password grant and what its outcome shows, the sign-up address, and the
// dialog's size. The password goes to the service and nowhere else: it is
// never kept here, never logged.
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/event.h"

namespace dravik {

inline constexpr const char* EMAIL_REQUIRED = "Email is required";
inline constexpr const char* PASSWORD_REQUIRED = "Password is required";
inline constexpr std::size_t LOGIN_FIELD_MAX_LENGTH = 100;

// The error a field shows when it loses the focus: its text when empty, else none.
std::string login_field_error(const std::string& text, const char* required_text);

// The service's sign-up page for its base address; nullopt unless the base is http or https.
std::optional<std::string> sign_up_address(const std::string& base_url);

struct LoginSize {
    int dialog_width = 0;
    int content_width = 0, content_height = 0;
};
// The dialog's size in a window of that size: content preferably 600 by 250
// (landscape) or 400 by 500 (portrait), the dialog at most 95 % of the
// window's width, the content at most 95 % of its height less 110, and 48
// narrower than the dialog.
LoginSize login_dialog_size(int window_width, int window_height);

class LoginFlow {
  public:
    static constexpr int CLOSE_DELAY_MS = 500;

    explicit LoginFlow(Clock& clock);
    ~LoginFlow();
    LoginFlow(const LoginFlow&) = delete;
    LoginFlow& operator=(const LoginFlow&) = delete;

    // Clears the status line and sends the password grant.
    void log_in(const std::string& username, const std::string& password);
    // Closes 0.5 s later and raises on_cancel.
    void cancel();
    const std::string& status() const;
    bool busy() const;

    Event<const std::string&> on_status;  // the status line's new text
    // token, token type, creation time as decimal text
    Event<const std::string&, const std::string&, const std::string&> on_login;
    Event<> on_cancel;
    Event<> on_focus_email;  // a failed log-in puts the focus back in the e-mail field
    Event<> on_close;        // 0.5 s after success or cancel

  private:
    struct State;
    Clock& clock_;
    std::shared_ptr<State> state_;
};

}  // namespace dravik
