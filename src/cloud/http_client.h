#pragma once
// Asynchronous HTTP on a thread of its own (QNetworkAccessManager lives
// there), so callers need no Qt event loop of their own. Completion and
// progress callbacks run on that thread; callers carry results onwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dravik {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    int timeout_ms = 30000;
    std::int64_t max_body_bytes = 32LL * 1024 * 1024;
};

enum class HttpErrorKind { none, refused, host_not_found, timeout, too_large, other };

struct HttpResponse {
    int status = 0;  // 0: no answer (see error_kind)
    HttpHeaders headers;
    std::string body;
    HttpErrorKind error_kind = HttpErrorKind::none;
    std::string error;  // why no (usable) answer came
    // The value of a header, case-insensitive; "" when absent.
    std::string header(const std::string& name) const;
};

class HttpClient {
  public:
    using Done = std::function<void(HttpResponse)>;
    using Progress = std::function<void(std::int64_t current, std::int64_t total)>;

    // The process's client, started on first use.
    static HttpClient& instance();
    ~HttpClient();

    // Returns at once; redirects are never followed.
    void send(HttpRequest request, Done done, Progress progress = {});

  private:
    HttpClient();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dravik
