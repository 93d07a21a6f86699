/*
 * Serves the HTTP interface over one store and runs the telemetry server beside it. start()
 * prepares the data folder, opens and seeds the store, starts telemetry, registers the routes,
 * binds the port and then hands the server to its own thread; stop() ends both servers. A request
 * first passes the fault check; on signed-in routes it then goes through auth, a visibility or
 * ownership check, the store, and render(), which adds addresses to the stored body. The handlers
 * refer to the store and the options held by the service, so the server thread must end before
 * those are destroyed.
 */
#include "cloud/cloud_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QDateTime>
#include <QRandomGenerator>
#include <chrono>
#include <sstream>

#include "cloud/cloud_seed.h"
#include "cloud/vantor_request.h"
#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"
#include "core/paths.h"

namespace dravik::cloud {
namespace {

using json = nlohmann::json;
using Req = httplib::Request;
using Res = httplib::Response;

// Used three times: as httplib's own cap, as the cap with_form counts against, and with a quarter
// added as the connection's cap.
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
// Spells out kMaxBody, so the two have to change together.
constexpr const char* kTooLarge = "request larger than 4 MiB";
constexpr const char* kPitPartiesOnly =
    "only the car's owner and the event's exchange its pit messages";
// Applies when a request names no per_page.
constexpr int kDefaultPerPage = 10;

const char* kAppIds[] = {"6d1f0c2a9b8e47d3a5c4f1e2d3b4a5968778695a4b3c2d1e0f9e8d7c6b5a4938",
                         "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"};

// Builds the JSON answers of the handlers below. It only fills in the response, so a handler must
// still return after calling it.
void reply(Res& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void not_found(Res& res) { reply(res, 404, {{"error", "not found"}}); }

// Gives one field with a list of one reason, such as {"errors": {"start": ["is not a number"]}}.
void invalid(Res& res, const std::string& field, const std::string& why) {
    reply(res, 422, {{"errors", {{field, json::array({why})}}}});
}

std::int64_t now_seconds() { return QDateTime::currentSecsSinceEpoch(); }

// Empty text, "12x" and numbers beyond 64 bits all give nothing. A sign and leading blanks pass,
// because stoll accepts them, so callers that need a range must check it themselves.
std::optional<std::int64_t> to_int64(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used != text.size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The routes only let digits into these groups, so the one failure left is a number too large for
// 64 bits. It becomes -1, a value that digits alone cannot give.
std::int64_t match_id(const Req& req, std::size_t i) {
    return to_int64(req.matches[i].str()).value_or(-1);
}

// Reads form names such as "event[title]". A field that is absent gives nothing, while one sent
// blank gives an empty string; updates depend on the difference to leave unsent fields as they
// are.
std::optional<std::string> field(const Req& req, const std::string& prefix,
                                 const std::string& name) {
    const std::string key = prefix + "[" + name + "]";
    if (!req.has_param(key.c_str())) return std::nullopt;
    return req.get_param_value(key.c_str());
}

// A preset's preview comes as Base64 of the picture; stored as the picture.
// Nothing when the request carries none; an error answer when it is not Base64.
struct PreviewField {
    // False means the 422 is already written and the caller must return. True without a picture
    // means that none was sent.
    bool ok = true;
    std::optional<std::pair<std::string, std::string>> picture;  // name, bytes
};
PreviewField preview_field(const Req& req, Res& res) {
    PreviewField out;
    const auto data = field(req, "preset", "preview_image_data");
    if (!data) return out;
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged text would be
    // stored as a damaged picture.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*data),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // An empty field decodes to nothing without an error, so emptiness is tested too.
    if (!decoded || decoded.decoded.isEmpty()) {
        invalid(res, "preset[preview_image_data]", "is not a Base64 picture");
        out.ok = false;
        return out;
    }
    // The name matters later: the preview route derives the media type from its ending, and this
    // default makes it JPEG.
    out.picture.emplace(field(req, "preset", "preview_image_name").value_or("preview.jpg"),
                        decoded.decoded.toStdString());
    return out;
}

// Only these exact spellings count; "TRUE", "yes" and an empty value are false.
bool truthy(const std::string& v) { return v == "1" || v == "True" || v == "true"; }

bool valid_utf8(const std::string& text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8();
}

// An answer given without reading the request's body: the connection closes
// after it, or the unread body would be taken for the next request.
void refuse_unread_body(Res& res, int status, const std::string& error) {
    reply(res, status, {{"error", error}});
    res.set_header("Connection", "close");
    GuardedServer::close_after_answer();
}

// The data folder is the owner's only: the folder 0700, the databases 0600.
// SQLite gives its -wal and -shm files the mode of their database, so the
// databases are made here before SQLite opens them.
bool make_owner_only(const std::string& dir, const std::vector<std::string>& databases,
                     std::string& error) {
    // The folder is closed to others before the databases are made in it.
    if (::chmod(dir.c_str(), 0700) != 0) {
        error = "cannot make the data folder " + dir + " private to its owner";
        return false;
    }
    for (const std::string& db : databases) {
        // Without O_TRUNC an existing database keeps its content. The mode given to open only
        // applies to a file it creates, so fchmod sets it for one that was there before.
        const int fd = ::open(db.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
        if (fd >= 0) ::close(fd);
        for (const char* suffix : {"-wal", "-shm"}) {
            const std::string side = db + suffix;
            // A side file that does not exist is fine; one that exists and cannot be changed is a
            // failure.
            ok = ok && (::access(side.c_str(), F_OK) != 0 || ::chmod(side.c_str(), 0600) == 0);
        }
        if (!ok) {
            error = "cannot make " + db + " private to its owner";
            return false;
        }
    }
    return true;
}

ConnectionLimits connection_limits(const CloudOptions& options) {
    ConnectionLimits limits;
    limits.head_timeout_ms = options.head_timeout_ms;
    limits.peer_connections = options.peer_connections;
    // Comes to 5 MiB on the connection, so that a chunked body of nearly 4 MiB gets through to the
    // exact count in with_form.
    limits.max_body_bytes = kMaxBody + kMaxBody / 4;  // room for a chunked body's framing
    return limits;
}

}  // namespace

// Takes the two halves of the log-in header, already split at the colon by the token route. The id
// must equal a listed one in full.
bool known_application(const std::string& app_id, const std::string& secret) {
    if (!secret.empty()) return false;  // the shipped sets carry no secret
    for (const char* id : kAppIds)
        if (app_id == id) return true;
    return false;
}

// The parameter has been moved from, so the later members read options_. Members are initialised
// in the order the class declares them, which means options_ has to be declared before server_ and
// login_throttle_.
CloudService::CloudService(CloudOptions options)
    : options_(std::move(options)),
      server_(connection_limits(options_)),
      login_throttle_(options_.login_failures, options_.login_lockout_ms) {}

// Destroying a std::thread that is still joinable ends the program, so the thread has to be joined
// here.
CloudService::~CloudService() { stop(); }

// May be called more than once, as the destructor calls it again: after the join the thread is no
// longer joinable and the HTTP part is skipped. The same test covers a start() that failed before
// the thread was made.
void CloudService::stop() {
    if (telemetry_) telemetry_->stop();
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

// Answers touch, tele and stats here and passes the rest to the fault commands, which also answer
// unknown words. The touch and expire-tokens commands use store_, so start() must have opened it
// first.
std::string CloudService::control(const std::string& line) {
    if (line.rfind("touch ", 0) == 0) {
        std::istringstream in(line.substr(6));
        std::string kind, id_text;
        in >> kind >> id_text;
        const auto id = to_int64(id_text);
        if ((kind != "venue" && kind != "mapping") || !id)
            return "ERROR usage: touch venue|mapping ID";
        auto rec = store_->get(kind, *id);
        if (!rec) return "ERROR no " + kind + " " + id_text;
        // A list asked for without expand carries this time, so a client can tell that the record
        // changed before it fetches the whole of it.
        rec->updated = CloudStore::now_text();
        rec->body["updated"] = rec->updated;
        store_->update(*rec);
        return "OK touched " + kind + " " + id_text + " " + rec->updated;
    }
    // "tele" must be a word of its own: "tele drop" hands "drop" to the telemetry server, while
    // "telex" falls through to the fault commands. A bare "tele" is passed on as an empty command.
    if (line.rfind("tele", 0) == 0 && (line.size() == 4 || line[4] == ' ')) {
        if (!telemetry_) return "ERROR the telemetry server is off (--telemetry-port)";
        return telemetry_->control(line.size() > 5 ? line.substr(5) : std::string());
    }
    if (line == "stats") return "OK requests " + std::to_string(requests_.load());
    // command() only ever sets the flag to true, so it has to start as false.
    bool expire = false;
    std::string answer = faults_.command(line, expire);
    if (expire) store_->expire_tokens();
    return answer;
}

// Returns false with a text in error; exceptions from opening or seeding the store end up there as
// well. When the port cannot be bound, the telemetry server may already be running, and stop() or
// the destructor ends it.
bool CloudService::start(std::string& error) {
    try {
        if (!paths::ensure_dir(options_.data_dir)) {
            error = "cannot create the data folder " + options_.data_dir;
            return false;
        }
        const std::string db_path = join_path(options_.data_dir, "cloud.sq3");
        const std::string telemetry_db = join_path(options_.data_dir, "telemetry.sq3");
        // The side files go too, since a write-ahead log left behind belongs to the old database
        // and not to the new one. This has to come before make_owner_only(), which creates the
        // database files again. A file that is not there is no error.
        if (options_.fresh) {
            for (const std::string& path : {db_path, telemetry_db}) {
                std::remove(path.c_str());
                std::remove((path + "-wal").c_str());
                std::remove((path + "-shm").c_str());
            }
        }
        if (!make_owner_only(options_.data_dir, {db_path, telemetry_db}, error)) return false;
        store_ = std::make_unique<CloudStore>(db_path);
        // Data that was kept is left as it is, so the seed and the demo password only count for an
        // empty store.
        if (store_->empty()) {
            if (!seed_store(*store_, options_, error)) return false;
            seeded_ = true;
        }
        // A negative port means no telemetry. telemetry_ then stays null, which stop(), control()
        // and the alert route test for; 0 still starts the server.
        if (options_.telemetry_port >= 0) {
            set_demo_streaming_key(*store_, options_.demo_streaming_key);
            TelemetryServerOptions t;
            t.listen = options_.listen;
            t.port = options_.telemetry_port;
            t.hb_interval_ms = options_.hb_interval_ms;
            t.db_path = telemetry_db;
            t.transcript = options_.transcript;
            t.auth_timeout_ms = options_.auth_timeout_ms;
            t.max_connections = options_.telemetry_connections;
            // The callback keeps a reference to the store itself, so the telemetry server must not
            // look up keys after store_ is gone.
            CloudStore& store = *store_;
            telemetry_ = std::make_unique<TelemetryServer>(
                t, [&store](const std::string& key) { return store.device_by_streaming_key(key); });
            if (!telemetry_->start(error)) return false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    server_.set_payload_max_length(kMaxBody);
    // A connection is closed after 20 requests, so one busy client cannot hold on to a worker for
    // good.
    server_.set_keep_alive_max_count(20);
    // An idle kept-alive connection holds a worker; stopping waits for it.
    server_.set_keep_alive_timeout(1);
    // Must follow the opening of the store, because routes() dereferences store_, and must come
    // before the server begins to listen.
    routes();
    // Both ways of binding give -1 on failure. With 0 the system picks the port, and port_ holds
    // the real number from here on.
    port_ =
        options_.http_port == 0
            ? server_.bind_to_any_port(options_.listen)
            : (server_.bind_to_port(options_.listen, options_.http_port) ? options_.http_port : -1);
    if (port_ <= 0) {
        error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.http_port) +
                " (is the port busy?)";
        return false;
    }
    // Set before the thread starts, because the handlers read it without a lock.
    base_url_ = "http://" + options_.listen + ":" + std::to_string(port_);
    // The port is bound already, so this thread only has to accept connections. start() waits
    // until the server reports that it runs, so a stop() right afterwards finds something to stop.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Registers the handlers, built from the small helpers defined first. The handlers live on after
// this call, so each helper they use is captured by value; a reference to a local lambda would
// dangle. Only objects that outlast the call, such as the store and the options, may be captured
// by reference.
void CloudService::routes() {
    const std::string base_ref = "";  // base_url_ is read at request time
    auto& srv = server_;
    CloudStore& store = *store_;
    const CloudOptions& opt = options_;
    // A function instead of a copy, because start() calls routes() before it knows the port; a
    // string copied here would still lack the address.
    auto base = [this] { return base_url_; };

    // Runs before a route is looked up, so requests answered by a fault are counted as well. The
    // delay comes first and combines with the others; after it, drop wins over a forced status,
    // and that over a malformed body. A counted status is used up by take() even when drop decides
    // the answer.
    srv.set_pre_routing_handler([this](const Req& req, Res& res) {
        ++requests_;
        const CloudFaults::Action a = faults_.take(req.path);
        if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
        if (a.drop) {
            // Announces 64 bytes and then fails on the first call for data, so the client sees an
            // answer that breaks off before its body.
            res.set_content_provider(
                64, "application/json",
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return httplib::Server::HandlerResponse::Handled;
        }
        if (a.status) {
            reply(res, *a.status, {{"error", "fault: status " + std::to_string(*a.status)}});
            return httplib::Server::HandlerResponse::Handled;
        }
        if (a.malformed) {
            res.status = 200;
            // Ends inside a string, so a JSON parser fails on it in spite of the 200.
            res.set_content("{\"total\": 3, \"truncated", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        // No endpoint takes an encoded body; refused before anything is inflated.
        const std::string encoding = req.get_header_value("Content-Encoding");
        // "identity" means that nothing was encoded, so it passes like a missing header.
        if (!encoding.empty() && encoding != "identity") {
            refuse_unread_body(res, 415, "request bodies are taken without a Content-Encoding");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.set_error_handler([](const Req&, Res& res) {
        // httplib also calls this for error answers the handlers wrote themselves; those have a
        // body and are kept.
        if (!res.body.empty()) return;
        // httplib answers 400 to a head or body the connection's limits cut off.
        switch (GuardedServer::overrun()) {
            case GuardedServer::Overrun::head_size:
                res.status = 431;
                break;
            case GuardedServer::Overrun::head_time:
                res.status = 408;
                break;
            case GuardedServer::Overrun::body_size:
                res.status = 413;
                break;
            case GuardedServer::Overrun::none:
                break;
        }
        // Chosen after the status has been corrected above. The head limit is read from default
        // ConnectionLimits, which is right as long as connection_limits() does not change
        // max_head_bytes.
        const std::string text =
            res.status == 413 ? kTooLarge
            : res.status == 431
                ? "request head larger than " +
                      std::to_string(ConnectionLimits().max_head_bytes / 1024) + " KiB"
            : res.status == 408 ? "request head not complete in time"
            : res.status == 404 ? "not found"
                                : "HTTP status " + std::to_string(res.status);
        res.set_content(json{{"error", text}}.dump(), "application/json");
    });
    srv.set_exception_handler([](const Req&, Res& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        }
        // The log gets the text of the exception, while the client only gets the fixed message
        // below.
        log::error("dravik-cloud: {}", what);
        reply(res, 500, {{"error", "internal error"}});
    });

    // The signed-in user, or a 401 answer.
    auto auth = [&store](const Req& req, Res& res) -> std::optional<CloudUser> {
        // When this returns nothing, the 401 is already written and the caller just returns. The
        // scheme is matched with this exact spelling, and substr(7) skips it together with its
        // blank.
        const std::string header = req.get_header_value("Authorization");
        if (header.rfind("Bearer ", 0) == 0) {
            if (auto user = store.token_user(header.substr(7), now_seconds())) return user;
        }
        reply(res, 401, {{"error", "invalid_token"}});
        return std::nullopt;
    };

    // A page of records with absolute next and previous addresses that keep
    // the request's parameters (the first of a repeated one).
    auto page = [&store, &opt, base](const Req& req, Res& res, RecordQuery q,
                                     const std::string& payload,
                                     const std::function<json(const StoredRecord&)>& render) {
        // A negative start becomes 0 and a per_page out of range is moved into it; only text that
        // is no number gets a 422.
        std::int64_t start = 0, per_page = kDefaultPerPage;
        if (req.has_param("start")) {
            auto v = to_int64(req.get_param_value("start"));
            if (!v) return invalid(res, "start", "is not a number");
            start = std::max<std::int64_t>(0, *v);
        }
        if (req.has_param("per_page")) {
            auto v = to_int64(req.get_param_value("per_page"));
            if (!v) return invalid(res, "per_page", "is not a number");
            per_page = *v;
        }
        // Never more than 100, whatever the cap: per_page=500 gives 100 with a cap of 100000 and
        // 50 with a cap of 50. The inner max keeps the upper bound at 1 or more, since clamp needs
        // bounds in order.
        per_page = std::clamp<std::int64_t>(per_page, 1, std::min(100, std::max(1, opt.page_cap)));
        q.start = start;
        q.limit = per_page;
        std::int64_t total = 0;
        const auto records = store.find(q, total);
        json items = json::array();
        for (const auto& r : records) items.push_back(render(r));
        json out = {{"total", total}, {payload, items}};
        auto address = [&](std::int64_t s) {
            VantorParams params;
            // The parameters are a multimap, so upper_bound steps past all values of one name.
            // start and per_page are left out and added again below with the values in force, so a
            // clamped per_page stays the same from page to page.
            for (auto it = req.params.begin(); it != req.params.end();
                 it = req.params.upper_bound(it->first)) {
                if (it->first == "start" || it->first == "per_page") continue;
                params.emplace_back(it->first, it->second);
            }
            params.emplace_back("start", std::to_string(s));
            params.emplace_back("per_page", std::to_string(per_page));
            return base() + req.path + "?" + form_encode(params);
        };
        // With 25 records and pages of 10, start 10 leaves 15, more than a page, so the next
        // address has start 20. There only 5 are left and no next address is given.
        if (per_page < total - start)
            out["nextURI"] = address(start + per_page);  // start + per_page may overflow
        // Going back from start 5 with pages of 10 gives 0 and not -5.
        if (start > 0) out["prevURI"] = address(std::max<std::int64_t>(0, start - per_page));
        reply(res, 200, out);
    };

    // Without the parameter the public lists give the short form.
    auto wants_full = [](const Req& req) {
        if (!req.has_param("expand")) return false;
        return truthy(req.get_param_value("expand"));
    };

    // Starts from the stored body and then writes the computed fields over it, so a value a body
    // might hold under one of those names does not get out. The addresses are built from the
    // current base for each answer and are not stored. Only venues and mappings look at "full".
    auto render = [this, &store, base](const StoredRecord& r, bool full) -> json {
        const std::string b = base();
        json o = r.body;
        o["id"] = r.id;
        if (r.family == "event") {
            o["URI"] = b + "/api/v1/events/" + std::to_string(r.id);
            o["devices_uri"] = o["URI"].get<std::string>() + "/devices";
            o["user_uri"] = b + "/api/v1/users/" + std::to_string(r.owner);
            o["private"] = r.is_private;
        } else if (r.family == "device") {
            o["URI"] = b + "/api/v1/devices/" + std::to_string(r.id);
            o["private"] = r.is_private;
        } else if (r.family == "eventdevice") {
            o["URI"] = b + "/api/v1/events/" + std::to_string(r.parent1) + "/devices/" +
                       std::to_string(r.id);
            o["laps_uri"] = o["URI"].get<std::string>() + "/laps";
            o["event_uri"] = b + "/api/v1/events/" + std::to_string(r.parent1);
            o["event_id"] = r.parent1;
            o["user_uri"] = b + "/api/v1/users/" + std::to_string(r.owner);
            if (o.contains("device_id"))
                o["device_uri"] = b + "/api/v1/devices/" + o["device_id"].dump();
            // Event devices added through the interface carry no channels, so they get an empty
            // list; clients find the field either way.
            if (!o.contains("channels")) o["channels"] = json::array();
        } else if (r.family == "lap") {
            o["URI"] = b + "/api/v1/laps/" + std::to_string(r.id);
            o["raw_data_uri"] = o["URI"].get<std::string>() + "/raw";
        } else if (r.family == "alertmessage") {
            const std::string ed = b + "/api/v1/events/" + std::to_string(r.parent1) + "/devices/" +
                                   std::to_string(r.parent2);
            o["URI"] = ed + "/alertmessages/" + std::to_string(r.id);
            o["eventdevice_uri"] = ed;
            o["user_uri"] = b + "/api/v1/users/" + std::to_string(r.owner);
            o["sender_id"] = r.owner;
            // A posted message stores the car's device_id, which is turned into an address here
            // and then removed. Seeded messages have no device_id and keep the device_uri of their
            // body.
            if (o.contains("device_id")) {
                const json device = o["device_id"];
                o["device_uri"] = device.is_number_integer()
                                      ? json(b + "/api/v1/devices/" + device.dump())
                                      : json(nullptr);
                o.erase("device_id");
            }
        } else if (r.family == "friendship") {
            o["URI"] = b + "/api/v1/friendships/" + std::to_string(r.id);
            o["user_id"] = r.owner;
            o["user_uri"] = b + "/api/v1/users/" + std::to_string(r.owner);
            o["friend_uri"] = b + "/api/v1/users/" + o.value("friend_id", json(0)).dump();
        } else if (r.family == "preset") {
            o["URI"] = b + "/api/v1/presets/" + std::to_string(r.id);
            o["type"] = r.kind;
            o["private"] = r.is_private;
            o["user_uri"] = b + "/api/v1/users/" + std::to_string(r.owner);
            o["created"] = r.created;
            o["updated"] = r.updated;
            const auto [avg, count] = store.rating_of(r.id);
            // Null sets a preset nobody has rated apart from one with a low average.
            o["rating"] = count ? json(avg) : json(nullptr);
            o["rating_count"] = count;
            if (store.preview(r.id))
                o["preview_image_url"] = o["URI"].get<std::string>() + "/preview";
            o.erase("preview_image_name");
        } else if (r.family == "venue" || r.family == "mapping") {
            const std::string uri = b + "/api/v1/" + r.family + "s/" + std::to_string(r.id);
            // The short form is built anew instead of cut down from the body, so only the fields
            // named here appear in it.
            if (!full) {
                json minimal = {
                    {"id", r.id}, {"updated", r.updated}, {"created", r.created}, {"URI", uri}};
                if (r.family == "venue") minimal["events_uri"] = uri + "/events";
                return minimal;
            }
            o["URI"] = uri;
            o["updated"] = r.updated;
            o["created"] = r.created;
            if (r.family == "venue") o["events_uri"] = uri + "/events";
        }
        (void)this;
        return o;
    };

    // An event that is there and not another user's private one.
    auto visible_event = [&store](std::int64_t id,
                                  std::int64_t user) -> std::optional<StoredRecord> {
        // A missing event and a hidden one give the same empty result, so the routes answer 404 to
        // both.
        auto e = store.get("event", id);
        if (!e || (e->is_private && e->owner != user)) return std::nullopt;
        return e;
    };
    // The event device a path "/api/v1/events/E/devices/D..." names: D under E,
    // and E an event the user may see.
    auto path_event_device = [&store, visible_event](
                                 const Req& req, std::int64_t user) -> std::optional<StoredRecord> {
        auto ed = store.get("eventdevice", match_id(req, 2));
        if (!ed || ed->parent1 != match_id(req, 1) || !visible_event(ed->parent1, user))
            return std::nullopt;
        return ed;
    };
    // Pit messages are between the car's owner and the event's, nobody else.
    auto pit_party = [&store](const StoredRecord& ed, std::int64_t user) {
        if (ed.owner == user) return true;
        // If the event is gone, only the owner of the event device still counts.
        const auto event = store.get("event", ed.parent1);
        return event && event->owner == user;
    };
    // Records of another user's private kind are not there at all, nor are
    // records under an event the user may not see (another's private one or a
    // deleted one), under another event or device than the path names, or
    // pit messages of others.
    auto visible = [&store, visible_event, path_event_device, pit_party](
                       const Req& req, const std::string& family, std::int64_t id,
                       std::int64_t user) -> std::optional<StoredRecord> {
        auto r = store.get(family, id);
        if (!r || (r->is_private && r->owner != user)) return std::nullopt;
        if (family == "eventdevice") {
            // Reads the event's number from the first group of the path, so this family only works
            // on routes whose first group is the event.
            if (r->parent1 != match_id(req, 1) || !visible_event(r->parent1, user))
                return std::nullopt;
        } else if (family == "lap") {
            // A lap's path names no event, so the way goes through the records: the lap's parent
            // is the event device, and that one's parent is the event.
            const auto ed = store.get("eventdevice", r->parent1);
            if (!ed || !visible_event(ed->parent1, user)) return std::nullopt;
        } else if (family == "alertmessage") {
            // Needs both the event and the device in the path, as groups 1 and 2. The message must
            // hang under exactly that pair; its id alone is not enough.
            const auto ed = path_event_device(req, user);
            if (!ed || r->parent1 != ed->parent1 || r->parent2 != ed->id || !pit_party(*ed, user))
                return std::nullopt;
        }
        return r;
    };
    // Another user's private preset gives 404, as if it were not there, while one that is shared
    // gives 403. In both cases the answer is written and the caller only returns.
    auto owned = [visible](const Req& req, const std::string& family, std::int64_t id,
                           const CloudUser& user, Res& res) -> std::optional<StoredRecord> {
        auto r = visible(req, family, id, user.id);
        if (!r) {
            not_found(res);
            return std::nullopt;
        }
        if (r->owner != user.id) {
            reply(res, 403, {{"error", "only the owner may change this"}});
            return std::nullopt;
        }
        return r;
    };
    // A new record is answered with a redirect to its address and no body.
    auto created = [](Res& res, const std::string& location) {
        res.status = 302;
        res.set_header("Location", location);
    };

    // Form bodies are read here, not by httplib, which refuses any form over
    // 8 KiB: up to kMaxBody bytes (after any decoding), then parsed into the
    // request's parameters.
    auto with_form =
        [](httplib::Server::Handler handler) -> httplib::Server::HandlerWithContentReader {
        return [handler = std::move(handler)](const Req& req, Res& res,
                                              const httplib::ContentReader& read) {
            if (req.is_multipart_form_data())
                return refuse_unread_body(res, 415,
                                          "form bodies are application/x-www-form-urlencoded");
            std::string body;
            bool too_large = false;
            // The size is tested before the bytes are added, so the buffer stays within kMaxBody.
            // Returning false makes httplib stop reading.
            const bool complete = read([&](const char* data, std::size_t n) {
                too_large = too_large || body.size() + n > kMaxBody;
                if (!too_large) body.append(data, n);
                return !too_large;
            });
            // httplib itself refuses a Content-Length over the cap with 413.
            if (too_large || res.status == 413 ||
                GuardedServer::overrun() == GuardedServer::Overrun::body_size)
                return refuse_unread_body(res, 413, kTooLarge);
            if (!complete) return refuse_unread_body(res, 400, "the request body is cut off");
            // The request is const, so the form fields go into a copy. The handlers then read them
            // with the same calls as the parameters of the address.
            Req with_params = req;
            // Only the start of the type is compared, so "; charset=utf-8" may follow. A body of
            // another type is read but not parsed, and its fields then count as missing.
            if (req.get_header_value("Content-Type")
                    .rfind("application/x-www-form-urlencoded", 0) == 0)
                httplib::detail::parse_query_text(body, with_params.params);
            handler(with_params, res);
        };
    };
    // Routes that take a form are registered through post and put and not directly on the server,
    // or their fields would bypass with_form and its size limit.
    auto post = [&srv, with_form](const std::string& pattern, httplib::Server::Handler handler) {
        srv.Post(pattern, with_form(std::move(handler)));
    };
    auto put = [&srv, with_form](const std::string& pattern, httplib::Server::Handler handler) {
        srv.Put(pattern, with_form(std::move(handler)));
    };

    // --- log-in ---
    post("/oauth/token", [this, &store, &opt](const Req& req, Res& res) {
        const std::string header = req.get_header_value("Authorization");
        // The header is read as it stands, as "Basic ID:SECRET", without decoding. The prefix is
        // tested first and holds no colon, so the colon found lies behind it and colon - 6 cannot
        // fall below 0.
        const auto colon = header.find(':');
        if (header.rfind("Basic ", 0) != 0 || colon == std::string::npos ||
            !known_application(header.substr(6, colon - 6), header.substr(colon + 1))) {
            return reply(res, 401, {{"error", "invalid_client"}});
        }
        if (req.get_param_value("grant_type") != "password")
            return reply(res, 400, {{"error", "unsupported_grant_type"}});
        const std::string account = req.get_param_value("username");
        // Asked before the password is checked. While an account or address is locked out, even
        // the right password gets the 429, and such attempts do not reach failed().
        if (const std::int64_t wait = login_throttle_.wait_seconds(account, req.remote_addr)) {
            res.set_header("Retry-After", std::to_string(wait));
            return reply(res, 429,
                         {{"error", "too many failed log-ins; try again in " +
                                        std::to_string(wait) + " s"}});
        }
        auto user = store.check_password(account, req.get_param_value("password"));
        if (!user) {
            login_throttle_.failed(account, req.remote_addr);
            return reply(res, 401, {{"error", "invalid_grant"}});
        }
        login_throttle_.succeeded(account, req.remote_addr);
        QByteArray bytes;
        // Joins four random 64-bit numbers in hexadecimal. number() writes no leading zeros, so
        // the token has at most 64 characters and may be shorter.
        for (int i = 0; i < 4; ++i)
            bytes += QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        const std::string token = bytes.toStdString();
        const std::int64_t now = now_seconds();
        // The expiry is an absolute time: a lifetime of 3600 gives now + 3600. 0 stands for a
        // token that does not expire.
        store.add_token(token, user->id, now, opt.token_ttl > 0 ? now + opt.token_ttl : 0);
        reply(res, 200, {{"access_token", token}, {"token_type", "bearer"}, {"created_at", now}});
    });

    // --- account and users ---
    srv.Get("/api/v1/account", [auth, base](const Req& req, Res& res) {
        auto user = auth(req, res);
        if (!user) return;
        const std::string b = base();
        reply(res, 200,
              {{"account",
                {{"id", user->id},
                 {"username", user->username},
                 {"email", user->email},
                 {"devices_uri", b + "/api/v1/devices"},
                 {"exports_uri", b + "/api/v1/exports"},
                 {"streams_uri", b + "/api/v1/livestreams"},
                 {"user_uri", b + "/api/v1/users/" + std::to_string(user->id)},
                 {"events_uri", b + "/api/v1/events"}}}});
    });
    srv.Get(R"(/api/v1/users/(\d+))", [auth, base, &store](const Req& req, Res& res) {
        // Any signed-in user may ask about any other; unlike the account answer, this one has no
        // e-mail address.
        if (!auth(req, res)) return;
        auto user = store.user(match_id(req, 1));
        if (!user) return not_found(res);
        const std::string b = base(), uri = b + "/api/v1/users/" + std::to_string(user->id);
        reply(res, 200,
              {{"user",
                {{"id", user->id},
                 {"URI", uri},
                 {"username", user->username},
                 {"description", ""},
                 {"avatar_url", uri + "/avatar"},
                 {"profile_image_url", ""},
                 {"links", json::array()},
                 {"friendships_uri", b + "/api/v1/friendships"},
                 {"followers_uri", uri + "/followers"},
                 {"events_uri", b + "/api/v1/events"},
                 {"venues_uri", b + "/api/v1/venues"}}}});
    });

    // Every user's avatar is one picture of ours. Avatars are public
    // pictures, as on a content network: no token needed.
    srv.Get(R"(/api/v1/users/(\d+)/avatar)", [&opt, &store](const Req& req, Res& res) {
        const auto picture = read_file(join_path(opt.resource_dir, "sim/avatar.png"));
        // A user who does not exist gets 404 even though the picture is the same for all.
        if (!store.user(match_id(req, 1)) || !picture) return not_found(res);
        res.set_content(*picture, "image/png");
    });

    // --- generic families ---
    struct Family {
        std::string name, prefix, payload;
    };
    // `gate`, when given, answers and returns false when the user may not list these.
    using ListGate = std::function<bool(const Req&, std::int64_t user, Res&)>;
    // Makes the handler of a list route. It checks the sign-in, lets the gate refuse, and then
    // lets scope narrow the query before page() runs it. visible_to is set before scope is called,
    // so scope can read the user from the query.
    auto list_handler = [auth, page, render](std::string family, std::string payload,
                                             std::function<void(const Req&, RecordQuery&)> scope,
                                             ListGate gate = {}) {
        return [=](const Req& req, Res& res) {
            auto user = auth(req, res);
            if (!user) return;
            if (gate && !gate(req, user->id, res)) return;
            RecordQuery q;
            q.family = family;
            q.visible_to = user->id;
            if (scope) scope(req, q);
            page(req, res, q, payload, [&](const StoredRecord& r) { return render(r, true); });
        };
    };
    // id_match is the group of the path that holds the record's own id, for example 3 for an alert
    // message under an event and a device. The family's name is also the key of the answer.
    auto get_handler = [auth, visible, render](std::string family, std::size_t id_match) {
        return [=](const Req& req, Res& res) {
            auto user = auth(req, res);
            if (!user) return;
            auto r = visible(req, family, match_id(req, id_match), user->id);
            if (!r) return not_found(res);
            reply(res, 200, {{family, render(*r, true)}});
        };
    };
    auto delete_handler = [auth, owned, &store](std::string family, std::size_t id_match) {
        return [=, &store](const Req& req, Res& res) {
            auto user = auth(req, res);
            if (!user) return;
            // Finds the record the way a GET does, so a user cannot delete what they may not see,
            // nor what they see but do not own.
            auto r = owned(req, family, match_id(req, id_match), *user, res);
            if (!r) return;
            store.remove(family, r->id);
            res.status = 204;
        };
    };
    // Copies the given form fields into the record; false after a 422.
    auto apply_fields = [](const Req& req, Res& res, const std::string& prefix,
                           const std::vector<std::string>& names, StoredRecord& r) {
        // Only the listed names are copied; other fields in the form are ignored. On false the
        // record may already hold some of the new values, so the caller must return without
        // storing it.
        for (const auto& n : names) {
            auto v = field(req, prefix, n);
            if (!v) continue;
            // The JSON library throws when it writes out a string that is not UTF-8, so such a
            // value would be stored now and break later answers.
            if (!valid_utf8(*v))
                return invalid(res, prefix + "[" + n + "]", "is not valid UTF-8"), false;
            if (n == "private") {
                if (*v != "0" && *v != "1" && *v != "true" && *v != "false")
                    return invalid(res, prefix + "[private]", "must be 0 or 1"), false;
                r.is_private = truthy(*v);
            } else if (n == "preset_data") {
                // Kept as text when it is no JSON (or nested too deep to take).
                try {
                    r.body[n] = read_json(*v);
                } catch (const JsonReadError&) {
                    r.body[n] = *v;
                }
            } else if (n == "device_id" || n == "venue_id" || n == "priority" || n == "friend_id") {
                // Stored as a JSON integer and not as text; the event device route relies on that
                // when it reads device_id back as a number.
                auto num = to_int64(*v);
                if (!num) return invalid(res, prefix + "[" + n + "]", "is not a number"), false;
                r.body[n] = *num;
            } else {
                r.body[n] = *v;
            }
        }
        return true;
    };
    // The family is also the prefix of the form fields, as in "preset[name]". Fields that were not
    // sent keep their stored values.
    auto update_handler = [auth, owned, apply_fields, &store](std::string family,
                                                              std::size_t id_match,
                                                              std::vector<std::string> names) {
        return [=, &store](const Req& req, Res& res) {
            auto user = auth(req, res);
            if (!user) return;
            auto r = owned(req, family, match_id(req, id_match), *user, res);
            if (!r) return;
            if (!apply_fields(req, res, family, names, *r)) return;
            // Tests the name as it stands after the change. Events have a title and no name, so
            // they pass.
            if (r->body.contains("name") && r->body["name"].is_string() &&
                r->body["name"].get<std::string>().empty())
                return invalid(res, family + "[name]", "can't be blank");
            // Decoded before the first write, so a bad picture leaves both the record and its old
            // preview as they were.
            const PreviewField preview =
                family == "preset" ? preview_field(req, res) : PreviewField{};
            if (!preview.ok) return;
            if (preview.picture)
                store.put_preview(r->id, preview.picture->first, preview.picture->second);
            r->body.erase("preview_image_data");
            r->updated = CloudStore::now_text();
            store.update(*r);
            reply(res, 200, {{"status", "updated"}});
        };
    };

    // events
    srv.Get("/api/v1/events", list_handler("event", "events", {}));
    post("/api/v1/events", [auth, apply_fields, created, base, &store](const Req& req, Res& res) {
        auto user = auth(req, res);
        if (!user) return;
        // The 0 is a placeholder for the id; the real one is what add() returns.
        StoredRecord r{"event", 0, user->id};
        if (!apply_fields(req, res, "event",
                          {"title", "start_time", "end_time", "venue_id", "private"}, r))
            return;
        // Catches a title that was not sent as well as one sent blank.
        if (r.body.value("title", std::string()).empty())
            return invalid(res, "event[title]", "can't be blank");
        created(res, base() + "/api/v1/events/" + std::to_string(store.add(r)));
    });
    srv.Get(R"(/api/v1/events/(\d+))", get_handler("event", 1));
    // "private" is not in the list, so it can be given when an event is created but not changed by
    // an update.
    put(R"(/api/v1/events/(\d+))",
        update_handler("event", 1, {"title", "start_time", "end_time", "venue_id"}));
    srv.Delete(R"(/api/v1/events/(\d+))", delete_handler("event", 1));

    // event devices
    srv.Get(R"(/api/v1/events/(\d+)/devices)",
            list_handler(
                "eventdevice", "eventdevices",
                [](const Req& req, RecordQuery& q) { q.parent1 = match_id(req, 1); },
                [visible_event](const Req& req, std::int64_t user, Res& res) {
                    if (visible_event(match_id(req, 1), user)) return true;
                    // The comma writes the 404 first and then gives false as the gate's result.
                    return not_found(res), false;
                }));
    post(R"(/api/v1/events/(\d+)/devices)",
         [auth, visible_event, apply_fields, created, base, &store](const Req& req, Res& res) {
             auto user = auth(req, res);
             if (!user) return;
             // Any event the user may see will do, not only their own, so a car can join another
             // user's open event.
             auto event = visible_event(match_id(req, 1), user->id);
             if (!event) return not_found(res);
             StoredRecord r{"eventdevice", 0, user->id, false, event->id};
             if (!apply_fields(req, res, "eventdevice", {"device_id", "name", "comp_number"}, r))
                 return;
             if (!r.body.contains("device_id"))
                 return invalid(res, "eventdevice[device_id]", "can't be blank");
             auto device = store.get("device", r.body["device_id"].get<std::int64_t>());
             // An unknown device and somebody else's get the same answer.
             if (!device || device->owner != user->id)
                 return invalid(res, "eventdevice[device_id]", "is not your device");
             // A copy of the title at this moment; renaming the event through its route does not
             // change it.
             r.body["event_title"] = event->body.value("title", "");
             created(res, base() + "/api/v1/events/" + std::to_string(event->id) + "/devices/" +
                              std::to_string(store.add(r)));
         });
    srv.Get(R"(/api/v1/events/(\d+)/devices/(\d+))", get_handler("eventdevice", 2));
    put(R"(/api/v1/events/(\d+)/devices/(\d+))", update_handler("eventdevice", 2, {"name"}));
    srv.Delete(R"(/api/v1/events/(\d+)/devices/(\d+))", delete_handler("eventdevice", 2));
    srv.Get(R"(/api/v1/events/(\d+)/devices/(\d+)/laps)",
            list_handler(
                "lap", "laps", [](const Req& req, RecordQuery& q) { q.parent1 = match_id(req, 2); },
                [path_event_device](const Req& req, std::int64_t user, Res& res) {
                    if (path_event_device(req, user)) return true;
                    return not_found(res), false;
                }));
    srv.Get(R"(/api/v1/laps/(\d+))", get_handler("lap", 1));
    srv.Get(R"(/api/v1/events/(\d+)/devices/(\d+)/alertmessages)",
            list_handler(
                "alertmessage", "alertmessages",
                [](const Req& req, RecordQuery& q) {
                    q.parent1 = match_id(req, 1);
                    q.parent2 = match_id(req, 2);
                },
                [path_event_device, pit_party](const Req& req, std::int64_t user, Res& res) {
                    // An event device the user may not see gives 404, and one they see without
                    // being a party to it gives 403. Asking for a single message gives 404 in both
                    // cases, through visible().
                    const auto ed = path_event_device(req, user);
                    if (!ed) return not_found(res), false;
                    if (!pit_party(*ed, user))
                        return reply(res, 403, {{"error", kPitPartiesOnly}}), false;
                    return true;
                }));
    post(R"(/api/v1/events/(\d+)/devices/(\d+)/alertmessages)",
         [this, auth, path_event_device, pit_party, apply_fields, created, base, &store](
             const Req& req, Res& res) {
             auto user = auth(req, res);
             if (!user) return;
             auto ed = path_event_device(req, user->id);
             if (!ed) return not_found(res);
             if (!pit_party(*ed, user->id)) return reply(res, 403, {{"error", kPitPartiesOnly}});
             StoredRecord r{"alertmessage", 0, user->id, false, ed->parent1, ed->id};
             if (!apply_fields(req, res, "alertmessage", {"message", "priority"}, r)) return;
             if (r.body.value("message", std::string()).empty())
                 return invalid(res, "alertmessage[message]", "can't be blank");
             // The time is the server's own; a send_time in the form is not among the accepted
             // fields.
             r.body["send_time"] = CloudStore::now_text();
             r.body["ack_time"] = nullptr;
             if (!r.body.contains("priority")) r.body["priority"] = 0;
             // Rendered as the message's device_uri.
             r.body["device_id"] =
                 ed->body.contains("device_id") ? ed->body["device_id"] : json(nullptr);
             // Stored before it is sent to the car, because the delivery needs the id, and the
             // message is then kept even when no car is connected.
             const std::int64_t id = store.add(r);
             // The pit crew's message goes to the car when its device streams.
             if (telemetry_ && ed->body.contains("device_id") &&
                 ed->body["device_id"].is_number_integer()) {
                 // The ordered type writes the keys in the order they are added here; the plain
                 // one would sort them.
                 nlohmann::ordered_json alert;
                 alert["message"] = r.body["message"];
                 alert["priority"] = r.body["priority"];
                 alert["id"] = id;
                 telemetry_->deliver_alert(ed->body["device_id"].get<std::int64_t>(), alert);
             }
             created(res, base() + "/api/v1/events/" + std::to_string(ed->parent1) + "/devices/" +
                              std::to_string(ed->id) + "/alertmessages/" + std::to_string(id));
         });
    srv.Get(R"(/api/v1/events/(\d+)/devices/(\d+)/alertmessages/(\d+))",
            get_handler("alertmessage", 3));
    // No event is named in the path, so no gate can check one. The query itself asks for event
    // devices under visible events instead.
    srv.Get("/api/v1/livestreams",
            list_handler("eventdevice", "eventdevices", [](const Req&, RecordQuery& q) {
                q.kind = "live";
                q.under_visible_event = true;
            }));

    // devices
    srv.Get("/api/v1/devices", list_handler("device", "devices", {}));
    post("/api/v1/devices", [auth, apply_fields, created, base, &store](const Req& req, Res& res) {
        auto user = auth(req, res);
        if (!user) return;
        // Private from the start, and the form's "private" is not accepted here, so a device stays
        // with its owner.
        StoredRecord r{"device", 0, user->id, true};
        if (!apply_fields(req, res, "device", {"name"}, r)) return;
        if (r.body.value("name", std::string()).empty())
            return invalid(res, "device[name]", "can't be blank");
        created(res, base() + "/api/v1/devices/" + std::to_string(store.add(r)));
    });
    srv.Get(R"(/api/v1/devices/(\d+))", get_handler("device", 1));
    put(R"(/api/v1/devices/(\d+))", update_handler("device", 1, {"name"}));
    srv.Delete(R"(/api/v1/devices/(\d+))", delete_handler("device", 1));

    // friendships
    srv.Get("/api/v1/friendships", list_handler("friendship", "friendships", {}));
    post("/api/v1/friendships", [auth, created, base, &store](const Req& req, Res& res) {
        auto user = auth(req, res);
        if (!user) return;
        // A missing field becomes an empty text, which is no number, and so ends in the same 422
        // as an unknown user or the user's own id.
        auto friend_id = to_int64(field(req, "friendship", "user_id").value_or(""));
        if (!friend_id || !store.user(*friend_id) || *friend_id == user->id)
            return invalid(res, "friendship[user_id]", "is not another user");
        // Private to the user who made it, so the other one does not see it in their own list.
        StoredRecord r{"friendship", 0, user->id, true};
        r.body["friend_id"] = *friend_id;
        created(res, base() + "/api/v1/friendships/" + std::to_string(store.add(r)));
    });
    srv.Get(R"(/api/v1/friendships/(\d+))", get_handler("friendship", 1));
    srv.Delete(R"(/api/v1/friendships/(\d+))", delete_handler("friendship", 1));

    // presets
    const std::vector<std::string> preset_fields = {"name", "notes", "preset_data", "private"};
    auto preset_scope = [](const Req& req, RecordQuery& q) {
        if (req.has_param("type")) q.kind = req.get_param_value("type");
        // A blank search is treated as no search.
        if (req.has_param("search") && !req.get_param_value("search").empty())
            q.search = req.get_param_value("search");
    };
    srv.Get("/api/v1/presets",
            [list = list_handler("preset", "presets", preset_scope)](const Req& req, Res& res) {
                // The type is checked before the list handler runs, so its absence is reported
                // ahead of a missing sign-in.
                if (!req.has_param("type") || req.get_param_value("type").empty())
                    return invalid(res, "type", "is required");
                list(req, res);
            });
    srv.Get("/api/v1/users/me/presets",
            list_handler("preset", "presets", [preset_scope](const Req& req, RecordQuery& q) {
                preset_scope(req, q);
                // visible_to is the signed-in user, put there by the list handler, so this leaves
                // only their own presets, shared and private.
                q.owner = q.visible_to;
            }));
    post("/api/v1/presets",
         [auth, apply_fields, created, base, preset_fields, &store](const Req& req, Res& res) {
             auto user = auth(req, res);
             if (!user) return;
             StoredRecord r{"preset", 0, user->id};
             if (!apply_fields(req, res, "preset", preset_fields, r)) return;
             if (r.body.value("name", std::string()).empty())
                 return invalid(res, "preset[name]", "can't be blank");
             const std::string type = field(req, "preset", "type").value_or("");
             // The type must be one of the known keys. Updates do not accept it, so a preset keeps
             // the type it was created with.
             const auto& keys = VantorPreset::type_keys();
             if (std::find(keys.begin(), keys.end(), type) == keys.end())
                 return invalid(res, "preset[type]", "is not a preset type");
             r.kind = type;
             // Checked before the preset is added, so a bad picture creates nothing. It is stored
             // afterwards because it needs the new id.
             const PreviewField preview = preview_field(req, res);
             if (!preview.ok) return;
             const std::int64_t id = store.add(r);
             if (preview.picture)
                 store.put_preview(id, preview.picture->first, preview.picture->second);
             created(res, base() + "/api/v1/presets/" + std::to_string(id));
         });
    srv.Get(R"(/api/v1/presets/(\d+))", get_handler("preset", 1));
    put(R"(/api/v1/presets/(\d+))",
        update_handler("preset", 1, {"name", "notes", "preset_data", "private"}));
    srv.Delete(R"(/api/v1/presets/(\d+))", delete_handler("preset", 1));
    srv.Get(R"(/api/v1/presets/(\d+)/preview)", [auth, visible, &store](const Req& req, Res& res) {
        auto user = auth(req, res);
        if (!user) return;
        auto r = visible(req, "preset", match_id(req, 1), user->id);
        auto image = r ? store.preview(r->id) : std::nullopt;
        if (!image) return not_found(res);
        // The media type follows from the stored name: a lower-case ".png" at its end gives PNG,
        // and everything else is sent as JPEG.
        const bool png =
            image->first.size() > 4 && image->first.substr(image->first.size() - 4) == ".png";
        res.set_content(image->second, png ? "image/png" : "image/jpeg");
    });
    // The pattern matches the ratings of any collection, but after the sign-in only presets are
    // let through and the rest get 404.
    post(R"(/api/v1/(\w+)/(\d+)/ratings)",
         [auth, visible, created, base, &store](const Req& req, Res& res) {
             auto user = auth(req, res);
             if (!user) return;
             if (req.matches[1].str() != "presets") return not_found(res);
             auto r = visible(req, "preset", match_id(req, 2), user->id);
             if (!r) return not_found(res);
             // A missing rating is an error, while a missing report counts as 0.
             const auto rating = to_int64(field(req, "rating", "rating").value_or(""));
             const auto report = to_int64(field(req, "rating", "report").value_or("0"));
             if (!report || (*report != 0 && *report != 1))
                 return invalid(res, "rating[report]", "must be 0 or 1");
             // 4 stars without a report pass, and so do 0 stars with one; 0 stars without a report
             // are refused, as they would say nothing.
             if (!rating || *rating > 5 || *rating < 0 || (*rating == 0 && *report != 1))
                 return invalid(res, "rating[rating]", "must be 1 to 5, or 0 with a report");
             store.rate(r->id, user->id, static_cast<int>(*rating), static_cast<int>(*report));
             // The address ends in the user's id, as a rating is named by its preset and the user
             // who gave it.
             created(res, base() + "/api/v1/presets/" + std::to_string(r->id) + "/ratings/" +
                              std::to_string(user->id));
         });

    // public collections
    for (const std::string kind : {"venue", "mapping"}) {
        // No sign-in is asked for here. The kind is captured by value because the loop variable is
        // gone when the handler runs.
        srv.Get("/api/v1/" + kind + "s", [page, render, wants_full, kind](const Req& req,
                                                                          Res& res) {
            RecordQuery q;
            q.family = kind;
            const bool full = wants_full(req);
            page(req, res, q, kind + "s", [&](const StoredRecord& r) { return render(r, full); });
        });
        // A single record comes in full, whatever "expand" says; that parameter only counts for
        // the list.
        srv.Get("/api/v1/" + kind + R"(s/(\d+))", [render, kind, &store](const Req& req, Res& res) {
            auto r = store.get(kind, match_id(req, 1));
            if (!r) return not_found(res);
            reply(res, 200, {{kind, render(*r, true)}});
        });
    }
    (void)base_ref;
}

}  // namespace dravik::cloud
