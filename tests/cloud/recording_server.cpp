/*
 * Runs an HTTP server on its own thread, stores each request and replies with the test's answer,
 * or with an empty JSON object when none is set. The handlers and the test share the request list
 * and the answer under one mutex, so requests() hands back a copy.
 */
#include "cloud/recording_server.h"

namespace dravik::test {
namespace {

std::multimap<std::string, std::string> decode_form(const std::string& text) {
    httplib::Params params;
    httplib::detail::parse_query_text(text, params);
    return {params.begin(), params.end()};
}

}  // namespace

RecordingServer::RecordingServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.raw_target = req.target;
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.query = decode_form(req.target.substr(q + 1));
        if (req.method != "GET") r.form = decode_form(req.body);
        for (const auto& [k, v] : req.headers) r.headers[k] = v;
        Answer answer;
        {
            // The answer is copied under the lock but called after its release, so it may itself
            // call requests() or answer() without a deadlock.
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
            answer = answer_;
        }
        if (answer)
            answer(req, res);
        else
            res.set_content("{}", "application/json");
    };
    // One request per connection, so idle keep-alive clients do not occupy the server's workers.
    server_.set_keep_alive_max_count(1);
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Delete(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer() {
    // stop() makes listen_after_bind() return; join() would otherwise wait forever.
    server_.stop();
    thread_.join();
}

void RecordingServer::answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<RecordedRequest> RecordingServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace dravik::test
