#pragma once
// The telemetry server of the local cloud service: JSON lines over TCP. It
// checks a connection's streaming key against the devices, answers with the
// last tick it holds of that device's stream, checks every sample against the
// announced channel list, stores each tick once, acknowledges with heartbeats
// and delivers the pit crew's alert messages. Control commands ("tele ...")
// switch faults on and report what was received.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "cloud/telemetry_store.h"

namespace dravik::cloud {

struct TelemetryServerOptions {
    std::string listen = "127.0.0.1";
    int port = -1;  // -1: no telemetry server; 0: any free port
    int hb_interval_ms = 1000;
    std::string db_path;
    std::string transcript;       // received lines, the key masked; empty: none
    int auth_timeout_ms = 10000;  // a connection not authenticated by then is closed
    int max_connections = 64;     // more at once are closed at once
};

class TelemetryServer {
  public:
    // The device a streaming key belongs to.
    using KeyLookup = std::function<std::optional<std::int64_t>(const std::string& key)>;

    TelemetryServer(TelemetryServerOptions options, KeyLookup lookup);
    ~TelemetryServer();
    bool start(std::string& error);
    void stop();
    int port() const { return port_; }
    // "tele ..." without the "tele": the answer line.
    std::string control(const std::string& command);
    // Sends {"alertmessage": alert} to the device's connection; false when it has none.
    bool deliver_alert(std::int64_t device, const nlohmann::ordered_json& alert);
    // One JSON object of counters and the current stream.
    nlohmann::ordered_json stats();

  private:
    struct Conn;
    void accept_loop();
    void serve(const std::shared_ptr<Conn>& conn);
    void handle_line(Conn& conn, const std::string& line);
    bool authorised(const Conn& conn);
    void authenticate(Conn& conn, const nlohmann::json& auth);
    void handle_sample(Conn& conn, const nlohmann::json& s);
    void heartbeat_loop();
    void send(Conn& conn, const nlohmann::ordered_json& message);
    void close_conn(Conn& conn);
    void reap();  // joins finished connection threads; mutex_ held
    void record(const std::string& line);

    TelemetryServerOptions options_;
    KeyLookup lookup_;
    std::unique_ptr<TelemetryStore> store_;
    int listen_fd_ = -1;
    int port_ = 0;

    std::mutex mutex_;  // connections, switches and counters
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::list<std::shared_ptr<Conn>> conns_;
    bool refuse_auth_ = false, mute_auth_ = false, withhold_acks_ = false, no_hb_ = false;
    std::optional<std::int64_t> lt_override_;
    std::int64_t next_pit_id_ = 900001;
    std::optional<std::int64_t> stats_device_;
    struct Counters {
        std::int64_t connections = 0, authorised = 0, refused = 0, max_concurrent = 0;
        std::int64_t received = 0, duplicates = 0, bad_samples = 0;
    } counters_;

    std::mutex transcript_mutex_;
    std::ofstream transcript_;

    std::thread accept_thread_;
    std::thread heartbeat_thread_;
};

}  // namespace dravik::cloud
