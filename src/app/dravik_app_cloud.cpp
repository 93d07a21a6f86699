// The application's cloud session: the stored log-in is checked against the
// service (passively at start-up, actively when the user asks), network
// failures are retried, and log-in and log-out go through the key store.
#include "app/dravik_app.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "core/logging.h"

namespace dravik {

// The session's client changes here, so a change always comes with its on_vantor event. Passing
// the client already held, or null while logged out, raises nothing.
void DravikApp::set_vantor(std::shared_ptr<VantorAPI> api) {
    if (api == vantor_) return;
    vantor_ = std::move(api);
    on_vantor.emit(vantor_);
}

// One pending cloud timer at a time (a retry or the dialog): a newer step of
// the session replaces an older one.
void DravikApp::schedule_cloud(int delay_ms, Task task) {
    clock_.cancel(cloud_timer_);
    cloud_timer_ = 0;
    // Once the workers are stopped the old timer is still cancelled above, but no new one is set,
    // so a late answer cannot start another retry.
    if (workers_stopped_) return;
    cloud_timer_ = clock_.schedule_once(delay_ms, [this, task = std::move(task)] {
        // Cleared before the task runs: the task may schedule a new timer, and clearing afterwards
        // would wipe that timer's id and leave it impossible to cancel.
        cloud_timer_ = 0;
        task();
    });
}

void DravikApp::_vantor_check_login(bool active) {
    // Each check takes its own number. If this one takes 4 and a log-out then raises the counter
    // to 5, current() is false for this check and its answer is dropped.
    const std::uint64_t generation = ++vantor_generation_;
    clock_.cancel(cloud_timer_);
    cloud_timer_ = 0;
    std::string error;
    std::optional<VantorToken> token;
    std::string base;
    try {
        // An unregistered application throws before the token is set, so it ends like a missing
        // log-in: the dialog for an active check, a log line for a passive one.
        base = registered_vantor_application().vantor_url;
        token = load_vantor_token(*key_store_, base, error);
    } catch (const VantorApplicationNotRegistered& e) {
        error = e.what();
    }
    if (!error.empty()) log::warning("DravikApp: cannot read the stored log-in: {}", error);
    if (!token) {
        if (active) {
            on_show_login.emit();
        } else {
            log::info("DravikApp: No previously logged in user, user can authenticate later");
        }
        return;
    }

    // Both callbacks hold the client, so it outlives this method while the answer is awaited. It
    // becomes vantor_ only after the service has accepted it.
    auto api = std::make_shared<VantorAPI>(*token, clock_);
    auto current = [this, generation] { return generation == vantor_generation_; };
    api->init_connection(
        guard_.wrap([this, api, current](const VantorRecord&, const VantorRecord&) {
            if (!current()) return;
            log::info("DravikApp: Authenticated to Vantor account");
            set_vantor(api);
        }),
        guard_.wrap([this, api, current, active](const VantorFailure& f) {
            // A stale failure must be dropped too, or it would clear the client that a newer check
            // has set.
            if (!current()) return;
            on_vantor_check_failed(f.failure_type, f.message, f.network_unreachable, active);
        }));
}

void DravikApp::on_vantor_check_failed(const std::string& failure_type, const std::string& message,
                                       bool unreachable, bool active) {
    // Any failure drops the client, an unreachable network included, so the views show no session
    // until a later check succeeds.
    set_vantor(nullptr);
    log::warning("DravikApp: Failed to get account: {}: {}", failure_type, message);
    // Tested before active, and the retry is passive: a user's request that first meets a dead
    // network is repeated every 5000 ms, and a refusal on a later try is only logged.
    if (unreachable) {
        log::warning("DravikApp: Vantor network connection error, retrying..");
        schedule_cloud(VANTOR_ACCOUNT_RETRY_DELAY_MS, [this] { _vantor_check_login(false); });
    } else if (active) {
        schedule_cloud(VANTOR_ACCOUNT_RETRY_DELAY_MS, [this] { on_show_login.emit(); });
    } else {
        log::info("DravikApp: failed to log in, user can log in later");
    }
}

void DravikApp::on_login(const std::string& token, const std::string& token_type,
                         const std::string& created) {
    std::string error;
    VantorToken received{token, token_type, 0};
    try {
        std::size_t used = 0;
        received.created = std::stoll(created, &used);
        // stoll stops at the first character that is not a digit: "1700abc" gives 1700 with used
        // at 4 of 7, and is refused here. Empty or out-of-range text throws instead.
        if (used != created.size()) error = "creation time '" + created + "' is not a whole number";
    } catch (const std::exception&) {
        error = "creation time '" + created + "' is not a whole number";
    }
    try {
        // The order of the three tests matters: nothing is saved after a bad creation time, and
        // the general text is used only when the store failed without giving a reason.
        if (error.empty() &&
            !save_vantor_token(*key_store_, received, registered_vantor_application().vantor_url,
                               error) &&
            error.empty()) {
            error = "the key store refused the token";
        }
    } catch (const VantorApplicationNotRegistered& e) {
        error = e.what();
    }
    if (!error.empty()) {
        on_notice.emit("Error logging in " + error);
        return;
    }
    // The check loads the token back from the key store, so the log-in takes the same path as at
    // start-up.
    _vantor_check_login(false);
}

void DravikApp::on_login_cancel() { on_notice.emit("You can log in later under system status"); }

void DravikApp::on_logout_request() {
    ++vantor_generation_;  // a check still in flight no longer counts
    std::string error;
    // A store that cannot be cleared does not stop the log-out: the client is still dropped and
    // the views are told.
    if (!clear_vantor_token(*key_store_, error))
        log::error("DravikApp: cannot clear the stored log-in: {}", error);
    set_vantor(nullptr);
    on_notice.emit("Log out");
    // Going through schedule_cloud also cancels a pending retry, which would otherwise check the
    // log-in again after the log-out.
    schedule_cloud(VANTOR_ACCOUNT_LOGOUT_DELAY_MS, [this] { on_show_login.emit(); });
}

}  // namespace dravik
