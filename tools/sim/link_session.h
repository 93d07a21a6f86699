#pragma once
// One connection between the application and the simulated logger (a TCP
// client or the pty): splits received bytes into JSON lines, answers each
// request from the device, streams samples at the rate asked for, and passes
// the logger's unsolicited messages on. In bootloader mode the bytes of the
// serial link go to the bootloader instead.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace dravik::sim {

class SimDevice;

// The byte pipe under a session.
class Link {
  public:
    virtual ~Link() = default;
    virtual void write(const std::string& bytes) = 0;
    // Ends the connection (TCP) or hangs up (the pty drops what is queued).
    virtual void hang_up() = 0;
    virtual bool is_serial() const = 0;
};

class LinkSession {
  public:
    using Json = nlohmann::ordered_json;
    static constexpr std::size_t kMaxLine = 64 * 1024;
    static constexpr int kMaxTelemetryRate = 100;

    LinkSession(SimDevice& device, Link& link);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    void receive(const char* data, std::size_t size);
    // Called by the device every tick: sends the samples that fall due.
    void on_tick();
    // The logger restarts: streaming stops and half-received lines are lost.
    void on_restart();
    void on_log(std::uint64_t seq, const std::string& text);
    void send_unsolicited(const Json& message);
    void send_garbage(int lines);
    void drop() { link_.hang_up(); }

  private:
    void handle_line(const std::string& line);
    void handle(const std::string& name, const Json& value);
    void reply(const Json& message) { write_message(message, true); }
    void write_message(const Json& message, bool is_reply);
    void write_raw(const std::string& bytes);
    Json sample(bool want_meta);
    void subscribe_log();

    SimDevice& device_;
    Link& link_;
    std::string buffer_;
    bool discarding_ = false;
    int rate_ = 0;
    double stream_start_ms_ = 0;
    std::uint64_t stream_index_ = 0;
    int meta_revision_sent_ = -1;
    bool log_subscribed_ = false;
    std::uint64_t log_cursor_ = 0;
    // Delayed replies check it, so a session that went away gets nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dravik::sim
