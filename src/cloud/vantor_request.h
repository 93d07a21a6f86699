#pragma once
// The request layer of the cloud client: builds one HTTP request per
// operation (form-encoded, JSON answers, bearer or application credentials),
// returns at once, and reports the outcome through callbacks on the clock.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/vantor_records.h"
#include "core/clock.h"

namespace dravik {

using VantorParams = std::vector<std::pair<std::string, std::string>>;
using VantorData = nlohmann::json;  // per-request values for the result handler

// Percent-encodes every byte except A-Z a-z 0-9 "-._~" (so "+" and " " survive a form decoder).
std::string percent_encode(const std::string& text);
std::string form_encode(const VantorParams& params);
// Appends the parameters the address lacks, after "?" or "&"; nothing for none.
// A parameter whose name the address already holds is left out: the address's
// own value (a next page's `start`, say) stands.
std::string add_query(const std::string& url, const VantorParams& params);
// "True" / "False", as the service reads booleans.
inline std::string bool_param(bool value) { return value ? "True" : "False"; }

struct VantorFailure {
    // "failure": the service answered with an error or an unusable answer;
    // "error": no answer came (or the request was refused before sending);
    // "None": an account answer without an account.
    std::string failure_type;
    nlohmann::json results;  // the decoded answer, or the error text
    VantorData data;
    int status = 0;                    // the HTTP status when there was one
    std::string message;               // what went wrong, in words
    bool network_unreachable = false;  // refused connection or unknown host
};

struct VantorResult {
    std::optional<VantorRecord> record;
    std::optional<VantorPagedResponse> page;
    std::optional<VantorToken> token;
    nlohmann::json response;  // the decoded answer (null for an empty one)
    std::string address;      // the address an update or delete went to
    VantorData data;
};

struct VantorCallbacks {
    std::function<void(const VantorResult&)> success;
    std::function<void(const VantorFailure&)> failure;
    // Creates: the new resource. Other operations: the location and the
    // answer's headers in `data["headers"]`.
    std::function<void(const VantorRedirect&, const VantorData&)> redirect;
    std::function<void(std::int64_t current, std::int64_t total, const VantorData&)> progress;
    VantorData data = nlohmann::json::object();
};

// How a successful JSON answer becomes a result; throws VantorFormatError.
using VantorResultReader = std::function<void(const nlohmann::json& answer, VantorResult& result)>;

struct VantorCall {
    std::string method = "GET";
    std::string url;  // absolute
    VantorParams query;
    VantorParams form;
    bool application_auth = false;  // Basic with the application's id and secret
    std::string create_type;        // non-empty: a create, answered by a redirect
    VantorResultReader reader;
};

class VantorRequester {
  public:
    VantorRequester(Clock& clock, std::string token) : clock_(clock), token_(std::move(token)) {}
    // Throws VantorApplicationNotRegistered before anything is sent.
    void send(VantorCall call, VantorCallbacks callbacks) const;
    Clock& clock() const { return clock_; }

  private:
    Clock& clock_;
    std::string token_;
};

// The log-in: the password grant at "/oauth/token"; success carries `token`.
void vantor_login(Clock& clock, const std::string& username, const std::string& password,
                  VantorCallbacks callbacks);

}  // namespace dravik
