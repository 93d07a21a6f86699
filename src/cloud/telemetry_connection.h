#pragma once
// One connection to the telemetry server: a line-oriented JSON client over
// TCP. It authenticates with the streaming key, announces the channel list,
// streams samples from the shared queue (re-sending what the server has not
// acknowledged after a reconnection), watches the server's heartbeats and
// hands every other server object on as an API message.
//
// Threads: the connection thread (start() .. the end) connects and reads;
// once authorised a consumer thread sends samples. Status and API callbacks
// are called on the connection thread; the owner must not block in them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cloud/telemetry_queues.h"
#include "cloud/telemetry_socket.h"
#include "core/clock.h"
#include "device/api_dispatcher.h"
#include "live/channel_meta.h"

namespace dravik {

class TelemetryConnection {
  public:
    static constexpr int STATUS_UNINITIALIZED = -1;
    static constexpr int STATUS_DISCONNECTED = 0;
    static constexpr int STATUS_CONNECTED = 1;
    static constexpr int STATUS_AUTHORIZED = 2;
    static constexpr int STATUS_STREAMING = 3;
    static constexpr int ERROR_UNKNOWN_MESSAGE = -10;
    static constexpr int ERROR_CONNECTING = 10;
    static constexpr int ERROR_AUTHENTICATING = 11;
    static constexpr int ERROR_UNKNOWN = 12;
    static constexpr int ERROR_CONNECTION_REFUSED = 13;
    static constexpr int ERROR_TIMEOUT = 14;

    static constexpr int HEARTBEAT_TIMEOUT_MS = 20000;
    static constexpr int BACKFILL_THROTTLING_DELAY_US = 5000;
    static constexpr int SAMPLE_INTERVAL_MS = 100;
    static constexpr int POLL_TIMEOUT_MS = 3000;
    static constexpr int SAMPLE_WAIT_MS = 1000;

    using StatusCallback = std::function<void(int code, const std::string& message)>;
    using ApiCallback = std::function<void(const Message& message)>;

    struct Settings {
        std::string host;
        int port = 0;
        std::string streaming_key;
        ChannelMetaMap channels;
        int attempt = 1;  // which connection attempt of the manager this is (1: the first)
    };

    // `clock` gives the time for the heartbeat watch (now_ms only).
    TelemetryConnection(Settings settings, std::shared_ptr<TelemetryQueues> queues,
                        const Clock& clock, std::unique_ptr<TelemetrySocket> socket,
                        StatusCallback on_status, ApiCallback on_api);
    ~TelemetryConnection();
    TelemetryConnection(const TelemetryConnection&) = delete;
    TelemetryConnection& operator=(const TelemetryConnection&) = delete;

    void start();
    // Asks the connection to end (from any thread); join() waits for it.
    void end();
    void join();
    // True from start() until the connection thread has finished.
    bool alive() const { return thread_running_; }
    int status() const { return status_; }

    // A new channel list: announced again before the next sample (from any thread).
    void update_channels(const ChannelMetaMap& channels);
    // Sends an API message as one line; false when not authorised or the send failed.
    bool send_api_msg(const Message& message);

  private:
    void run();
    void read_loop();
    void handle_line(const std::string& line);
    void authorise(const Message& message);
    void consume();
    // Applies a pending channel list; true when one was sent.
    void announce_pending_channels();
    void report(int code, const std::string& message);
    void send(const std::string& line);

    Settings settings_;
    std::shared_ptr<TelemetryQueues> queues_;
    const Clock& clock_;
    std::unique_ptr<TelemetrySocket> socket_;
    StatusCallback on_status_;
    ApiCallback on_api_;

    std::atomic<bool> running_{false};
    std::atomic<bool> thread_running_{false};  // the connection thread has not ended
    std::atomic<bool> authorised_{false};
    std::atomic<int> status_{STATUS_UNINITIALIZED};
    bool disconnect_reported_ = false;  // connection thread only
    std::atomic<std::int64_t> last_heartbeat_ms_{0};

    std::mutex channels_mutex_;
    std::optional<ChannelMetaMap> pending_channels_;
    TelemetrySampleEncoder
        encoder_;  // connection thread until the consumer starts, then the consumer's

    std::thread thread_;
    std::thread consumer_;
};

}  // namespace dravik
