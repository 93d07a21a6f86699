#pragma once
// An HTTP peer on 127.0.0.1 that records every request and answers as the
// test says.
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dravik::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string>
        query;  // decoded as a form decoder does ("+" is a space)
    std::multimap<std::string, std::string> form;
    std::map<std::string, std::string> headers;
    std::string raw_target;
};

class RecordingServer {
  public:
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;
    RecordingServer();
    ~RecordingServer();
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    void answer(Answer answer);
    std::vector<RecordedRequest> requests();

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    Answer answer_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace dravik::test
