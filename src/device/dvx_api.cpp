/*
 * Runs the link to the logger with three threads. The receive worker reads lines, parses them and
 * dispatches them by name; the sequence worker sends queued commands and gets their replies
 * through a dispatcher listener that fills reply_queue_; the detection worker searches the ports
 * for a logger. A lost link leads to recover_connection, which tells the disconnect listeners and
 * requests a new search. flag_mutex_ guards the request flags, and send_lock_ keeps other senders
 * out during a search. init_api starts the threads, and a search begins when one is requested.
 */
#include "device/dvx_api.h"

#include <chrono>
#include <cstdio>

#include "core/json_reader.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/secret_mask.h"
#include "core/user_prefs.h"
#include "device/comms_exceptions.h"

namespace dravik {

using std::chrono::milliseconds;

namespace {

// The logger may put raw control characters inside strings (in script text,
// for example); JSON forbids them, so escape them before parsing.
std::string escape_control_chars(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 16);
    bool in_string = false, escaped = false;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (in_string) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string, while a quote after an escaped backslash does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            } else if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", u);
                out += buf;
                // Skips the append at the end of the loop, which would add the raw character after
                // its escape.
                continue;
            }
        } else if (c == '"') {
            in_string = true;
        }
        out += c;
    }
    return out;
}

// Lets a line without control characters be parsed directly, without building an escaped copy.
bool has_control_chars(const std::string& line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

}  // namespace

Message DvxApi::parse_line(const std::string& line) {
    // The depth-limited reader: a line of nothing but brackets is refused, not
    // followed down until the stack runs out.
    if (has_control_chars(line)) return read_ordered_json(escape_control_chars(line));
    return read_ordered_json(line);
}

DvxApi::DvxApi(Clock& clock, UserPrefs* prefs, std::function<void()> connect_callback,
               std::function<void()> disconnect_callback, ApiDispatcher& dispatcher,
               DvxApiTiming timing)
    : clock_(clock),
      prefs_(prefs),
      dispatcher_(dispatcher),
      timing_(timing),
      msg_rx_timeout_ms_(timing.msg_rx_timeout_ms) {
    if (connect_callback) connect_listeners_.subscribe(std::move(connect_callback));
    if (disconnect_callback) disconnect_listeners_.subscribe(std::move(disconnect_callback));
    // Relay setVChan from other sources (the telemetry link) to the logger.
    relay_listener_ =
        dispatcher_.add_listener("setVChan", [this](const Message& msg, MessageSource* source) {
            // A setVChan received from the logger is dispatched with this object as its source;
            // relaying it would send it straight back.
            if (source == this) return;
            log::debug("DVXAPI: relaying setVChan {}", msg.dump());
            send_api_msg(msg);
        });
}

// The threads must be joined before the members go, as destroying a joinable std::thread ends the
// program.
DvxApi::~DvxApi() { shutdown_api(); }

// ---------------------------------------------------------------- lifecycle

void DvxApi::init_api(std::shared_ptr<Transport> comms) {
    // Do not call this again before shutdown_api: assigning to a std::thread that is still
    // joinable ends the program.
    stopping_ = false;
    if (comms) comms->stop_scanning(false);
    {
        std::lock_guard lock(comms_mutex_);
        comms_ = std::move(comms);
    }
    {
        std::lock_guard lock(flag_mutex_);
        detect_requested_ = false;
    }
    // Set before the threads start, because their loops end as soon as they see it false.
    run_ = true;
    rx_thread_ = std::thread(&DvxApi::msg_rx_worker, this);
    sequence_thread_ = std::thread(&DvxApi::cmd_sequence_worker, this);
    detect_thread_ = std::thread(&DvxApi::auto_detect_worker, this);
    // The timer holds a weak pointer, so it neither keeps a replaced transport alive nor pings it
    // once it is gone.
    std::weak_ptr<Transport> weak = this->comms();
    ping_timer_ = clock_.schedule_interval_scoped(timing_.ping_interval_ms, [weak] {
        if (auto transport = weak.lock()) transport->keep_alive();
    });
}

void DvxApi::run_auto_detect() {
    // The retry count and reply timeout set here stay in force until detect_win puts the normal
    // values back.
    level_2_retries_ = AUTODETECT_LEVEL2_RETRIES;
    auto transport = comms();
    // A timeout of 0 or more in timing_ wins; with a negative one the transport's own connect
    // timeout is used, and without a transport the normal receive timeout.
    msg_rx_timeout_ms_ = timing_.connect_timeout_ms >= 0 ? timing_.connect_timeout_ms
                         : transport                     ? transport->connect_timeout_ms()
                                                         : timing_.msg_rx_timeout_ms;
    request_detection();
}

void DvxApi::request_detection() {
    {
        // Changed under the mutex so that the detection worker cannot miss the request between
        // testing the flag and going to sleep.
        std::lock_guard lock(flag_mutex_);
        detect_requested_ = true;
    }
    flag_cv_.notify_all();
}

// Signals the stop without waiting for any thread. run_ stays true, so the workers keep looping,
// but sendCommand stops waiting for the lock and a detection pass breaks off.
void DvxApi::begin_shutdown() {
    stopping_ = true;
    if (auto transport = comms()) transport->stop_scanning(true);
    flag_cv_.notify_all();
}

// Frees each worker from whatever it may be waiting on, then joins them. It must not run on one of
// the three workers, since a thread cannot join itself. A second call, such as the one from the
// destructor, finds nothing left to join.
void DvxApi::shutdown_api() {
    begin_shutdown();
    if (run_.exchange(false)) log::info("DVXAPI: Stopping msg rx worker");
    {
        // run_ is cleared without this mutex. Taking it before the notify ensures that a worker
        // which has just tested run_ is really asleep and gets the wake-up.
        std::lock_guard lock(flag_mutex_);
        detect_requested_ = true;
        autorecover_ = true;
    }
    flag_cv_.notify_all();
    if (auto transport = comms()) {
        transport->stop_scanning(true);
        transport->interrupt_read();
    }
    sequence_queue_.offer(nullptr);  // wakes the sequence worker
    for (std::thread* t : {&detect_thread_, &rx_thread_, &sequence_thread_})
        if (t->joinable()) t->join();
    ping_timer_.reset();
    // The transport is closed after the joins, when no worker can still be using it.
    shutdown_comms();
}

void DvxApi::shutdown_comms() {
    auto transport = comms();
    if (!transport) return;
    log::info("DVXAPI: shutting down comms");
    try {
        transport->close();
        transport->set_device(std::nullopt);
    } catch (const std::exception& e) {
        log::error("DVXAPI: Shutdown rx worker exception: {}", e.what());
    }
}

void DvxApi::enable_autorecover() {
    log::info("DVXAPI: Enabling auto recover");
    {
        std::lock_guard lock(flag_mutex_);
        autorecover_ = true;
    }
    flag_cv_.notify_all();
}

// Detection requests are still recorded while this is off; auto_detect_worker holds them back
// until it is enabled again.
void DvxApi::disable_autorecover() {
    log::info("DVXAPI: Disabling auto recover");
    std::lock_guard lock(flag_mutex_);
    autorecover_ = false;
}

void DvxApi::recover_connection() {
    // Cleared before the listeners are told, so connected() no longer reports the lost link when
    // they ask.
    set_connected_version(std::nullopt);
    // One recovery at a time: a listener whose send fails while the link is
    // being recovered (a recorder stopping, a pump lowering its rate) lands
    // here again; that is the same lost link, not a new one.
    if (recovering_.exchange(true)) {
        log::debug("DVXAPI: connection recovery already under way");
        return;
    }
    // Clears the flag on every way out, also when a listener throws; otherwise later recoveries
    // would be turned away for good.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{recovering_};
    disconnect_listeners_.emit();
    bool autorecover;
    {
        // The flag is copied so that the mutex is free again before run_auto_detect, which locks
        // it in request_detection.
        std::lock_guard lock(flag_mutex_);
        autorecover = autorecover_;
    }
    if (autorecover && run_) {
        log::info("DVXAPI: attempting to recover connection");
        run_auto_detect();
    }
}

// Sleeps for up to ms milliseconds but ends early on shutdown. The result is false once the
// workers have to stop; other notifications on the same condition do not cut the sleep short.
bool DvxApi::pause(int ms) {
    std::unique_lock lock(flag_mutex_);
    flag_cv_.wait_for(lock, milliseconds(ms), [this] { return !run_; });
    return run_;
}

// ---------------------------------------------------------------- state

bool DvxApi::connected() const { return connected_version().has_value(); }

std::optional<VersionConfig> DvxApi::connected_version() const {
    std::lock_guard lock(version_mutex_);
    return connected_version_;
}

void DvxApi::set_connected_version(std::optional<VersionConfig> version) {
    std::lock_guard lock(version_mutex_);
    connected_version_ = std::move(version);
}

// Returns a shared pointer, so a caller can finish with its transport even if init_api replaces it
// meanwhile.
std::shared_ptr<Transport> DvxApi::comms() const {
    std::lock_guard lock(comms_mutex_);
    return comms_;
}

bool DvxApi::is_firmware_update_supported() const {
    auto transport = comms();
    return transport && !transport->is_wireless();
}

bool DvxApi::is_wireless_connection() const {
    auto transport = comms();
    return transport && transport->is_wireless();
}

// ---------------------------------------------------------------- sending

void DvxApi::sendCommand(const Message& object) {
    bool failed = false;
    {
        // A detection pass holds the lock for seconds; a sender waiting for it
        // gives up once the engine stops, so shutting down never waits on it.
        std::unique_lock lock(send_lock_, std::defer_lock);
        // (Polled with try_lock: the timed waits of a timed mutex escape the
        // thread sanitizer, which then reports every unlock as foreign.)
        while (!lock.try_lock()) {
            if (!run_ || stopping_) {
                log::debug("DVXAPI: sendCommand dropped while stopping");
                return;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        try {
            auto transport = comms();
            // A missing transport is handled like a closed port and so leads to recovery below.
            if (!transport) throw PortNotOpenException();
            const std::string line = object.dump() + COMMAND_DELIMETER;
            if (log::logger().should_log(spdlog::level::debug))
                log::debug("DVXAPI: Tx: {}", masked_dump(object));
            transport->write_message(line);
        } catch (const std::exception& e) {
            log::debug("DVXAPI: sendCommand exception {}", e.what());
            failed = true;
        }
    }
    // Recovery runs the disconnect listeners, which may join threads that are
    // waiting to send: never under the send lock.
    if (failed) recover_connection();
    if (on_tx) post([cb = on_tx] { cb(true); });
}

void DvxApi::sendGet(const std::string& name, std::optional<int> index) {
    Message msg = Message::object();
    // The index travels as text: index 3 gives {"name": "3"}, and no index gives {"name": null}.
    msg[name] = index ? Message(std::to_string(*index)) : Message(nullptr);
    sendCommand(msg);
}

void DvxApi::sendSet(const std::string& name, const Message& payload, std::optional<int> index) {
    Message msg = Message::object();
    // With index 3 the payload is wrapped as {"name": {"3": payload}}; without one it is the
    // direct value of the name.
    if (index) {
        Message inner = Message::object();
        inner[std::to_string(*index)] = payload;
        msg[name] = std::move(inner);
    } else {
        msg[name] = payload;
    }
    sendCommand(msg);
}

void DvxApi::poke(Transport& transport) {
    log::warning("DVXAPI: POKE");
    // A failed write is just logged, as the wait in run_sequence goes on and decides whether the
    // step times out.
    try {
        transport.write_message(" ");
    } catch (const std::exception& e) {
        log::debug("DVXAPI: poke failed: {}", e.what());
    }
}

void DvxApi::executeSingle(DvxCmd step, WinCallback win, FailCallback fail) {
    _queue_multiple({std::move(step)}, std::nullopt, std::move(win), std::move(fail));
}

// Returns as soon as the sequence is queued. One worker takes the sequences in turn, so their
// commands do not mix, and the outcome arrives later through win or fail.
void DvxApi::_queue_multiple(std::vector<DvxCmd> steps, std::optional<std::string> root_name,
                             WinCallback win, FailCallback fail) {
    auto sequence = std::make_shared<CommandSequence>();
    sequence->command_list = std::move(steps);
    sequence->rootName = std::move(root_name);
    sequence->winCallback = std::move(win);
    sequence->failCallback = std::move(fail);
    sequence_queue_.offer(std::move(sequence));
}

// ---------------------------------------------------------------- receive worker

void DvxApi::msg_rx_worker() {
    while (run_) {
        auto transport = comms();
        try {
            if (!transport) throw PortNotOpenException();
            const std::optional<std::string> line = transport->read_message();
            // No data is not an error; the pause keeps the loop from spinning on a transport that
            // returns at once.
            if (!line || line->empty()) {
                pause(timing_.no_data_delay_ms);
                continue;
            }
            std::string why;
            const std::optional<Message> msg = parse_message(*line, why);
            if (!msg) {
                // Never the line itself: a reply cut short can hold a password.
                // And no pause: the next line may be the awaited reply.
                log::warning("DVXAPI: Message rx worker exception: {} | {}",
                             describe_unparsed(*line), why);
                count_rx_error();
                continue;
            }
            const bool is_sample = msg->contains("s");
            if (log::logger().should_log(is_sample ? spdlog::level::trace : spdlog::level::debug)) {
                if (is_sample)
                    log::trace("DVXAPI: Rx: {}", masked_dump(*msg));
                else
                    log::debug("DVXAPI: Rx: {}", masked_dump(*msg));
            }
            if (on_rx) post([cb = on_rx] { cb(true); });
            // Any message that parses resets the count, so count_rx_error reacts to failures in a
            // row, not to scattered ones.
            rx_error_count_ = 0;
            dispatcher_.dispatch_msg(*msg, this);
        } catch (const PortNotOpenException&) {
            log::debug("DVXAPI: Port not open...");
            // The connection of a connected logger ended under us (the peer
            // closed it, the cable was pulled): that is a lost link now, not
            // when the next command happens to fail.
            if (connected() && !detect_busy_ && transport) {
                log::info("DVXAPI: connection closed");
                recover_connection();
            }
            // Wait, but look again as soon as detection opens the port.
            for (int waited = 0; waited < timing_.port_not_open_delay_ms && run_; waited += 20) {
                if (auto t = comms(); t && t->isOpen()) break;
                pause(std::min(20, timing_.port_not_open_delay_ms - waited));
            }
        } catch (const std::exception& e) {
            log::warning("DVXAPI: Message rx worker exception: {}", e.what());
            // When count_rx_error returns true it has already recovered and paused, so no second
            // pause is added.
            if (!count_rx_error()) pause(timing_.rx_error_pause_ms);
        }
    }
    log::info("DVXAPI: msg_rx_worker exiting");
}

std::optional<Message> DvxApi::parse_message(const std::string& line, std::string& why) {
    try {
        Message msg = parse_line(line);
        // Arrays and bare values are refused, because dispatch works on member names.
        if (msg.is_object()) return msg;
        why = "message is not a JSON object";
    } catch (const JsonReadError& e) {
        // e.what() may quote the text it stopped at, which may be a secret.
        why = "not JSON (error at byte " + std::to_string(e.offset()) + ")";
    } catch (const Message::exception&) {
        why = "not JSON";
    }
    return std::nullopt;
}

// Returns true if it started a recovery. That happens at the sixth failure in a row, and not while
// a detection request is pending.
bool DvxApi::count_rx_error() {
    ++rx_error_count_;
    bool detecting;
    {
        std::lock_guard lock(flag_mutex_);
        detecting = detect_requested_;
    }
    if (rx_error_count_ <= 5 || detecting) return false;
    log::error("DVXAPI: Too many Rx exceptions; re-opening connection");
    recover_connection();
    set_connected_version(std::nullopt);
    rx_error_count_ = 0;
    pause(timing_.rx_recover_pause_ms);
    return true;
}

// ---------------------------------------------------------------- sequence worker

void DvxApi::cmd_sequence_worker() {
    while (run_) {
        auto sequence = sequence_queue_.take(milliseconds(timing_.sequence_wait_ms));
        // Nothing was taken within the wait, or shutdown_api queued its null entry; either way the
        // loop tests run_ again.
        if (!sequence || !*sequence) continue;
        try {
            run_sequence(**sequence);
        } catch (const std::exception& e) {
            log::error("DVXAPI: Execute command exception {}", e.what());
        }
    }
}

void DvxApi::run_sequence(CommandSequence& sequence) {
    log::debug("DVXAPI: Execute Sequence begin");
    auto transport = comms();
    // This requests a detection pass and does not wait for it. The longer timeout and higher retry
    // count it sets apply to the steps below.
    if (!transport || !transport->isOpen()) run_auto_detect();

    const std::size_t total = sequence.command_list.size();
    auto report_progress = [this, total](std::size_t done) {
        if (!on_progress || total == 0) return;
        // Whole percent, rounded down: 1 of 3 steps gives 33. The test above keeps an empty
        // sequence from dividing by zero.
        const int percent = static_cast<int>(done * 100 / total);
        post([cb = on_progress, percent] { cb(percent); });
    };

    Message result = Message::object();
    report_progress(0);
    std::size_t done = 0;
    try {
        for (const DvxCmd& step : sequence.command_list) {
            // Registered before the command goes out, so that even an immediate reply is caught.
            Subscription sub = dispatcher_.add_listener(
                step.name, [this](const Message& msg, MessageSource*) { reply_queue_.offer(msg); });
            std::optional<Message> reply;
            try {
                // Two levels of retry: the command is sent up to this many times, and after each
                // send up to DEFAULT_READ_RETRIES timeouts are allowed, with a poke after each.
                const int sends = 1 + level_2_retries_;
                for (int attempt = 0; attempt < sends && !reply && run_; ++attempt) {
                    step.cmd(step);
                    int waits = 0;
                    while (waits < DEFAULT_READ_RETRIES && !reply && run_) {
                        auto got = reply_queue_.take(milliseconds(msg_rx_timeout_ms_));
                        if (!got) {
                            log::warning("DVXAPI: Read message timeout waiting for {}", step.name);
                            if (auto t = comms()) poke(*t);
                            ++waits;
                            continue;
                        }
                        // The queue is not emptied between steps, so a late reply to an earlier
                        // step can turn up here. It is dropped without counting as a timeout.
                        if (got->empty() || got->begin().key() != step.name) {
                            log::warning("DVXAPI: rx message did not match expected name {}; {}",
                                         step.name, masked_dump(*got));
                            continue;
                        }
                        reply = std::move(got);
                    }
                    if (!reply) log::info("DVXAPI: Level 2 retry for ({}) {}", attempt, step.name);
                }
            } catch (...) {
                sub.reset();
                throw;
            }
            sub.reset();
            if (!reply) throw std::runtime_error("Timeout waiting for " + step.name);
            // Replies are collected by step name, so when two steps share a name the later reply
            // replaces the earlier one.
            result[step.name] = (*reply)[step.name];
            report_progress(++done);
        }
        Message delivered = result;
        // With a root name the replies are nested one level deeper, as {"root": {"step": ...}}.
        if (sequence.rootName) delivered = Message{{*sequence.rootName, result}};
        if (sequence.winCallback) post([cb = sequence.winCallback, delivered] { cb(delivered); });
    } catch (const std::exception& e) {
        const std::string detail = e.what();
        log::error("DVXAPI: Command sequence exception: {} {}", "Exception", detail);
        // The first step that fails ends the sequence: later steps are not sent and the replies
        // gathered so far are not delivered.
        if (sequence.failCallback) post([cb = sequence.failCallback, detail] { cb(detail); });
        set_connected_version(std::nullopt);
        recover_connection();
    }
    log::debug("DVXAPI: Execute Sequence complete");
}

// ---------------------------------------------------------------- auto-detect worker

void DvxApi::auto_detect_worker() {
    while (run_) {
        {
            std::unique_lock lock(flag_mutex_);
            flag_cv_.wait(lock, [this] { return detect_requested_ || !run_; });
            // The request is taken before the second wait, so one made while auto recovery is off
            // is kept and runs when it is enabled.
            detect_requested_ = false;
            flag_cv_.wait(lock, [this] { return autorecover_ || !run_; });
        }
        if (!run_) break;
        run_detection_pass();
    }
}

std::vector<std::string> DvxApi::detection_candidates(Transport& transport) {
    // A device already set on the transport is the sole candidate.
    if (auto device = transport.device()) return {*device};
    std::vector<std::string> available = transport.get_available_devices();
    std::string last_known;
    if (prefs_) {
        try {
            last_known = prefs_->get_pref(prefs::kLastKnownDevice.section,
                                          prefs::kLastKnownDevice.option, "");
        } catch (const std::exception&) {
        }
    }
    if (last_known.empty()) return available;
    log::info("DVXAPI: trying last known device before each other device: {}", last_known);
    // Taken out of the list first, then put between the others. With A, B, C available and B last
    // known, the order is B, A, B, C, B.
    std::erase(available, last_known);
    std::vector<std::string> candidates{last_known};
    for (const auto& device : available) {
        candidates.push_back(device);
        candidates.push_back(last_known);
    }
    return candidates;
}

void DvxApi::run_detection_pass() {
    auto transport = comms();
    if (!transport || stopping_) return;
    log::debug("DVXAPI: Starting auto-detect");
    detect_busy_ = true;
    // Held for the whole pass, so commands from other threads wait in sendCommand. sendGet below
    // takes the same lock again on this thread, so it must be one that its owner can lock
    // repeatedly.
    std::unique_lock send_lock(send_lock_);
    // Declared before the subscription, whose listener refers to it, so on any exit the
    // subscription ends first.
    BlockingQueue<Message> versions;
    Subscription sub = dispatcher_.add_listener(
        "ver", [&versions](const Message& msg, MessageSource*) { versions.offer(msg); });
    std::string found_on;
    try {
        if (transport->isOpen()) transport->close();
        const auto candidates = detection_candidates(*transport);
        log::debug("DVXAPI: Searching for device");
        std::optional<VersionConfig> found;
        for (const auto& candidate : candidates) {
            if (!run_ || stopping_) break;
            log::debug("DVXAPI: Trying {}", candidate);
            if (detect_activity_callback) detect_activity_callback(candidate);
            try {
                transport->set_device(candidate);
                transport->open();
                // Drops a version reply left from the previous candidate, which would otherwise be
                // credited to this one.
                versions.clear();
                sendGet("getVer");
                // Wait for a version reply in slices, so a shutdown is not held up.
                std::optional<Message> reply;
                // Waits in steps of at most 100 ms; 250 ms becomes 100, 100 and 50. Shutdown is
                // tested between steps.
                for (int waited = 0;
                     waited < timing_.version_wait_ms && run_ && !stopping_ && !reply;
                     waited += 100)
                    reply = versions.take(
                        milliseconds(std::min(100, timing_.version_wait_ms - waited)));
                if (reply) {
                    VersionConfig version;
                    version.fromJson((*reply)["ver"]);
                    if (version.is_valid()) {
                        found = version;
                        found_on = candidate;
                        // Leaves the loop with the port still open; the candidates that fail are
                        // closed again.
                        break;
                    }
                }
                log::debug("DVXAPI: Giving up on {}", candidate);
                transport->close();
            } catch (const std::exception& e) {
                log::warning("DVXAPI: Not found on {} {} ", candidate, e.what());
                transport->close();
            }
        }
        if (found) {
            log::info("DVXAPI: Found device version {} on port {}", found->to_string(), found_on);
            detect_win(*found);
            {
                // Requests that came in during the pass are met by the logger just found, so they
                // are dropped and no second pass follows.
                std::lock_guard lock(flag_mutex_);
                detect_requested_ = false;
            }
            if (prefs_) {
                try {
                    prefs_->set_pref(prefs::kLastKnownDevice.section,
                                     prefs::kLastKnownDevice.option, found_on);
                } catch (const std::exception& e) {
                    log::warning("DVXAPI: could not store last known device: {}", e.what());
                }
            }
        } else {
            log::info("DVXAPI: Did not find device");
            transport->close();
            transport->set_device(std::nullopt);
            if (detect_fail_callback) detect_fail_callback();
        }
    } catch (const std::exception& e) {
        log::error("DVXAPI: Error running auto detect: {}", e.what());
        if (detect_fail_callback) detect_fail_callback();
    }
    log::debug("DVXAPI: auto detect finished. port={}", found_on);
    detect_busy_ = false;
    sub.reset();
    // Released before the pause below, so that waiting senders are not held up by the cool-off as
    // well.
    send_lock.unlock();
    // While a device is set, detection_candidates offers nothing else; clearing it lets the next
    // pass search all ports.
    transport->set_device(std::nullopt);
    pause(timing_.autodetect_cooloff_ms);
}

void DvxApi::detect_win(const VersionConfig& version) {
    level_2_retries_ = DEFAULT_LEVEL2_RETRIES;
    msg_rx_timeout_ms_ = timing_.msg_rx_timeout_ms;
    if (detect_win_callback) detect_win_callback(version);
    // Stored before the connect listeners run, so they find connected() true; detect_win_callback
    // is called before this update.
    set_connected_version(version);
    connect_listeners_.emit();
}

}  // namespace dravik
