#pragma once
// The app-telemetry link: forwards the live data to the cloud telemetry server
// when the logger has no cellular module of its own, and hands the server's
// messages (the pit crew's) to the application.
//
// The manager decides when a connection should exist (its five properties),
// samples the data bus at 10 Hz into a queue that survives reconnections, and
// reconnects with a back-off. Each connection is a TelemetryConnection on its
// own thread. Properties, start() and stop() belong to the clock's thread;
// what the connections report is carried over to that thread, so every event
// is raised there and stop() can always join the connection it ends.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cloud/telemetry_connection.h"
#include "cloud/telemetry_queues.h"
#include "cloud/telemetry_socket.h"
#include "core/clock.h"
#include "core/event.h"
#include "device/api_dispatcher.h"
#include "live/data_bus.h"

namespace dravik {

class DvxConfig;

struct TelemetryStats : TelemetryCounters {
    std::int64_t attempts = 0;    // connections started
    std::int64_t authorised = 0;  // connections the server accepted
    std::string status;           // "streaming", "disconnected" or "auth_failed"
};

class TelemetryManager : public MessageSource {
  public:
    static constexpr int MAX_TELEMETRY_SAMPLE_RATE = 10;
    static constexpr std::size_t MAX_SAMPLE_QUEUE_SIZE = 18000;
    static constexpr int RETRY_WAIT_START_MS = 100;
    static constexpr int RETRY_MULTIPLIER = 10;
    static constexpr int RETRY_WAIT_MAX_TIME_MS = 10000;
    static constexpr int AUTHORIZATION_TIMEOUT_MS = 5000;
    static constexpr int AUTHORIZATION_RETRY_DELAY_MS = 1000;
    static constexpr int DEFAULT_PORT = 8080;
    static constexpr int SAMPLE_PERIOD_MS = 1000 / MAX_TELEMETRY_SAMPLE_RATE;

    struct Options {
        std::string host;
        int port = DEFAULT_PORT;
        bool enabled = false;
        // Where connections get their socket (TCP unless a test says otherwise).
        TelemetrySocketFactory socket_factory;
        // Off in tests, which call produce_sample() themselves.
        bool run_producer = true;
    };

    TelemetryManager(DataBus& data_bus, Clock& clock, Options options);
    ~TelemetryManager() override;
    TelemetryManager(const TelemetryManager&) = delete;
    TelemetryManager& operator=(const TelemetryManager&) = delete;

    // The observable properties; setting one to a new value drives the link.
    const std::optional<ChannelMetaMap>& channels() const { return channels_; }
    void set_channels(std::optional<ChannelMetaMap> channels);
    const std::string& device_id() const { return device_id_; }
    void set_device_id(const std::string& device_id);
    bool cell_enabled() const { return cell_enabled_; }
    void set_cell_enabled(bool enabled);
    bool telemetry_enabled() const { return telemetry_enabled_; }
    void set_telemetry_enabled(bool enabled);
    bool data_connected() const { return data_connected_; }
    void set_data_connected(bool connected);

    // Every configuration read and write: the cellular switch and the streaming key.
    void on_config_updated(const DvxConfig& config);
    void on_config_written(const DvxConfig& config);

    void start();
    void stop();
    // Sends an object to the server as one line; false when no authorised link.
    bool send_api_msg(const Message& message);

    // Whether the connection conditions hold.
    bool _should_connect() const;
    // The conditions that do not hold, in words ("" when all do).
    std::string unmet_conditions() const;
    // One producer step: the next tick and the latest values into the queue.
    void produce_sample();
    TelemetryStats stats() const;
    bool connection_alive() const { return connection_ && connection_->alive(); }
    const std::string& host() const { return host_; }
    int port() const { return port_; }

    // Each with its message text; raised on the clock's thread.
    Event<const std::string&> on_connecting;
    Event<const std::string&> on_connected;
    Event<const std::string&> on_disconnected;
    Event<const std::string&> on_streaming;
    Event<const std::string&> on_error;
    Event<const std::string&> on_auth_error;
    Event<const Message&> on_api_msg;

    static constexpr const char* kConditionsWarning =
        "TelemetryManager: Streaming key, channels missing or DVX cell enabled when attempting to "
        "start. Aborting.";

  private:
    void _connect();
    void _user_stopped();
    // Ends the current connection and waits for its thread.
    void end_connection();
    void handle_status(std::uint64_t connection_id, int code, const std::string& message);
    int retry_wait_ms() const;
    void on_bus_sample(const ChannelValueMap& values);
    void run_producer();

    DataBus& data_bus_;
    Clock& clock_;
    std::string host_;
    int port_;
    TelemetrySocketFactory socket_factory_;

    std::optional<ChannelMetaMap> channels_;
    std::string device_id_;
    bool cell_enabled_ = false;
    bool telemetry_enabled_ = false;
    bool data_connected_ = false;

    std::shared_ptr<TelemetryQueues> queues_ =
        std::make_shared<TelemetryQueues>(MAX_SAMPLE_QUEUE_SIZE);
    std::unique_ptr<TelemetryConnection> connection_;
    std::uint64_t connection_id_ = 0;  // of the current connection; older ones' reports are stale
    std::int64_t attempts_ = 0;
    std::int64_t authorised_ = 0;
    int retry_count_ = 0;
    bool auth_failed_ = false;
    bool streaming_ = false;
    TimerId retry_timer_ = 0;
    TimerId auth_timer_ = 0;

    // The latest values, replaced on every bus sample; read by the producer.
    mutable std::mutex latest_mutex_;
    std::shared_ptr<const std::vector<std::string>> latest_names_;
    std::vector<double> latest_values_;
    std::atomic<std::int64_t> tick_{0};

    Subscription meta_listener_;
    Subscription sample_listener_;

    std::mutex producer_mutex_;
    std::condition_variable producer_wake_;
    bool producer_stop_ = false;
    std::thread producer_;
    PostGuard guard_;  // the connection's reports posted to the clock
};

}  // namespace dravik
