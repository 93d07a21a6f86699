#pragma once
// The application's credentials at the cloud service, registered once per
// process, and the rules for the addresses a request may go to.
#include <optional>
#include <stdexcept>
#include <string>

namespace dravik {

class VantorApplicationNotRegistered : public std::runtime_error {
  public:
    VantorApplicationNotRegistered() : std::runtime_error("no cloud application registered") {}
};

class NoEndpointOrIdsProvided : public std::runtime_error {
  public:
    NoEndpointOrIdsProvided() : std::runtime_error("no address and no identifiers given") {}
};

struct VantorApplication {
    std::string app_id;
    std::string app_secret;
    std::string vantor_url;  // the service root, without a trailing "/"
};

void register_vantor_application(const std::string& app_id, const std::string& app_secret,
                                 const std::string& vantor_url);
void unregister_vantor_application();
// The registered application; throws VantorApplicationNotRegistered.
VantorApplication registered_vantor_application();

// How long a request may go without an answer (30 s unless changed).
void set_vantor_request_timeout_ms(int ms);
int vantor_request_timeout_ms();

// The REST base: DRAVIK_CLOUD_URL when set, else the given default.
std::string cloud_base_url(const std::string& default_url);

// Why a credential may not be sent to `url` for the base `base`, or nullopt
// when it may: the address must share the base's scheme, host and port, and
// plain http is allowed only to a loopback host.
std::optional<std::string> credential_refusal(const std::string& url, const std::string& base);

}  // namespace dravik
