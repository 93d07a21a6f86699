/*
 * Takes telemetry connections over TCP, stores their samples and tells each sender how far its
 * data has been kept. accept_loop() gives every accepted connection a thread running serve(),
 * which cuts the bytes into lines for handle_line(); that passes them to authenticate() until the
 * key is accepted, then to handle_sample() or the reply store. A separate heartbeat thread reports
 * the last stored tick. mutex_ guards the connection list, switches, counters and session fields,
 * while a connection's write_mutex guards its socket; where both are held, mutex_ is taken first.
 * start() creates the store that the other calls rely on.
 */
#include "cloud/telemetry_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <bit>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "cloud/telemetry_wire.h"
#include "core/json_reader.h"
#include "core/logging.h"
#include "core/secret_mask.h"
#include "device/line_splitter.h"

namespace dravik::cloud {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::size_t kMaxLineBytes = 1024 * 1024;

// Wall-clock time, stored with samples and replies as their time of arrival.
std::int64_t now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// True only if the whole text is a number in range: stoll() alone would accept "12x". `out` may be
// changed even on false (12 in that case), so callers must not use it then.
bool parse_int64(const std::string& text, std::int64_t& out) {
    try {
        std::size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

// Whether `d` fits a list of n channels: values first, then one mask per
// started group of 32 whose set bits (below n only) count the values.
bool sample_fits(const json& d, std::size_t n) {
    // Rounded up: 32 channels need one mask, 33 need two. An empty list still carries one mask,
    // which must be 0.
    const std::size_t masks = n == 0 ? 1 : (n - 1) / 32 + 1;
    if (!d.is_array() || d.size() < masks) return false;
    // With 40 channels there are 2 masks, so an array of 7 entries holds 5 values.
    const std::size_t values = d.size() - masks;
    std::size_t bits = 0;
    for (std::size_t k = 0; k < masks; ++k) {
        const json& m = d[values + k];
        // The parser marks only non-negative integers as unsigned, so -1 and 1.5 fail here. The
        // range is checked before the cast below would cut off high bits.
        if (!m.is_number_unsigned() || m.get<std::uint64_t>() > 0xFFFFFFFFu) return false;
        const auto mask = static_cast<std::uint32_t>(m.get<std::uint64_t>());
        // For 40 channels the second mask covers 40 - 32 = 8, so it may be 255 at most. A full
        // group skips the shift, since shifting a 32-bit value by 32 is undefined.
        const std::size_t channels_here = std::min<std::size_t>(32, n - std::min(n, 32 * k));
        if (channels_here < 32 && (mask >> channels_here) != 0) return false;
        bits += static_cast<std::size_t>(std::popcount(mask));
    }
    // Masks 3 and 1 have 2 + 1 bits set and so need exactly three values.
    if (bits != values) return false;
    // A null takes a value's place like a number does, and its channel's bit is set as well.
    for (std::size_t i = 0; i < values; ++i)
        if (!d[i].is_number() && !d[i].is_null()) return false;
    return true;
}

}  // namespace

// One client's socket, thread and session. Held by shared_ptr, because the heartbeat and alert
// code go on using it after releasing mutex_, when reap() may already have dropped it from the
// list.
struct TelemetryServer::Conn {
    int fd = -1;
    std::thread thread;
    // The last thing serve() sets. reap() joins only threads that have set it, so it does not wait
    // for one that still needs mutex_.
    std::atomic<bool> done{false};
    // Keeps lines from different threads whole, and keeps the descriptor from being closed during
    // a send.
    std::mutex write_mutex;
    // Under the server's mutex_:
    bool authorised = false;
    // Means something only once the connection is authorised.
    std::int64_t device = 0;
    // Valid once stream_decided is set, which the first well-formed sample does.
    std::int64_t stream = 0;
    bool stream_decided = false;
    // The tick settled at log-in, 0 if none; heartbeats repeat it until the store has something
    // newer to report.
    std::int64_t auth_lt = 0;
    // -1 until a first heartbeat has gone out.
    std::int64_t last_hb_lt = -1;
    // Empty until a channel list arrives; samples before that count as bad.
    std::optional<std::size_t> channel_count;
};

TelemetryServer::TelemetryServer(TelemetryServerOptions options, KeyLookup lookup)
    : options_(std::move(options)), lookup_(std::move(lookup)) {}

TelemetryServer::~TelemetryServer() { stop(); }

// The store and the transcript come before the socket, so if either fails listen_fd_ is still -1
// and stop() has nothing to do.
bool TelemetryServer::start(std::string& error) {
    try {
        store_ = std::make_unique<TelemetryStore>(options_.db_path);
    } catch (const std::exception& e) {
        error = std::string("cannot open the telemetry store: ") + e.what();
        return false;
    }
    if (!options_.transcript.empty()) {
        // Appends, so the lines of earlier runs stay.
        transcript_.open(options_.transcript, std::ios::app);
        if (!transcript_) {
            error = "cannot write the transcript " + options_.transcript;
            return false;
        }
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(options_.port));
    // Only numeric IPv4 addresses pass: "localhost" is not resolved.
    if (::inet_pton(AF_INET, options_.listen.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + options_.listen;
        return false;
    }
    // Room for a burst of connections; the connection cap decides which stay.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        // The message is built before close(), which could overwrite errno.
        error = "cannot serve telemetry on " + options_.listen + ":" +
                std::to_string(options_.port) + ": " + std::strerror(errno);
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since both threads use what was set up above.
    accept_thread_ = std::thread([this] { accept_loop(); });
    heartbeat_thread_ = std::thread([this] { heartbeat_loop(); });
    return true;
}

// Ends all threads in order: first the two that work on the connection list, then the connections'
// own. A second call, or one without a listening socket, returns at once.
void TelemetryServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || listen_fd_ < 0) return;
        // Set under mutex_, so the heartbeat thread cannot miss the notification between testing
        // the flag and going to sleep.
        stopping_ = true;
        for (auto& c : conns_) close_conn(*c);
    }
    stopping_cv_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    if (heartbeat_thread_.joinable()) heartbeat_thread_.join();
    // Nothing can be added any more. The list is moved out so that the joins run without mutex_,
    // which serve() needs once more before it ends.
    std::list<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.swap(conns_);
    }
    for (auto& c : conns)
        if (c->thread.joinable()) c->thread.join();
    ::close(listen_fd_);
}

void TelemetryServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal, or a client gone before it was accepted, says nothing about the listening
            // socket. The error that follows stop() shutting the socket down is neither of these
            // and ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Held from the test of stopping_ until the connection is listed with its thread: stop()
        // either finds it in conns_ and closes it, or the test here does.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Finished connections must go first, or they would take up places under the cap.
        reap();
        // A negative cap counts as 0 and refuses everyone; cast directly, -1 would become a huge
        // number.
        if (conns_.size() >= static_cast<std::size_t>(std::max(0, options_.max_connections))) {
            log::warning("TelemetryServer: {} connections at once already, closing a new one",
                         conns_.size());
            ::close(fd);
            continue;
        }
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        conns_.push_back(conn);
        ++counters_.connections;
        counters_.max_concurrent = std::max<std::int64_t>(counters_.max_concurrent,
                                                          static_cast<std::int64_t>(conns_.size()));
        // The thread owns a reference of its own, so the connection lives as long as serve() runs.
        // Assigned under mutex_, so reap() and stop() see the finished thread object.
        conn->thread = std::thread([this, conn] { serve(conn); });
    }
}

// Joining with mutex_ held cannot deadlock: a thread that has set `done` takes the lock no more.
void TelemetryServer::reap() {
    for (auto it = conns_.begin(); it != conns_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = conns_.erase(it);
        } else {
            ++it;
        }
    }
}

// Locks because another connection with the same key may withdraw the flag at any time. Callers
// must not hold mutex_, which is not recursive.
bool TelemetryServer::authorised(const Conn& conn) {
    std::lock_guard lock(mutex_);
    return conn.authorised;
}

// The body of a connection's thread. It reads until the peer closes, an error occurs, the log-in
// deadline passes or a line is too long; then it closes the socket, which no other method does for
// a served connection.
void TelemetryServer::serve(const std::shared_ptr<Conn>& conn) {
    LineSplitter lines(kMaxLineBytes, "\n");
    char chunk[16384];
    // Fixed once, not renewed by incoming data: with 10000 ms allowed, bytes arriving after 9000
    // leave 1000 to finish.
    const auto auth_deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.auth_timeout_ms);
    for (;;) {
        // Until it is authorised a connection has a deadline: an idle one
        // must not hold a thread and a place for good.
        if (!authorised(*conn)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                auth_deadline - std::chrono::steady_clock::now());
            pollfd p{conn->fd, POLLIN, 0};
            // The time left is tested first, as a negative timeout would make poll() wait without
            // end.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                log::warning(
                    "TelemetryServer: no authentication within {} ms, closing the connection",
                    options_.auth_timeout_ms);
                break;
            }
        }
        // Without a time limit once authorised. close_conn() ends the wait from another thread, as
        // recv() returns 0 after the shutdown.
        const ssize_t n = ::recv(conn->fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        lines.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
        bool over_long = false;
        while (auto line = lines.next_line()) handle_line(*conn, *line);
        if (lines.take_dropped() > 0) over_long = true;
        if (over_long) {
            log::warning("TelemetryServer: a line over {} bytes, closing the connection",
                         kMaxLineBytes);
            break;
        }
    }
    {
        // Under the lock a sender finds either the open socket or -1. Otherwise it might write to
        // a descriptor number already reused for a new client.
        std::lock_guard lock(conn->write_mutex);
        ::shutdown(conn->fd, SHUT_RDWR);
        ::close(conn->fd);
        conn->fd = -1;
    }
    {
        // Heartbeats, alerts and the replacement of older connections now pass over this one while
        // it waits for reap().
        std::lock_guard lock(mutex_);
        conn->authorised = false;
    }
    conn->done = true;
}

// Gets each line before it is parsed, so malformed and unauthorised ones are written too. The
// flush lets the file be followed while the server runs.
void TelemetryServer::record(const std::string& line) {
    if (!transcript_.is_open()) return;
    std::lock_guard lock(transcript_mutex_);
    transcript_ << mask_secrets_in_text(line) << '\n';
    transcript_.flush();
}

// Call without mutex_: a peer that does not read can block the send, and the whole server would
// wait with it.
void TelemetryServer::send(Conn& conn, const ojson& message) {
    const std::string line = telemetry_line(message);
    std::lock_guard lock(conn.write_mutex);
    if (conn.fd < 0) return;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE. The result is not
    // needed, since serve() notices the broken connection when it reads.
    [[maybe_unused]] const auto n = ::send(conn.fd, line.data(), line.size(), MSG_NOSIGNAL);
}

// Shuts down without closing: the descriptor stays reserved until the connection's own thread
// wakes from recv() and closes it.
void TelemetryServer::close_conn(Conn& conn) {
    std::lock_guard lock(conn.write_mutex);
    if (conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);
}

// Sends one line on by its contents. A line that does not parse is logged and skipped, and the
// connection stays open.
void TelemetryServer::handle_line(Conn& conn, const std::string& line) {
    record(line);
    // Read with a depth limit: the replies are written out again, recursively.
    json message;
    try {
        message = read_json(line);
    } catch (const JsonReadError& e) {
        log::warning("TelemetryServer: a line that is not JSON ({})", e.what());
        return;
    }
    if (!message.is_object()) {
        log::warning("TelemetryServer: a line that is not a JSON object");
        return;
    }
    // Before log-in only {"cmd": {"auth": ...}} has an effect; other messages are dropped without
    // an answer or a count.
    if (!authorised(conn)) {
        const auto cmd = message.find("cmd");
        if (cmd != message.end() && cmd->is_object() && cmd->contains("auth"))
            authenticate(conn, (*cmd)["auth"]);
        return;
    }
    if (const auto s = message.find("s"); s != message.end() && s->is_object()) {
        // A channel list takes precedence over sample data in the same message. A later list
        // replaces the count; one that is not an array leaves it as it was.
        if (const auto meta = s->find("meta"); meta != s->end()) {
            std::lock_guard lock(mutex_);
            if (meta->is_array()) conn.channel_count = meta->size();
            return;
        }
        handle_sample(conn, *s);
        return;
    }
    for (const char* kind : {"alertmsgAck", "alertmsgReply"}) {
        if (message.contains(kind)) {
            std::int64_t device;
            {
                std::lock_guard lock(mutex_);
                // Copied under the lock, so that the store is called without it.
                device = conn.device;
            }
            store_->add_reply(device, kind, message[kind].dump(), now_ms());
            return;
        }
    }
}

void TelemetryServer::authenticate(Conn& conn, const json& auth) {
    // A missing or non-string id becomes an empty key, which is refused below without a lookup.
    const std::string key =
        auth.is_object() && auth.contains("deviceId") && auth["deviceId"].is_string()
            ? auth["deviceId"].get<std::string>()
            : std::string();
    bool refuse, mute;
    {
        std::lock_guard lock(mutex_);
        refuse = refuse_auth_;
        mute = mute_auth_;
    }
    // No answer and no count: the client is left waiting until the deadline in serve() closes the
    // connection.
    if (mute) return;
    const std::optional<std::int64_t> device = refuse || key.empty() ? std::nullopt : lookup_(key);
    if (!device) {
        {
            std::lock_guard lock(mutex_);
            ++counters_.refused;
        }
        // Sent before the shutdown, which still lets data already queued go out.
        send(conn, ojson{{"status", "error"}});
        close_conn(conn);
        return;
    }
    const std::int64_t stream = store_->current_stream(*device);
    std::optional<std::int64_t> lt = store_->last_tick(*device, stream);
    {
        std::lock_guard lock(mutex_);
        // A newer connection for a key replaces the older.
        for (auto& other : conns_)
            if (other.get() != &conn && other->authorised && other->device == *device) {
                // Cleared at once, so lines the older connection handles from here on are no
                // longer taken as samples.
                other->authorised = false;
                close_conn(*other);
            }
        // Used up by one log-in: after "tele lt 50" the next accepted client is told 50, the one
        // after it the stored tick again.
        if (lt_override_) {
            lt = *lt_override_;
            lt_override_.reset();
        }
        conn.authorised = true;
        conn.device = *device;
        // With nothing stored, heartbeats start from 0, while the answer below leaves "lt" out.
        conn.auth_lt = lt.value_or(0);
        stats_device_ = *device;
        ++counters_.authorised;
    }
    ojson answer{{"status", "ok"}};
    if (lt) answer["lt"] = *lt;
    send(conn, answer);
}

// Checks a sample, assigns the connection to a stream on its first good one, and stores it. The
// sender gets no direct answer; it learns of progress from the heartbeats.
void TelemetryServer::handle_sample(Conn& conn, const json& s) {
    const auto d = s.find("d");
    const auto t = s.find("t");
    std::optional<std::size_t> channels;
    std::int64_t device;
    {
        std::lock_guard lock(mutex_);
        channels = conn.channel_count;
        device = conn.device;
    }
    // The channel count is tested before it is dereferenced in the last condition.
    if (d == s.end() || t == s.end() || !t->is_number_integer() || !channels ||
        !sample_fits(*d, *channels)) {
        std::lock_guard lock(mutex_);
        ++counters_.bad_samples;
        return;
    }
    const std::int64_t tick = t->get<std::int64_t>();
    bool decided;
    std::int64_t stream;
    {
        std::lock_guard lock(mutex_);
        decided = conn.stream_decided;
        stream = conn.stream;
    }
    if (!decided) {
        // A connection whose first tick is not above the stored ones comes
        // from a restarted application: a new stream.
        const std::int64_t current = store_->current_stream(device);
        const std::optional<std::int64_t> last = store_->last_tick(device, current);
        const bool replaces = last && tick <= *last;
        // With 500 as the last stored tick, a first tick of 501 continues the stream, while 500 or
        // 1 opens the next one. With nothing stored the number is at least 1.
        stream =
            !last ? std::max<std::int64_t>(current, 1) : (tick <= *last ? current + 1 : current);
        std::lock_guard lock(mutex_);
        conn.stream = stream;
        conn.stream_decided = true;
        // These three describe the current stream and start afresh with it; the connection
        // counters carry on.
        if (replaces) counters_.received = counters_.duplicates = counters_.bad_samples = 0;
    }
    const bool stored = store_->add_sample(device, stream, tick, d->dump(), now_ms());
    std::lock_guard lock(mutex_);
    // Counts repeats too: ten samples of which two were already stored give received 10,
    // duplicates 2.
    ++counters_.received;
    if (!stored) ++counters_.duplicates;
}

// Works in rounds: collect who is due under mutex_, then ask the store and send without it. The
// wait releases the lock, and stop() cuts it short.
void TelemetryServer::heartbeat_loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_cv_.wait_for(lock, std::chrono::milliseconds(options_.hb_interval_ms),
                                  [this] { return stopping_; })) {
        if (no_hb_) continue;
        // Who is due, taken under the lock; the store is asked without it.
        struct Due {
            std::shared_ptr<Conn> conn;
            std::int64_t lt;
            bool ask_store;
            std::int64_t device, stream;
        };
        std::vector<Due> due;
        for (auto& c : conns_) {
            if (!c->authorised) continue;
            if (withhold_acks_ && c->last_hb_lt >= 0) {
                // While acknowledgements are withheld, the last tick sent is repeated, so the
                // client sees a live connection that makes no progress.
                due.push_back({c, c->last_hb_lt, false, 0, 0});
            } else {
                due.push_back(
                    {c, c->auth_lt, c->stream_decided && !withhold_acks_, c->device, c->stream});
            }
        }
        // From here a slow store or peer does not hold up the other threads.
        lock.unlock();
        for (auto& d : due) {
            if (d.ask_store) {
                // Only what the store holds is acknowledged; without any stored tick the log-in
                // value stands.
                if (const auto committed = store_->last_tick(d.device, d.stream)) d.lt = *committed;
            }
            send(*d.conn, ojson{{"hb", ojson{{"lt", d.lt}}}});
        }
        // Needed for last_hb_lt, and because wait_for() expects the lock to be held.
        lock.lock();
        for (auto& d : due) d.conn->last_hb_lt = d.lt;
    }
}

// True means that an authorised connection was found, not that the alert arrived.
bool TelemetryServer::deliver_alert(std::int64_t device, const ojson& alert) {
    std::vector<std::shared_ptr<Conn>> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : conns_)
            if (c->authorised && c->device == device) targets.push_back(c);
    }
    for (auto& c : targets) send(*c, ojson{{"alertmessage", alert}});
    return !targets.empty();
}

// Joins the counters in memory with a summary from the store, which is read after mutex_ is
// released.
ojson TelemetryServer::stats() {
    Counters counters;
    std::optional<std::int64_t> device;
    {
        std::lock_guard lock(mutex_);
        counters = counters_;
        device = stats_device_;
    }
    // Before the first log-in of this run, the store names the device. Without one the summary
    // stays empty.
    if (!device) device = store_->latest_device();
    TelemetryStore::StreamSummary summary;
    if (device) summary = store_->summary(*device, store_->current_stream(*device));
    ojson missing = ojson::array();
    for (const auto& [from, to] : summary.missing) missing.push_back({from, to});
    ojson out = ojson::object();
    out["connections"] = counters.connections;
    out["authorised"] = counters.authorised;
    out["refused"] = counters.refused;
    out["max_concurrent"] = counters.max_concurrent;
    out["received"] = counters.received;
    out["stored"] = summary.stored;
    out["duplicates"] = counters.duplicates;
    out["bad_samples"] = counters.bad_samples;
    out["first_tick"] = summary.first_tick ? ojson(*summary.first_tick) : ojson(nullptr);
    out["last_tick"] = summary.last_tick ? ojson(*summary.last_tick) : ojson(nullptr);
    out["missing"] = std::move(missing);
    return out;
}

// The first word selects the command; the rest, without leading spaces, is a single argument, so
// texts keep their inner spaces.
std::string TelemetryServer::control(const std::string& command) {
    std::istringstream in(command);
    std::string name;
    in >> name;
    std::string rest;
    std::getline(in, rest);
    if (const auto first = rest.find_first_not_of(' '); first != std::string::npos)
        rest = rest.substr(first);
    else
        rest.clear();
    // Takes exactly "on" or "off"; the switch acts the next time it is looked at, on open
    // connections too.
    auto toggle = [&](bool& flag) {
        if (rest != "on" && rest != "off") return "ERROR usage: tele " + name + " on|off";
        std::lock_guard lock(mutex_);
        flag = rest == "on";
        return "OK tele " + name + " " + rest;
    };
    if (name == "refuse-auth") return toggle(refuse_auth_);
    if (name == "mute-auth") return toggle(mute_auth_);
    if (name == "withhold-acks") return toggle(withhold_acks_);
    if (name == "no-hb") return toggle(no_hb_);
    if (name == "drop") {
        int dropped = 0;
        std::lock_guard lock(mutex_);
        for (auto& c : conns_) {
            if (c->done) continue;
            close_conn(*c);
            // Counts the connections told to close; their threads finish on their own afterwards.
            ++dropped;
        }
        return "OK tele drop " + std::to_string(dropped);
    }
    if (name == "lt") {
        std::int64_t n = 0;
        if (!parse_int64(rest, n) || n < 0) return "ERROR usage: tele lt N";
        std::lock_guard lock(mutex_);
        lt_override_ = n;
        return "OK tele lt " + rest;
    }
    if (name == "send") {
        // With exceptions off, bad JSON gives a discarded value. That is not an object either, so
        // one test covers it and input like [1].
        const ojson message = ojson::parse(rest, nullptr, false);
        if (!message.is_object()) return "ERROR usage: tele send JSON (one object)";
        std::vector<std::shared_ptr<Conn>> targets;
        {
            std::lock_guard lock(mutex_);
            for (auto& c : conns_)
                if (c->authorised) targets.push_back(c);
        }
        for (auto& c : targets) send(*c, message);
        return "OK tele send " + std::to_string(targets.size());
    }
    if (name == "pit") {
        std::string text = rest;
        std::int64_t priority = 0;
        // "box now 2" gives the text "box now" and priority 2; "box now" has no number at its end
        // and stays whole. A lone "2" has no space before it and is the text.
        const auto space = rest.rfind(' ');
        if (space != std::string::npos && parse_int64(rest.substr(space + 1), priority))
            text = rest.substr(0, space);
        else
            priority = 0;
        if (text.empty()) return "ERROR usage: tele pit TEXT [PRIORITY]";
        std::vector<std::shared_ptr<Conn>> targets;
        std::int64_t id;
        {
            std::lock_guard lock(mutex_);
            // Taken under the lock, so no two alerts of one run share an id. Unlike
            // deliver_alert(), this goes to every authorised connection, whatever its device.
            id = next_pit_id_++;
            for (auto& c : conns_)
                if (c->authorised) targets.push_back(c);
        }
        ojson alert{{"message", text}, {"priority", priority}, {"id", id}};
        for (auto& c : targets) send(*c, ojson{{"alertmessage", alert}});
        return "OK tele pit " + std::to_string(id) + " " + std::to_string(targets.size());
    }
    if (name == "stats") return stats().dump();
    return "ERROR unknown command tele " + name;
}

}  // namespace dravik::cloud
