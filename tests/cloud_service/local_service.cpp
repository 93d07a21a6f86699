/*
 * Starts the cloud service inside the test process and speaks to it in two ways: through httplib
 * as an ordinary HTTP client, and over a bare TCP socket that sends whatever bytes it is given.
 * Service::call opens a new client for each request, and the log-in and preset helpers go through
 * it. A RawConnection keeps one socket and gathers what arrives in received_; its reading methods
 * share receive_until. Once closed_ is set it stays set, and what came before the close can still
 * be read.
 */
#include "local_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "support/test_support.h"

namespace dravik::cloud_test {

cloud::CloudOptions local_options(const std::string& dir) {
    test::ensure_qt_app();
    cloud::CloudOptions options;
    options.http_port = 0;
    options.data_dir = dir;
    options.resource_dir = test::resource_base() + "/resource";
    return options;
}

Service::Service(cloud::CloudOptions options) {
    service_ = std::make_unique<cloud::CloudService>(std::move(options));
    std::string error;
    // ASSERT cannot be used in a constructor, so a failed start is reported and construction goes
    // on.
    EXPECT_TRUE(service_->start(error)) << error;
}

Service::Service(const std::string& dir, int page_cap, std::int64_t token_ttl)
    : Service([&] {
          cloud::CloudOptions options = local_options(dir);
          options.page_cap = page_cap;
          options.token_ttl = token_ttl;
          return options;
      }()) {}

Answer Service::call(const std::string& method, const std::string& target, const std::string& token,
                     const VantorParams& form, httplib::Headers headers, int timeout_ms,
                     const std::string& source) {
    httplib::Client client("127.0.0.1", service_->port());
    client.set_read_timeout(std::chrono::milliseconds(timeout_ms));
    // Bodies are handed over as they were sent, so a compressed answer stays compressed.
    client.set_decompress(false);
    if (!source.empty()) client.set_interface(source);
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string body = form_encode(form);
    const char* type = "application/x-www-form-urlencoded";
    // A method other than GET, POST or PUT goes out as DELETE. GET and DELETE leave the form out.
    httplib::Result r = method == "GET"    ? client.Get(target, headers)
                        : method == "POST" ? client.Post(target, headers, body, type)
                        : method == "PUT"  ? client.Put(target, headers, body, type)
                                           : client.Delete(target, headers);
    // A status of 0 matches no HTTP status, so a caller's check on it fails.
    if (!r) return {};
    return {r->status, r->body, r->headers};
}

Answer Service::log_in_answer(const std::string& user, const std::string& password,
                              const std::string& source) {
    return call("POST", "/oauth/token", "",
                {{"grant_type", "password"}, {"username", user}, {"password", password}},
                {{"Authorization", "Basic " + app_id + ":"}}, 10000, source);
}

std::string Service::log_in(const std::string& user) {
    const Answer a = log_in_answer(user, "dravik-demo");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.doc().value("access_token", "");
}

std::int64_t Service::preset_id(const std::string& token, const std::string& type,
                                const std::string& name) {
    Answer a =
        call("GET", "/api/v1/presets?type=" + type + "&per_page=100&search=" + percent_encode(name),
             token);
    // The search may return other names too, so the exact name is compared here.
    for (const auto& p : a.doc().value("presets", nlohmann::json::array()))
        if (p.value("name", "") == name) return p["id"].get<std::int64_t>();
    return -1;
}

RawConnection::RawConnection(int port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding first fixes the address the service sees. The port in `from` is 0, so the system
    // picks one.
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(const std::string& bytes) {
    // MSG_NOSIGNAL makes a closed peer an error result instead of a SIGPIPE that would end the
    // test process. A partial send also counts as false.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

void RawConnection::receive_until(const std::function<bool()>& done, int timeout_ms) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed_ && !done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              limit - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd_, POLLIN, 0};
        // A negative timeout would make poll wait forever, hence the floor of 0. With 0 it still
        // reports data that is ready, so closed_within(0) takes in all of that before it returns.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left))) <= 0) break;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        // 0 is an orderly close and a negative result an error such as a reset; both count as
        // closed.
        if (n <= 0)
            closed_ = true;
        else
            received_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool RawConnection::closed_within(int timeout_ms) {
    receive_until([] { return false; }, timeout_ms);
    return closed_;
}

std::size_t RawConnection::whole_answer_length() const {
    const std::size_t head_end = received_.find("\r\n\r\n");
    if (head_end == std::string::npos) return 0;
    const std::string field = "\r\nContent-Length: ";
    const std::size_t at = received_.find(field);
    // A length found past the head belongs to the body and is ignored, as is a missing one. With
    // the head ending at 80 and a length of 12, the whole answer is 80 + 4 + 12 = 96 bytes.
    const std::size_t body =
        at < head_end ? std::strtoul(received_.c_str() + at + field.size(), nullptr, 10) : 0;
    const std::size_t whole = head_end + 4 + body;
    return received_.size() >= whole ? whole : 0;
}

std::string RawConnection::read_answer(int timeout_ms) {
    receive_until([this] { return whole_answer_length() > 0; }, timeout_ms);
    const std::size_t whole = whole_answer_length();
    std::string answer = received_.substr(0, whole);
    // Bytes of a following answer stay for the next call. After a timeout the length is 0 and
    // nothing is removed.
    received_.erase(0, whole);
    return answer;
}

std::string RawConnection::read_until_closed(int timeout_ms) {
    closed_within(timeout_ms);
    return received_;
}

}  // namespace dravik::cloud_test
