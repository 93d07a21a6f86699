/*
 * Builds requests to the service, attaches the credential and turns each HTTP response into a
 * success, redirect or failure callback. VantorRequester::send checks the address, hands the
 * request to the shared HttpClient, and handle_response sorts the answer. The call and its
 * callbacks live in one shared Pending object, kept alive by the handlers that still need it.
 * Outcomes are passed on through Clock::post, so the clock must outlive its requests. Failures of
 * type "error" mean no HTTP answer was received; type "failure" means there was one that could not
 * be used.
 */
#include "cloud/vantor_request.h"

#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <set>

#include "cloud/http_client.h"
#include "cloud/vantor_application.h"
#include "core/json_reader.h"

namespace dravik {

// Works byte by byte on UTF-8, so a space becomes "%20" and "é" becomes "%C3%A9".
std::string percent_encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char would make c >> 4 a negative index into hex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Names are encoded as well as values: preset[name] with "a b" gives "preset%5Bname%5D=a%20b".
std::string form_encode(const VantorParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += percent_encode(name) + "=" + percent_encode(value);
    }
    return out;
}

// Parameters already in the address win. Adding start=5 and per_page=100 to "/laps?start=0" gives
// "/laps?start=0&per_page=100", so a next-page address keeps its own position.
std::string add_query(const std::string& url, const VantorParams& params) {
    const auto question = url.find('?');
    std::set<std::string> present;
    if (question != std::string::npos) {
        const QUrlQuery existing(QString::fromStdString(url.substr(question + 1)));
        // Names are compared decoded, so "a%5Bb%5D" in the address matches the parameter "a[b]".
        for (const auto& item : existing.queryItems(QUrl::FullyDecoded))
            present.insert(item.first.toStdString());
    }
    VantorParams missing;
    for (const auto& p : params)
        if (!present.count(p.first)) missing.push_back(p);
    if (missing.empty()) return url;
    const char separator =
        question == std::string::npos ? '?' : (url.back() == '?' || url.back() == '&' ? '\0' : '&');
    std::string out = url;
    if (separator) out += separator;
    return out + form_encode(missing);
}

namespace {

struct Pending {
    VantorCall call;
    VantorCallbacks callbacks;
};

// Puts the caller's own data into the failure and posts it. Without a failure callback it is
// dropped silently.
void deliver_failure(Clock& clock, const std::shared_ptr<Pending>& p, VantorFailure failure) {
    failure.data = p->callbacks.data;
    clock.post([p, failure = std::move(failure)] {
        if (p->callbacks.failure) p->callbacks.failure(failure);
    });
}

VantorFailure make_failure(const std::string& type, int status, const std::string& message,
                           nlohmann::json results = nullptr) {
    VantorFailure f;
    f.failure_type = type;
    f.status = status;
    f.message = message;
    // Without an answer to pass on, results holds the message, so it is never null.
    f.results = results.is_null() ? nlohmann::json(message) : std::move(results);
    return f;
}

// The service's own words for a refusal, when its answer holds any.
std::string refusal_text(const nlohmann::json& answer, int status) {
    if (answer.is_object()) {
        // The first key found wins, so a description is preferred to the short code in "error".
        // Values that are not text are shown as JSON.
        for (const char* key : {"error_description", "error", "errors", "message"}) {
            auto it = answer.find(key);
            if (it != answer.end()) return it->is_string() ? it->get<std::string>() : it->dump();
        }
    }
    return "HTTP status " + std::to_string(status);
}

// The order of the checks matters: redirects are handled before the body is parsed, since their
// body need not be JSON, and error statuses after it, so the service's message can be used. Each
// path ends in one posted outcome.
void handle_response(Clock& clock, const std::shared_ptr<Pending>& p, HttpResponse response) {
    if (response.status == 0) {
        VantorFailure f = make_failure("error", 0, response.error);
        // Set only for a refused connection or an unknown host; other transport errors leave it
        // false.
        f.network_unreachable = response.error_kind == HttpErrorKind::refused ||
                                response.error_kind == HttpErrorKind::host_not_found;
        deliver_failure(clock, p, std::move(f));
        return;
    }
    if (response.error_kind == HttpErrorKind::too_large) {
        deliver_failure(clock, p, make_failure("failure", response.status, response.error));
        return;
    }
    const int status = response.status;
    if (status >= 300 && status < 400) {
        std::string location = response.header("location");
        if (location.empty()) location = response.header("Location");
        if (location.empty()) {
            deliver_failure(clock, p,
                            make_failure("failure", status, "redirect without a location"));
            return;
        }
        VantorRedirect redirect{location, p->call.create_type};
        // A copy, so the headers added here do not end up in the data kept with the call.
        VantorData data = p->callbacks.data;
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [k, v] : response.headers) headers[k] = v;
        data["headers"] = headers;
        clock.post([p, redirect, data] {
            if (p->callbacks.redirect) p->callbacks.redirect(redirect, data);
        });
        return;
    }
    nlohmann::json answer;
    // A blank body is not an error in itself: answer stays null, and a 404 then reports "HTTP
    // status 404".
    const bool empty = response.body.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!empty) {
        try {
            answer = read_json(response.body);
        } catch (const JsonReadError&) {
            deliver_failure(
                clock, p,
                make_failure("failure", status,
                             "answer is not JSON (HTTP status " + std::to_string(status) + ")"));
            return;
        }
    }
    if (status >= 400 || status < 200) {
        deliver_failure(clock, p,
                        make_failure("failure", status, refusal_text(answer, status), answer));
        return;
    }
    // A create succeeds only through a redirect naming the new object, so a plain 200 is reported
    // as a failure.
    if (!p->call.create_type.empty()) {
        deliver_failure(
            clock, p, make_failure("failure", status, "a create was not answered with a redirect"));
        return;
    }
    VantorResult result;
    result.response = answer;
    result.data = p->callbacks.data;
    try {
        // The reader fills the result and may throw on a wrong shape; both kinds of exception
        // become failures carrying the answer.
        if (p->call.reader) p->call.reader(answer, result);
    } catch (const VantorFormatError& e) {
        deliver_failure(clock, p, make_failure("failure", status, e.what(), answer));
        return;
    } catch (const nlohmann::json::exception& e) {
        deliver_failure(
            clock, p,
            make_failure("failure", status, std::string("malformed answer: ") + e.what(), answer));
        return;
    }
    clock.post([p, result = std::move(result)] {
        if (p->callbacks.success) p->callbacks.success(result);
    });
}

}  // namespace

// Throws when no application is registered; a refused address goes to the failure callback
// instead.
void VantorRequester::send(VantorCall call, VantorCallbacks callbacks) const {
    const VantorApplication app = registered_vantor_application();
    auto pending = std::make_shared<Pending>(Pending{std::move(call), std::move(callbacks)});
    // Refers to the clock itself, not to this requester, so the requester may be gone before the
    // answer arrives.
    Clock& clock = clock_;
    HttpRequest request;
    request.method = pending->call.method;
    request.timeout_ms = vantor_request_timeout_ms();
    request.url = add_query(pending->call.url, pending->call.query);
    // Checks the final address, query included, before the credential is added to the request.
    if (auto refusal = credential_refusal(request.url, app.vantor_url)) {
        deliver_failure(clock, pending, make_failure("error", 0, *refusal + " (not sent)"));
        return;
    }
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"}};
    if (pending->call.application_auth) {
        request.headers.emplace_back("Authorization", "Basic " + app.app_id + ":" + app.app_secret);
    } else {
        request.headers.emplace_back("Authorization", "Bearer " + token_);
    }
    // GET and DELETE carry no body, so a form given with them is not sent.
    if (request.method != "GET" && request.method != "DELETE")
        request.body = form_encode(pending->call.form);
    HttpClient::Progress progress;
    // The handler is installed only when a progress callback exists, which is why it calls it
    // without a check.
    if (pending->callbacks.progress) {
        progress = [&clock, pending](std::int64_t current, std::int64_t total) {
            clock.post([pending, current, total] {
                pending->callbacks.progress(current, total, pending->callbacks.data);
            });
        };
    }
    HttpClient::instance().send(
        std::move(request),
        [&clock, pending](HttpResponse response) {
            handle_response(clock, pending, std::move(response));
        },
        std::move(progress));
}

// Exchanges a user name and password for a token, which success finds in result.token. The
// application's credentials authorise the call, as there is no user token yet.
void vantor_login(Clock& clock, const std::string& username, const std::string& password,
                  VantorCallbacks callbacks) {
    const VantorApplication app = registered_vantor_application();
    VantorCall call;
    call.method = "POST";
    call.url = app.vantor_url + "/oauth/token";
    call.form = {{"grant_type", "password"}, {"username", username}, {"password", password}};
    call.application_auth = true;
    call.reader = [](const nlohmann::json& answer, VantorResult& result) {
        result.token = VantorToken::from_json(answer);
    };
    // The temporary requester needs no token and ends with this statement; the request keeps its
    // own state.
    VantorRequester(clock, {}).send(std::move(call), std::move(callbacks));
}

}  // namespace dravik
