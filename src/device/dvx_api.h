#pragma once
// DvxApi: the application's single gateway to the logger. Over one transport
// it runs a receive worker (parses each line and dispatches it by name), a
// command-sequence worker (request/reply steps with retries) and an
// auto-detect worker (finds the logger by asking each candidate its version).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/version_config.h"
#include "core/blocking_queue.h"
#include "core/clock.h"
#include "core/event.h"
#include "device/api_dispatcher.h"
#include "device/transport.h"

namespace dravik {

class UserPrefs;

inline constexpr int DEFAULT_LEVEL2_RETRIES = 3;
inline constexpr int AUTODETECT_LEVEL2_RETRIES = 1;
inline constexpr int DEFAULT_READ_RETRIES = 2;
inline constexpr const char* COMMAND_DELIMETER = "\r\n";

// The engine's waits, in milliseconds. Tests shorten them.
struct DvxApiTiming {
    int msg_rx_timeout_ms = 1000;      // DEFAULT_MSG_RX_TIMEOUT
    int autodetect_cooloff_ms = 1000;  // AUTODETECT_COOLOFF_TIME
    int ping_interval_ms = 2000;       // COMMS_KEEP_ALIVE_TIMEOUT: the keep-alive period
    int no_data_delay_ms = 100;        // NO_DATA_AVAILABLE_DELAY
    int port_not_open_delay_ms = 1000;
    int sequence_wait_ms = 1000;  // COMMAND_SEQUENCE_TIMEOUT
    int version_wait_ms = 2000;   // per candidate while detecting
    int rx_error_pause_ms = 250;  // after a receive failure other than a bad line
    int rx_recover_pause_ms = 5000;
    // Reply wait while detecting; < 0 takes the transport's CONNECT_TIMEOUT.
    int connect_timeout_ms = -1;
};

// One step of a sequence: `cmd` sends the request, `name` is the reply's name.
struct DvxCmd {
    std::string name;
    std::function<void(const DvxCmd&)> cmd;
    std::optional<Message> payload{};
    std::optional<int> index{};
    std::optional<Message> option{};
    std::optional<bool> last{};
};

using WinCallback = std::function<void(const Message&)>;
using FailCallback = std::function<void(const std::string&)>;

struct CommandSequence {
    std::vector<DvxCmd> command_list;
    std::optional<std::string> rootName;
    WinCallback winCallback;
    FailCallback failCallback;
};

class DvxApi : public MessageSource {
  public:
    // prefs may be null (no last known device is kept then).
    DvxApi(Clock& clock, UserPrefs* prefs, std::function<void()> connect_callback = {},
           std::function<void()> disconnect_callback = {},
           ApiDispatcher& dispatcher = ApiDispatcher::get_instance(), DvxApiTiming timing = {});
    ~DvxApi() override;
    DvxApi(const DvxApi&) = delete;
    DvxApi& operator=(const DvxApi&) = delete;

    // ---- lifecycle ----
    void init_api(std::shared_ptr<Transport> comms);
    void run_auto_detect();
    // The first step of stopping: no detection pass goes on or starts, and a
    // sender waiting for one gives up, so the pumps stop without waiting for
    // it. shutdown_api does this too, then joins the workers.
    void begin_shutdown();
    void shutdown_api();
    void shutdown_comms();
    void enable_autorecover();
    void disable_autorecover();
    void recover_connection();
    // Every listener stays until its subscription ends.
    [[nodiscard]] Subscription add_connect_listener(std::function<void()> listener) {
        return connect_listeners_.subscribe_scoped(std::move(listener));
    }
    void remove_connect_listener(Subscription& subscription) { subscription.reset(); }
    [[nodiscard]] Subscription add_disconnect_listener(std::function<void()> listener) {
        return disconnect_listeners_.subscribe_scoped(std::move(listener));
    }
    void remove_disconnect_listener(Subscription& subscription) { subscription.reset(); }

    // ---- messages ----
    [[nodiscard]] Subscription addListener(const std::string& name, MessageListener listener) {
        return dispatcher_.add_listener(name, std::move(listener));
    }
    void removeListener(const std::string& name, Subscription& subscription) {
        dispatcher_.remove_listener(name, subscription);
    }
    void sendCommand(const Message& object);
    void send_api_msg(const Message& object) { sendCommand(object); }
    void sendGet(const std::string& name, std::optional<int> index = std::nullopt);
    void sendSet(const std::string& name, const Message& payload,
                 std::optional<int> index = std::nullopt);
    void executeSingle(DvxCmd step, WinCallback win, FailCallback fail);
    void _queue_multiple(std::vector<DvxCmd> steps, std::optional<std::string> root_name,
                         WinCallback win, FailCallback fail);

    // ---- the command set (requests sent alone, unless they take callbacks) ----
    void sendGetVersion() { sendGet("getVer"); }
    void getVersion(WinCallback win, FailCallback fail);
    void get_capabilities(WinCallback win, FailCallback fail);
    void getCapabilities() { sendGet("getCapabilities"); }
    void getLapCfg() { sendGet("getLapCfg"); }
    void getTrackCfg(WinCallback win = {}, FailCallback fail = {});
    void getCanCfg() { sendGet("getCanCfg"); }
    void getObd2Cfg() { sendGet("getObd2Cfg"); }
    void getConnectivityCfg() { sendGet("getConnCfg"); }
    void getTrackDb() { sendGet("getTrackDb"); }
    void getGpsCfg() { sendGet("getGpsCfg"); }
    void getImuCfg(WinCallback win = {}, FailCallback fail = {});
    void get_can_channels_config() { sendGet("getCanChanCfg"); }
    void getScript() { sendGet("getScriptCfg"); }
    void getAnalogCfg() { sendGet("getAnalogCfg"); }
    void getTimerCfg() { sendGet("getTimerCfg"); }
    void getGpioCfg() { sendGet("getGpioCfg"); }
    void getPwmCfg() { sendGet("getPwmCfg"); }
    void get_wifi_config() { sendGet("getWifiCfg"); }
    void get_sdlog_control_config() { sendGet("getSdLogCtrlCfg"); }
    void get_camera_control_config() { sendGet("getCamCtrlCfg"); }
    void get_status(WinCallback win = {}, FailCallback fail = {});
    void getStatus() { get_status(); }
    void sendFlashConfig() { sendGet("flashCfg"); }
    void sendCalibrateImu() { sendCommand(Message{{"calImu", 1}}); }
    void sendRunScript() { sendGet("runScript"); }
    void runScript(WinCallback win, FailCallback fail);
    void setLogfileLevel(int level, WinCallback win = {}, FailCallback fail = {});
    void getLogfile(WinCallback win = {}, FailCallback fail = {});
    void resetDevice(bool bootloader, int delay = 0);
    void resetFactoryDefaults() { sendGet("facReset"); }
    void get_meta() { sendGet("getMeta"); }
    void sample(bool include_meta = false);
    void start_telemetry(int rate) { sendCommand(Message{{"setTelemetry", {{"rate", rate}}}}); }
    void stop_telemetry() { start_telemetry(0); }
    void send_alertmessage(int id, const std::string& message, int priority, bool fwd = false);
    void set_active_track(const Message& track);
    void reset_lap_stats() { sendGet("resetLapStats"); }

    // Reads the whole configuration (as the logger's capabilities allow) into
    // cfg, then calls win with it; cfg is only touched once every step succeeded.
    void getDvxCfg(class DvxConfig& cfg, std::function<void(DvxConfig&)> win, FailCallback fail);
    // Writes every stale section of cfg in the fixed order, then flashCfg.
    void writeDvxCfg(const DvxConfig& cfg, WinCallback win, FailCallback fail);
    // The steps writeDvxCfg queues (for inspection).
    std::vector<DvxCmd> write_steps(const DvxConfig& cfg);
    // The read steps for the given capabilities.
    std::vector<DvxCmd> read_steps(const class Capabilities& capabilities);
    void calibrate_imu(WinCallback win, FailCallback fail);
    // Reads one section again ("imuCfg" asks "getImuCfg"); win gets the reply,
    // which holds the section under its key.
    void read_config_section(const std::string& key, WinCallback win, FailCallback fail);

    // ---- state ----
    bool connected() const;
    std::optional<VersionConfig> connected_version() const;
    bool is_firmware_update_supported() const;
    bool is_wireless_connection() const;
    std::shared_ptr<Transport> comms() const;
    int level_2_retries() const { return level_2_retries_; }
    int msg_rx_timeout_ms() const { return msg_rx_timeout_ms_; }
    bool detect_busy() const { return detect_busy_; }

    // Set by the application controller; called on the auto-detect thread.
    std::function<void(const VersionConfig&)> detect_win_callback;
    std::function<void()> detect_fail_callback;
    std::function<void(const std::string&)> detect_activity_callback;
    // Activity callbacks, called on the clock's thread.
    std::function<void(int)> on_progress;
    std::function<void(bool)> on_tx;
    std::function<void(bool)> on_rx;

    // Parses one received line; control characters inside strings are accepted.
    // Throws JsonReadError for a line that is not JSON, nests deeper than
    // MAX_JSON_DEPTH or holds a number no double can hold.
    static Message parse_line(const std::string& line);

  private:
    void msg_rx_worker();
    // The received line as a message object; nullopt with the reason in why.
    static std::optional<Message> parse_message(const std::string& line, std::string& why);
    // Counts a received line that could not be used; the sixth in a row starts
    // recovery (unless detection is under way). True when it did.
    bool count_rx_error();
    void cmd_sequence_worker();
    void auto_detect_worker();
    void run_sequence(CommandSequence& sequence);
    void run_detection_pass();
    void detect_win(const VersionConfig& version);
    std::vector<std::string> detection_candidates(Transport& transport);
    void set_connected_version(std::optional<VersionConfig> version);
    void request_detection();
    // Sleeps unless the engine stops meanwhile; false when stopping.
    bool pause(int ms);
    // Results reach the clock only while this API exists: a reply or a
    // failure that comes as it goes reaches nothing.
    void post(std::function<void()> fn) { clock_.post(post_guard_.wrap(std::move(fn))); }
    void poke(Transport& transport);

    Clock& clock_;
    UserPrefs* prefs_;
    ApiDispatcher& dispatcher_;
    const DvxApiTiming timing_;

    mutable std::mutex comms_mutex_;
    std::shared_ptr<Transport> comms_;
    mutable std::mutex version_mutex_;
    std::optional<VersionConfig> connected_version_;

    std::atomic<int> level_2_retries_{DEFAULT_LEVEL2_RETRIES};
    std::atomic<int> msg_rx_timeout_ms_;
    std::atomic<bool> run_{false};
    std::atomic<bool> detect_busy_{false};
    std::atomic<bool> recovering_{false};
    std::atomic<bool> stopping_{false};

    std::mutex flag_mutex_;
    std::condition_variable flag_cv_;
    bool autorecover_ = true;
    bool detect_requested_ = false;

    std::recursive_mutex send_lock_;
    BlockingQueue<Message> reply_queue_;
    BlockingQueue<std::shared_ptr<CommandSequence>> sequence_queue_;
    int rx_error_count_ = 0;

    Event<> connect_listeners_;
    Event<> disconnect_listeners_;
    Subscription relay_listener_;
    Subscription ping_timer_;
    std::thread rx_thread_, sequence_thread_, detect_thread_;
    PostGuard post_guard_;
};

}  // namespace dravik
