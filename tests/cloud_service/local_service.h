#pragma once
// The local cloud service run in-process on 127.0.0.1, with a client for its
// REST side and a raw connection for clients that misbehave on purpose.
#include <httplib.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/cloud_service.h"
#include "cloud/vantor_request.h"

namespace dravik::cloud_test {

struct Answer {
    int status = 0;  // 0: no answer
    std::string body;
    httplib::Headers headers;
    nlohmann::json doc() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// Options with any free port, the data in `dir` and the shipped resources.
cloud::CloudOptions local_options(const std::string& dir);

class Service {
  public:
    explicit Service(cloud::CloudOptions options);
    explicit Service(const std::string& dir, int page_cap = 100, std::int64_t token_ttl = 0);
    cloud::CloudService& operator*() { return *service_; }
    cloud::CloudService* operator->() { return service_.get(); }

    // One request; `token` empty: no Authorization header; `source` the
    // local address to send from (any of 127.0.0.0/8).
    Answer call(const std::string& method, const std::string& target, const std::string& token = "",
                const VantorParams& form = {}, httplib::Headers headers = {},
                int timeout_ms = 10000, const std::string& source = "");
    // The log-in answer for a user and password.
    Answer log_in_answer(const std::string& user, const std::string& password,
                         const std::string& source = "");
    // A token of a user with the demo password (a failed test when refused).
    std::string log_in(const std::string& user);
    // The path of an absolute address of this service.
    std::string path_of(const std::string& address) const {
        return address.substr(service_->base_url().size());
    }
    // The id of the first preset a user sees by type and name.
    std::int64_t preset_id(const std::string& token, const std::string& type,
                           const std::string& name);

    const std::string app_id = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

  private:
    std::unique_ptr<cloud::CloudService> service_;
};

// A plain TCP connection to 127.0.0.1:port from `source`.
class RawConnection {
  public:
    RawConnection(int port, const std::string& source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return connected_; }
    // False once the peer has closed (or reset) the connection.
    bool send(const std::string& bytes);
    // What arrives until the peer closes or `timeout_ms` passes.
    std::string read_until_closed(int timeout_ms);
    // Whether the peer closed it by then (what arrives meanwhile is kept in received()).
    bool closed_within(int timeout_ms);
    // The next whole HTTP answer (its head and Content-Length body), without
    // waiting for the peer to close; empty if none arrives within `timeout_ms`.
    std::string read_answer(int timeout_ms);
    const std::string& received() const { return received_; }

  private:
    // Receives until `done` holds, the peer closes or `timeout_ms` passes.
    void receive_until(const std::function<bool()>& done, int timeout_ms);
    // The length of the whole answer at the front of received(), 0 while incomplete.
    std::size_t whole_answer_length() const;

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

}  // namespace dravik::cloud_test
