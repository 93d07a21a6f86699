/*
 * Carries a log-in from the dialog's fields to its closing, reporting each step through events.
 * log_in() sends the request and its callbacks raise either on_login and a delayed on_close, or a
 * status text and on_focus_email; cancel() shares the same delayed close. The callbacks may come
 * after the dialog is gone, so they hold only a weak reference to the state that LoginFlow owns.
 */
#include "app/login_flow.h"

#include <algorithm>

#include "cloud/vantor_application.h"
#include "cloud/vantor_request.h"
#include "core/logging.h"

namespace dravik {

std::string login_field_error(const std::string& text, const char* required_text) {
    return text.empty() ? required_text : "";
}

std::optional<std::string> sign_up_address(const std::string& base_url) {
    const auto scheme_end = base_url.find("://");
    // The second test refuses a base that ends right after "://" and so names no host.
    if (scheme_end == std::string::npos || scheme_end + 3 >= base_url.size()) return std::nullopt;
    std::string scheme = base_url.substr(0, scheme_end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string base = base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/users/sign_up";
}

// A 1000 by 800 window gets the preferred landscape content, 600 by 250, in a dialog 648 wide. A
// 360 by 640 one is held to 95 %: the dialog is 342 wide, the content 294 by 498. The lower bounds
// of 48 and 0 keep the content from going negative in a tiny window.
LoginSize login_dialog_size(int window_width, int window_height) {
    const bool landscape = window_width >= window_height;
    const int preferred_width = landscape ? 600 : 400;
    const int preferred_height = landscape ? 250 : 500;
    LoginSize size;
    size.dialog_width =
        std::max(48, std::min(preferred_width + 48, static_cast<int>(window_width * 0.95)));
    size.content_width = size.dialog_width - 48;
    size.content_height =
        std::max(0, std::min(preferred_height, static_cast<int>(window_height * 0.95) - 110));
    return size;
}

struct LoginFlow::State {
    std::string status;
    bool busy = false;
    TimerId close_timer = 0;
};

LoginFlow::LoginFlow(Clock& clock) : clock_(clock), state_(std::make_shared<State>()) {}

LoginFlow::~LoginFlow() { clock_.cancel(state_->close_timer); }

void LoginFlow::log_in(const std::string& username, const std::string& password) {
    if (state_->busy) return;
    state_->busy = true;
    state_->status.clear();
    on_status.emit(state_->status);
    // LoginFlow holds the only lasting shared_ptr, so a failed lock() means the flow was destroyed
    // and `this` must not be used.
    std::weak_ptr<State> weak = state_;
    VantorCallbacks callbacks;
    callbacks.success = [this, weak](const VantorResult& result) {
        auto state = weak.lock();
        if (!state) return;
        state->busy = false;
        const VantorToken token = result.token.value_or(VantorToken{});
        on_login.emit(token.token, token.token_type, std::to_string(token.created));
        state->close_timer = clock_.schedule_once(CLOSE_DELAY_MS, [this, weak] {
            if (weak.expired()) return;
            state_->close_timer = 0;
            on_close.emit();
        });
    };
    callbacks.failure = [this, weak](const VantorFailure& failure) {
        auto state = weak.lock();
        if (!state) return;
        state->busy = false;
        log::warning("LoginScreen: Login failed {}", failure.failure_type);
        state->status = "Login Failed " + failure.failure_type;
        on_status.emit(state->status);
        on_focus_email.emit();
    };
    // Copied before `callbacks` is moved into the call, because the catch block still needs it.
    auto fail = callbacks.failure;
    try {
        vantor_login(clock_, username, password, std::move(callbacks));
    } catch (const VantorApplicationNotRegistered&) {
        // Nothing was sent: no answer came, as with a network failure.
        VantorFailure failure;
        failure.failure_type = "error";
        // Posted rather than called here, so that the failure events come after log_in() has
        // returned, as an answer from the service would.
        clock_.post([failure, fail] { fail(failure); });
    }
}

void LoginFlow::cancel() {
    // Drops a close that is already pending, so that on_close is not raised twice.
    clock_.cancel(state_->close_timer);
    std::weak_ptr<State> weak = state_;
    state_->close_timer = clock_.schedule_once(CLOSE_DELAY_MS, [this, weak] {
        if (weak.expired()) return;
        state_->close_timer = 0;
        on_close.emit();
        on_cancel.emit();
    });
}

const std::string& LoginFlow::status() const { return state_->status; }
bool LoginFlow::busy() const { return state_->busy; }

}  // namespace dravik
