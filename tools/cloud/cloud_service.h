#pragma once
// The REST side of the local cloud service on cpp-httplib: log-in, the
// account and user, every resource family, public venues and mappings.
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "cloud/cloud_faults.h"
#include "cloud/cloud_store.h"
#include "cloud/guarded_server.h"
#include "cloud/login_throttle.h"
#include "cloud/telemetry_server.h"

namespace dravik::cloud {

struct CloudOptions {
    std::string listen = "127.0.0.1";
    int http_port = 3000;
    std::string data_dir;
    bool fresh = false;
    unsigned seed = 1;
    int page_cap = 100;
    std::int64_t token_ttl = 0;  // seconds; 0: tokens never expire
    std::string demo_password = "dravik-demo";
    std::string resource_dir;  // holds sim/tracks
    // The telemetry server (off unless telemetry_port >= 0; 0: any free port).
    int telemetry_port = -1;
    int hb_interval_ms = 1000;
    std::string demo_streaming_key = "DEMOKEY1";  // the demo device's
    std::string transcript;
    // Against slow, idle and guessing clients.
    int head_timeout_ms = 10000;     // for a request's line and headers
    int peer_connections = 16;       // HTTP connections at once from one address
    int auth_timeout_ms = 10000;     // for a telemetry connection's authentication
    int telemetry_connections = 64;  // telemetry connections at once
    int login_failures = 5;          // failed log-ins before a lockout
    int login_lockout_ms = 60000;
};

// The application ids the service accepts at "/oauth/token".
bool known_application(const std::string& app_id, const std::string& secret);

class CloudService {
  public:
    explicit CloudService(CloudOptions options);
    ~CloudService();
    // Opens (and when new or --fresh, seeds) the data and binds the port;
    // false with an error text.
    bool start(std::string& error);
    void stop();
    std::string base_url() const { return base_url_; }
    int port() const { return port_; }
    // Whether start() seeded the demo data (a new or --fresh data folder).
    bool seeded() const { return seeded_; }
    // The telemetry server's port (0 when it is off).
    int telemetry_port() const { return telemetry_ ? telemetry_->port() : 0; }
    // A control command; the answer line.
    std::string control(const std::string& line);

  private:
    void routes();
    CloudOptions options_;
    std::unique_ptr<CloudStore> store_;
    CloudFaults faults_;
    GuardedServer server_;
    LoginThrottle login_throttle_;
    std::thread thread_;
    std::string base_url_;
    int port_ = 0;
    bool seeded_ = false;
    std::atomic<std::int64_t> requests_{0};
    std::unique_ptr<TelemetryServer> telemetry_;
};

}  // namespace dravik::cloud
