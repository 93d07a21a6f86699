/*
 * Turns the bytes of one connection into answers of the simulated logger. Received bytes gather in
 * a line buffer, a finished line is parsed as a request, and its answer leaves through
 * write_message, where the reply faults take effect. Beside that path the device calls in with
 * ticks and log lines, which leave by the same exit but are not treated as replies. Both paths
 * share the stream position, the log cursor and the last metadata revision sent. The device and
 * the link are held by reference and must outlive the session.
 */
#include "sim/link_session.h"

#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "core/secret_mask.h"
#include "sim/sample_encoder.h"
#include "sim/sim_device.h"
#include "sim/text_util.h"

namespace dravik::sim {
namespace {

using Json = LinkSession::Json;

// Read requests and the section each answers from.
const std::pair<const char*, const char*> kGets[] = {
    {"getLapCfg", "lapCfg"},         {"getTrackCfg", "trackCfg"},
    {"getCanCfg", "canCfg"},         {"getObd2Cfg", "obd2Cfg"},
    {"getConnCfg", "connCfg"},       {"getTrackDb", "trackDb"},
    {"getGpsCfg", "gpsCfg"},         {"getImuCfg", "imuCfg"},
    {"getCanChanCfg", "canChanCfg"}, {"getScriptCfg", "scriptCfg"},
    {"getAnalogCfg", "analogCfg"},   {"getTimerCfg", "timerCfg"},
    {"getGpioCfg", "gpioCfg"},       {"getPwmCfg", "pwmCfg"},
    {"getWifiCfg", "wifiCfg"},       {"getSdLogCtrlCfg", "sdLogCtrlCfg"},
    {"getCamCtrlCfg", "camCtrlCfg"}};

// Takes an index as a JSON integer or as a string of one to three digits: "12" gives 12, while "",
// "-1" and "1000" give no index. The length limit also keeps std::stoi from overflowing.
std::optional<int> index_of(const Json& value) {
    if (value.is_number_integer()) return value.get<int>();
    if (value.is_string()) {
        const std::string s = value;
        if (!s.empty() && s.size() < 4 && std::all_of(s.begin(), s.end(), ::isdigit))
            return std::stoi(s);
    }
    return std::nullopt;
}

// The replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw in the
// middle of a reply. An indent of -1 keeps the message on one line, which the line-based protocol
// needs.
std::string dump(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

LinkSession::LinkSession(SimDevice& device, Link& link) : device_(device), link_(link) {
    device_.attach(this);
}

LinkSession::~LinkSession() {
    *alive_ = false;
    device_.detach(this);
}

void LinkSession::receive(const char* data, std::size_t size) {
    switch (device_.mode()) {
        case SimDevice::Mode::restarting:
            return;  // nobody is listening
        case SimDevice::Mode::bootloader:
            // On a TCP link the bytes are dropped in this mode. Bootloader frames bypass
            // write_message, since a CRLF would corrupt them, so the mute fault has to be tested
            // here for each frame.
            if (link_.is_serial()) {
                device_.bootloader().feed(
                    firmware::ByteView(reinterpret_cast<const std::uint8_t*>(data), size),
                    [this](const firmware::Bytes& frame) {
                        if (!device_.faults().mute)
                            write_raw(std::string(frame.begin(), frame.end()));
                    });
            }
            return;
        case SimDevice::Mode::logger:
            break;
    }
    // A line may be spread over several calls and one call may hold several lines, so buffer_ and
    // discarding_ keep their state between calls.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (!discarding_) handle_line(buffer_);
            buffer_.clear();
            discarding_ = false;
            continue;
        }
        if (discarding_) continue;
        // Tested before the append, so a line of exactly 65536 bytes still passes and one byte
        // more drops it. discarding_ then swallows the rest up to the newline, which would
        // otherwise be parsed as a line of its own.
        if (buffer_.size() >= kMaxLine) {
            log::warning("Sim: dropped a line longer than {} bytes", kMaxLine);
            buffer_.clear();
            discarding_ = true;
            continue;
        }
        buffer_.push_back(c);
    }
}

// Json keeps members in the order written, so begin() is the first one and names the request:
// {"s":null,"getVer":null} is handled as "s" alone. Lines that are not a non-empty object get no
// reply.
void LinkSession::handle_line(const std::string& raw) {
    // A lone space (the application's poke) may lead the next line.
    const auto b = raw.find_first_not_of(" \t\r");
    if (b == std::string::npos) return;
    const auto e = raw.find_last_not_of(" \t\r");
    // raw refers to buffer_, which on_restart clears, so the work is done on a copy.
    const std::string line = raw.substr(b, e - b + 1);
    const Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || request.empty()) {
        log::debug("Sim: ignored a line that is not a request: {}", mask_secrets_in_line(line));
        return;
    }
    const std::string name = request.begin().key();
    log::debug("Sim: Rx: {}", masked_dump(request));
    if (device_.faults().ignored.count(name)) {
        log::info("Sim: ignoring {} (fault)", name);
        return;
    }
    try {
        handle(name, request.begin().value());
    } catch (const Json::exception& e) {
        // A member of the wrong kind: the logger ignores such a request.
        log::warning("Sim: ignored {}: {}", name, e.what());
    }
}

// Returns at the first name that matches. Some requests, such as setTelemetry and sysReset, are
// carried out without a reply. A JSON type error from a member lookup passes up to handle_line,
// which drops the request.
void LinkSession::handle(const std::string& name, const Json& value) {
    SimDevice& d = device_;
    if (name == "getVer") return reply({{"ver", d.identity().ver_json()}});
    if (name == "getCapabilities")
        return reply({{"capabilities", d.identity().capabilities_json()}});
    if (name == "getStatus") return reply(d.status());
    for (const auto& [request, section] : kGets) {
        if (name != request) continue;
        std::optional<int> index;
        // A value that index_of cannot use counts as no index. Content the store does not supply
        // is answered with an empty object, so the asker still gets a reply.
        if (!value.is_null()) index = index_of(value);
        auto content = d.config().get(section, index);
        return reply({{section, content ? *content : Json::object()}});
    }
    if (ConfigStore::is_write_request(name)) {
        const bool ok = d.apply_config(name, value);
        return reply({{name, ok ? 1 : 0}});
    }
    if (name == "flashCfg") {
        d.flash_config();
        return reply({{"flashCfg", 1}});
    }
    if (name == "calImu") {
        d.calibrate_imu();
        return reply({{"calImu", 1}});
    }
    if (name == "runScript") {
        d.run_script();
        return reply({{"runScript", 1}});
    }
    if (name == "setLogfileLevel") {
        // A missing level means the current one; 12 is clamped to 8 and -1 to 0. The reply reads
        // the level back from the device instead of echoing the request.
        const int level = value.is_object() ? value.value("level", d.log_level()) : d.log_level();
        d.set_log_level(std::clamp(level, 0, 8));
        // Subscribing moves the cursor to the end of the log, so a later getLogfile leaves out the
        // entries made before this point.
        subscribe_log();
        return reply({{"logfileLevel", {{"level", d.log_level()}}}});
    }
    if (name == "getLogfile") {
        std::string text;
        // Starts at the cursor, which on_log also moves, so lines already pushed to this link are
        // not sent twice.
        for (const auto& entry : d.log_entries()) {
            if (entry.seq >= log_cursor_) text += entry.text;
        }
        log_cursor_ = d.log_next_seq();
        subscribe_log();
        return reply({{"logfile", text}});
    }
    if (name == "getMeta") {
        meta_revision_sent_ = d.channels_revision();
        return reply({{"meta", channels_meta(d.channels())}});
    }
    if (name == "s") {
        const bool want_meta = value.is_object() && value.value("meta", 0) == 1;
        return reply(sample(want_meta));
    }
    // A missing or non-numeric rate counts as 0 and stops the stream; 250 is held to 100. Each
    // request restarts the time base and the index, so the first sample is due at once.
    if (name == "setTelemetry") {
        const int rate = value.is_object() && value.contains("rate") && value["rate"].is_number()
                             ? clamp_to_int(value["rate"].get<double>(), 0, kMaxTelemetryRate)
                             : 0;
        rate_ = std::clamp(rate, 0, kMaxTelemetryRate);
        stream_start_ms_ = d.uptime_ms();
        stream_index_ = 0;
        log::info("Sim: telemetry rate {}", rate_);
        return;
    }
    if (name == "sysReset") {
        const bool loader = value.is_object() && value.value("loader", 0) == 1;
        const int delay = value.is_object() && value.contains("delay") && value["delay"].is_number()
                              ? clamp_to_int(value["delay"].get<double>(), 0, 60000)
                              : 0;
        d.request_reset(loader, std::clamp(delay, 0, 60000));
        return;
    }
    if (name == "facReset") return d.factory_reset();
    if (name == "setActiveTrack") {
        if (value.is_object() && value.contains("track")) d.set_active_track(value["track"]);
        return;
    }
    if (name == "resetLapStats") return d.reset_lap_stats();
    if (name == "alertmessage" || name == "alertmsgAck" || name == "alertmsgReply" ||
        name == "setVChan") {
        d.log_line(6, name + ": " + dump(value));
        log::info("Sim: {}: {}", name, dump(value));
        return;
    }
    // Anything else is ignored, as the logger does.
    log::debug("Sim: unknown request {}", name);
}

// Serves both the polled "s" request and the stream. It reads stream_index_ without advancing it,
// so a poll during streaming does not shift the schedule.
LinkSession::Json LinkSession::sample(bool want_meta) {
    SimDevice& d = device_;
    const auto& channels = d.channels();
    const auto& values = d.values();
    Json s;
    s["t"] = static_cast<std::int64_t>(d.uptime_ms());
    // Metadata rides along when asked for and whenever it changed since this
    // link last saw it.
    if (want_meta || meta_revision_sent_ != d.channels_revision()) {
        s["meta"] = channels_meta(channels);
        meta_revision_sent_ = d.channels_revision();
    }
    std::vector<std::optional<double>> present(channels.size());
    const std::uint64_t k = stream_index_;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // While streaming at N per second, a channel sampled at r per second is
        // carried in the samples where its own count moves on.
        bool due = rate_ <= 0 || k == 0 || channels[i].rate >= rate_;
        if (!due && channels[i].rate > 0) {
            const auto r = static_cast<std::uint64_t>(channels[i].rate);
            const auto n = static_cast<std::uint64_t>(rate_);
            // Example with n = 25 and r = 10: k = 2 gives 20/25 = 0 and k = 3 gives 30/25 = 1, so
            // the channel is due at 3, then at 5, 8 and 10, which makes 10 of 25 samples. k is at
            // least 1 here, so k - 1 cannot wrap.
            due = (k * r) / n != ((k - 1) * r) / n;
        }
        if (due) present[i] = values[i];
    }
    Json data = encode_sample_data(present);
    switch (d.faults().bad_samples) {
        case FaultSwitches::BadSamples::off:
            break;
        case FaultSwitches::BadSamples::extra: {
            // Every channel and one value more than the metadata allows.
            for (std::size_t i = 0; i < channels.size(); ++i) present[i] = values[i];
            data = encode_sample_data(present);
            data.insert(data.begin() + static_cast<long>(channels.size()), 3.14159);
            break;
        }
        case FaultSwitches::BadSamples::missing: {
            // Every presence bit set, one value short.
            for (std::size_t i = 0; i < channels.size(); ++i) present[i] = values[i];
            data = encode_sample_data(present);
            if (!channels.empty())
                data.erase(data.begin() + static_cast<long>(channels.size()) - 1);
            break;
        }
    }
    s["d"] = std::move(data);
    return {{"s", std::move(s)}};
}

void LinkSession::on_tick() {
    if (rate_ <= 0 || device_.mode() != SimDevice::Mode::logger) return;
    // Counted from the stream start, so rounding does not add up: at 25 per second, sample 3 is
    // due 120 ms after the start. The small tolerance below keeps a rounding error from putting a
    // sample off by a tick. At most one sample goes out per tick.
    const double due = stream_start_ms_ + static_cast<double>(stream_index_) * 1000.0 / rate_;
    if (device_.uptime_ms() + 1e-6 < due) return;
    write_message(sample(false), false);
    ++stream_index_;
    // A link that fell behind (after a delay fault) does not catch up in a burst.
    const double next = stream_start_ms_ + static_cast<double>(stream_index_) * 1000.0 / rate_;
    // More than a second behind, the present becomes the new base. Index 1 puts the next sample
    // one period ahead, where index 0 would make it due at once.
    if (device_.uptime_ms() > next + 1000) {
        stream_start_ms_ = device_.uptime_ms();
        stream_index_ = 1;
    }
}

// The stream start and index may stay stale, because setTelemetry sets both before streaming can
// resume. The revision of -1 makes the next sample carry metadata again unless the device's own
// revision is -1.
void LinkSession::on_restart() {
    rate_ = 0;
    buffer_.clear();
    discarding_ = false;
    log_subscribed_ = false;
    log_cursor_ = 0;
    meta_revision_sent_ = -1;
}

void LinkSession::subscribe_log() {
    log_subscribed_ = true;
    log_cursor_ = device_.log_next_seq();
}

void LinkSession::on_log(std::uint64_t seq, const std::string& text) {
    if (!log_subscribed_ || device_.mode() != SimDevice::Mode::logger) return;
    write_message({{"logfile", text}}, false);
    log_cursor_ = seq + 1;
}

void LinkSession::send_unsolicited(const Json& message) {
    if (device_.mode() != SimDevice::Mode::logger) return;
    write_message(message, false);
}

// Goes through write_raw because dump would escape or repair these bytes. The 5 in the index must
// match the number of junk strings.
void LinkSession::send_garbage(int lines) {
    static const char* junk[] = {"\x1b[0m#@!?", "{\"ver\":{\"name\":", "GARBAGE 1234 ~~~~", "}{][",
                                 "\xff\xfe noise"};
    for (int i = 0; i < lines; ++i) {
        if (device_.faults().mute) return;
        write_raw(std::string(junk[i % 5]) + "\r\n");
    }
}

void LinkSession::write_message(const Json& message, bool is_reply) {
    FaultSwitches& faults = device_.faults();
    if (faults.mute) return;
    std::string line = dump(message);
    if (is_reply && faults.truncate_replies > 0) {
        // Each cut reply uses up one count. The line end is added after the cut, so the receiver
        // sees a complete line holding half a message.
        --faults.truncate_replies;
        line.resize(line.size() / 2);
        log::info("Sim: truncated a reply (fault)");
    }
    line += "\r\n";
    if (is_reply && faults.reply_delay_ms > 0) {
        std::weak_ptr<bool> alive = alive_;
        device_.clock().schedule_once(faults.reply_delay_ms, [this, alive, line]() {
            // The expiry test must come first: once the session is gone, device_ may not be
            // touched through this. Mute is tested again because it may have been switched on
            // during the wait.
            if (alive.expired() || device_.faults().mute) return;
            write_raw(line);
        });
        return;
    }
    write_raw(line);
}

void LinkSession::write_raw(const std::string& bytes) { link_.write(bytes); }

}  // namespace dravik::sim
