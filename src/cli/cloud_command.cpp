// dravik-cli cloud: log-in, log-out and the cloud's resources from a shell.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <set>

#include "app/connection_params.h"
#include "cli/cli_command.h"
#include "cloud/key_store.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "core/clock.h"
#include "core/paths.h"

namespace dravik::cli {
namespace {

// The exit codes scripts can rely on. kNoAnswer also covers a token that cannot be stored or
// cleared, and kUsage a base address that is refused.
constexpr int kRefused = 1, kUsage = 2, kNoAnswer = 3, kNotLoggedIn = 4;
// The most pages `get --all` follows.
constexpr int kMaxPages = 100000;
constexpr const char* kService = "quillfen.DravikApp";

const char* kUsageText =
    "cloud [--url URL] [--timeout S] login USER [--password-stdin] | logout | whoami | "
    "get FAMILY [ID|URI] [--type T] [--search S] [--start N] [--per-page N] [--all] [--event ID] "
    "[--device ID] | "
    "create FAMILY [--event ID] [--device ID] FIELD=VALUE... | update FAMILY ID|URI FIELD=VALUE... "
    "| "
    "delete FAMILY ID|URI | rate presets ID N [--report]";

// Runs asynchronous cloud calls on the Qt event loop until one finishes.
struct CloudSession {
    // Passed by reference to the API objects and to the log-in call, so the session must outlive
    // them.
    QtClock clock;
    std::string base;
    std::unique_ptr<KeyStore> keys;
    int exit_code = 0;

    // Must be reached from inside wait(): QCoreApplication::exit ends a running event loop and has
    // no effect on one that starts later. The code given here is what wait() returns.
    void finish(int code) {
        exit_code = code;
        QCoreApplication::exit(code);
    }
    int wait() { return QCoreApplication::exec(); }
    // Reports a failure in the CLI's words and ends the run.
    void fail_with(const VantorFailure& f) {
        // The type "error" means no usable answer came (exit 3); anything else is the cloud's
        // refusal, shown with its status number (exit 1).
        if (f.failure_type == "error") {
            finish(fail("error: " + f.message, kNoAnswer));
        } else {
            finish(fail("failure " + std::to_string(f.status) + ": " + f.message, kRefused));
        }
    }
    // The failure handler captures this, so the session has to stay alive until the call finishes;
    // run_cloud sees to that by waiting in the scope that owns it.
    VantorCallbacks callbacks(std::function<void(const VantorResult&)> success) {
        VantorCallbacks c;
        c.success = std::move(success);
        c.failure = [this](const VantorFailure& f) { fail_with(f); };
        return c;
    }
};

// Reads one line, from a pipe as it is or from a terminal with echo turned off.
std::string read_password(bool from_stdin) {
    std::string password;
    if (from_stdin || !::isatty(STDIN_FILENO)) {
        std::getline(std::cin, password);
    } else {
        // The prompt goes to standard error so that standard output carries results only.
        std::fprintf(stderr, "Password: ");
        termios old{};
        ::tcgetattr(STDIN_FILENO, &old);
        // Changed on a copy, so that old can restore the terminal exactly as it was.
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::getline(std::cin, password);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The user's Enter was not echoed, so the line is ended here.
        std::fprintf(stderr, "\n");
    }
    // getline drops the newline but not the carriage return of a CRLF line, which would otherwise
    // become part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// Splits at the first equals sign: "note=a=b" gives note the value "a=b", and "note=" gives it an
// empty one. A word without a name is refused, and of a repeated field the last one counts.
bool parse_fields(const std::vector<std::string>& words, std::size_t from,
                  std::map<std::string, std::string>& out, std::string& error) {
    for (std::size_t i = from; i < words.size(); ++i) {
        const auto eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "expected FIELD=VALUE, got '" + words[i] + "'";
            return false;
        }
        out[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return true;
}

// Takes out every option, settles the base address, then acts on the first remaining word. Cloud
// calls are asynchronous: a branch starts one and returns s.wait(), and a callback ends the wait
// through finish. The callbacks refer to locals of this function, so nothing may return between
// starting a call and waiting for it.
int run_cloud(CliArgs& args) {
    auto url = args.take_option("--url");
    const bool password_stdin = args.take_flag("--password-stdin");
    const bool all = args.take_flag("--all");
    const bool report = args.take_flag("--report");
    auto type = args.take_option("--type");
    auto search = args.take_option("--search");
    auto start = args.take_option("--start");
    auto per_page = args.take_option("--per-page");
    auto event = args.take_option("--event");
    auto device = args.take_option("--device");
    auto timeout = args.take_option("--timeout");
    std::vector<std::string> words;
    std::string error;
    if (!args.error.empty()) return fail(args.error + "\nusage: dravik-cli " + kUsageText, kUsage);
    if (!args.positional(words, error) || words.empty())
        return fail((error.empty() ? "" : error + "\n") + "usage: dravik-cli " + kUsageText,
                    kUsage);

    if (timeout) {
        // Seconds without an answer before a call gives up (exit 3).
        double seconds = 0;
        try {
            std::size_t used = 0;
            seconds = std::stod(*timeout, &used);
            // Trailing text, as in "10s", is turned into 0, so the range check below rejects it
            // with the same message as a non-number.
            if (used != timeout->size()) seconds = 0;
        } catch (const std::exception&) {
            seconds = 0;
        }
        // Negated so that NaN fails as well. The upper bound gives 3600000 ms, which fits an int.
        if (!(seconds >= 0.1 && seconds <= 3600))
            return fail("--timeout takes seconds from 0.1 to 3600", kUsage);
        set_vantor_request_timeout_ms(static_cast<int>(seconds * 1000));
    }
    const ConnectionParams params = ConnectionParams::production();
    CloudSession s;
    s.base = url ? *url : cloud_base_url(params.api_uri);
    while (!s.base.empty() && s.base.back() == '/') s.base.pop_back();
    // Checked before the key store is opened or a password is read, so a refused address ends the
    // run with no credential in play.
    if (auto refusal = credential_refusal(s.base + "/", s.base))
        return fail("error: " + *refusal, kUsage);
    register_vantor_application(params.app_id, params.app_secret, s.base);
    paths::ensure_dir(paths::get_default_data_dir());
    s.keys = make_key_store(paths::get_default_data_dir(), kService);
    const std::string& verb = words[0];

    // An absent option is fine and leaves out untouched. The whole text has to be a number: "20"
    // passes, "20x" and out-of-range values do not.
    auto number = [](const std::optional<std::string>& text, long long& out) {
        if (!text) return true;
        try {
            std::size_t used = 0;
            out = std::stoll(*text, &used);
            return used == text->size();
        } catch (const std::exception&) {
            return false;
        }
    };

    // Handled before the stored token is loaded, so it works without being logged in and needs no
    // event loop.
    if (verb == "logout") {
        if (!clear_vantor_token(*s.keys, error))
            return fail("error: cannot clear the stored token: " + error, kNoAnswer);
        std::printf("Log out\n");
        return 0;
    }

    // Held out here so that the API object outlives the callback that creates it and lasts until
    // the wait ends.
    std::shared_ptr<VantorAPI> api;
    // Fetches the account to show who is logged in. Shared by login, which announces the result
    // and words its failures as a failed log-in, and by whoami, which prints the bare name and
    // e-mail.
    auto connect = [&](const VantorToken& token, bool announce) {
        api = std::make_shared<VantorAPI>(token, s.clock);
        api->init_connection(
            [&s, announce](const VantorRecord& account, const VantorRecord&) {
                std::printf("%s%s (%s)\n", announce ? "Logged in as " : "",
                            account.text("username").c_str(), account.text("email").c_str());
                s.finish(0);
            },
            [&s, announce](const VantorFailure& f) {
                if (announce)
                    s.finish(fail("Login Failed " + f.failure_type,
                                  f.failure_type == "error" ? kNoAnswer : kRefused));
                else
                    s.fail_with(f);
            });
    };

    if (verb == "login") {
        if (words.size() != 2) return fail(std::string("usage: dravik-cli ") + kUsageText, kUsage);
        const std::string password = read_password(password_stdin);
        VantorCallbacks c;
        // Runs inside the event loop and starts a second request from there, so the wait goes on
        // until connect's own callbacks finish it.
        c.success = [&](const VantorResult& r) {
            std::string err;
            // The token is stored together with the base address it was issued for, and later runs
            // look it up by that address. If it cannot be stored, the account is not asked for.
            if (!save_vantor_token(*s.keys, *r.token, s.base, err)) {
                s.finish(fail("error: cannot store the token: " + err, kNoAnswer));
                return;
            }
            connect(*r.token, true);
        };
        c.failure = [&s](const VantorFailure& f) {
            s.finish(fail("Login Failed " + f.failure_type,
                          f.failure_type == "error" ? kNoAnswer : kRefused));
        };
        vantor_login(s.clock, words[1], password, c);
        return s.wait();
    }

    // An empty error with no token means there is no log-in for this base address; a text in error
    // means that reading failed. Both exit with 4.
    auto token = load_vantor_token(*s.keys, s.base, error);
    if (!token)
        return fail(error.empty() ? "not logged in to " + s.base + " (dravik-cli cloud login USER)"
                                  : "error: " + error,
                    kNotLoggedIn);
    if (verb == "whoami") {
        connect(*token, false);
        return s.wait();
    }

    if (words.size() < 2) return fail(std::string("usage: dravik-cli ") + kUsageText, kUsage);
    std::string family_name = words[1];
    // my-presets is not a family of its own: it uses the presets resource, and only the listing
    // below treats it differently.
    const bool mine = family_name == "my-presets";
    if (mine) family_name = "presets";
    const VantorFamily* family = vantor_family(family_name);
    // These two families are not open to the generic verbs; whoami and rate reach them instead.
    if (!family || family_name == "account" || family_name == "ratings")
        return fail("unknown family '" + words[1] + "'", kUsage);
    api = std::make_shared<VantorAPI>(*token, s.clock);
    const VantorResource& res = api->resource(family_name);
    // Parent ids in a fixed order, event before device, for building the address of a nested
    // resource.
    std::vector<std::string> ids;
    if (event) ids.push_back(*event);
    if (device) ids.push_back(*device);

    try {
        if (verb == "get") {
            if (words.size() > 3) return fail("get takes one ID or URI", kUsage);
            // With an ID or URI, a single record is fetched and printed as one line of JSON; the
            // listing options play no part.
            if (words.size() == 3) {
                res.get(res.address_of(words[2], ids), s.callbacks([&s](const VantorResult& r) {
                    std::printf("%s\n", r.record->to_json().dump().c_str());
                    s.finish(0);
                }));
                return s.wait();
            }
            // The numbers are checked even when unused, but they enter the options only if given,
            // so absent ones are left to the defaults of VantorListOptions.
            long long first = 0, size = 0;
            if (!number(start, first) || !number(per_page, size))
                return fail("--start and --per-page take numbers", kUsage);
            VantorListOptions options;
            if (type) options.params.emplace_back("type", *type);
            if (search) options.params.emplace_back("search", *search);
            if (start) options.start = first;
            if (per_page) options.per_page = size;
            options.ids = ids;
            // Such a family has to be given its address, built here from the base and the family's
            // path; users is left without one.
            if (family->list_by_address_only && family_name != "users")
                options.address = s.base + family->path;
            // The counters are shared pointers because each page gets its own callback, and they
            // all have to add to the same totals.
            auto pages = std::make_shared<int>(0);
            auto fetched = std::make_shared<long long>(0);
            // Pages already asked for: a cloud whose next page leads back to
            // one of them would otherwise be followed for ever.
            auto asked = std::make_shared<std::set<std::string>>();
            // The function refers to itself weakly: this scope owns it until the wait ends.
            auto next = std::make_shared<std::function<void(const std::string&)>>();
            // A strong reference kept inside the function would be a cycle, and the function would
            // never be freed.
            std::weak_ptr<std::function<void(const std::string&)>> next_ref = next;
            *next = [&, pages, fetched, asked, next_ref](const std::string& address) {
                // Copied for each page, so that the address of one page does not stick to the
                // shared options.
                VantorListOptions o = options;
                if (!address.empty()) o.address = address;
                // Noted before the request. With next pages A, B and A again, the third answer
                // names A, which is already in the set, and the run stops after 3 pages.
                asked->insert(address);
                auto done =
                    s.callbacks([&, pages, fetched, asked, next_ref](const VantorResult& r) {
                        // The page is counted and its records printed before the checks below, so
                        // a run that stops early has still delivered all it fetched.
                        ++*pages;
                        for (const auto& rec : r.page->payload)
                            std::printf("%s\n", rec.to_json().dump().c_str());
                        *fetched += static_cast<long long>(r.page->payload.size());
                        const auto& following = r.page->next_uri;
                        if (all && following && asked->count(*following)) {
                            s.finish(fail("failure 200: the next page, " + *following +
                                              ", leads back to a page already fetched (" +
                                              std::to_string(*pages) + " pages)",
                                          kRefused));
                            return;
                        }
                        // Guards against a cloud that keeps naming new addresses, which the set of
                        // asked pages cannot detect.
                        if (all && following && *pages >= kMaxPages) {
                            s.finish(fail("failure 200: stopped after " + std::to_string(*pages) +
                                              " pages; the cloud still names a next page",
                                          kRefused));
                            return;
                        }
                        if (auto follow = next_ref.lock(); follow && all && following) {
                            (*follow)(*following);
                            return;
                        }
                        // Reached on the last page, or after the first one without --all. It goes
                        // to standard error so that standard output holds only records, one per
                        // line.
                        std::fprintf(stderr, "total %lld, %lld fetched in %d pages\n",
                                     static_cast<long long>(r.page->total), *fetched, *pages);
                        s.finish(0);
                    });
                if (mine)
                    api->presets.list_my(o, std::move(done));
                else
                    res.list(o, std::move(done));
            };
            if (family_name != "laps") {
                (*next)({});
                return s.wait();
            }
            // Laps have no collection of their own: they hang under an event
            // device, whose record gives their address.
            if (!event || !device)
                return fail("get laps needs --event ID --device ID (or a laps address)", kUsage);
            // Two steps in one wait: the event device's record is fetched first, and its laps_uri
            // becomes the address of the first page. From there on paging works as for any other
            // family.
            api->eventdevices.get(
                api->eventdevices.address_of(*device, {*event}),
                s.callbacks([&s, next](const VantorResult& r) {
                    const std::string laps = r.record->text("laps_uri");
                    if (laps.empty()) {
                        s.finish(fail("failure 200: the event device has no laps_uri", kRefused));
                        return;
                    }
                    (*next)(laps);
                }));
            return s.wait();
        }
        if (verb == "create" || verb == "update") {
            std::map<std::string, std::string> fields;
            // Where the fields start: create has only the family before them, while update also
            // has the ID or URI in words[2].
            const std::size_t from = verb == "create" ? 2 : 3;
            if (verb == "update" && words.size() < 3)
                return fail("update needs an ID or URI", kUsage);
            if (!parse_fields(words, from, fields, error)) return fail(error, kUsage);
            // A plain success is reported as an update; a created object is answered by a redirect
            // to its address, which the handler below prints.
            auto c = s.callbacks([&s, words](const VantorResult& r) {
                std::printf("Updated %s\n", r.address.c_str());
                s.finish(0);
            });
            c.redirect = [&s](const VantorRedirect& r, const VantorData&) {
                std::printf("Created %s %s\n", r.object_type.c_str(), r.location.c_str());
                s.finish(0);
            };
            if (verb == "create")
                res.create(fields, c, ids);
            else
                res.update(res.address_of(words[2], ids), fields, c);
            return s.wait();
        }
        if (verb == "delete") {
            // Exactly one target, so extra words stop the command before anything is deleted.
            if (words.size() != 3) return fail("delete needs one ID or URI", kUsage);
            res.delete_(res.address_of(words[2], ids), s.callbacks([&s](const VantorResult& r) {
                std::printf("Deleted %s\n", r.address.c_str());
                s.finish(0);
            }));
            return s.wait();
        }
        if (verb == "rate") {
            long long rating = -1;
            if (family_name != "presets" || words.size() != 4 || !number(words[3], rating))
                return fail("usage: dravik-cli cloud rate presets ID N [--report]", kUsage);
            // Given no success handler: a new rating is answered by a redirect, and that handler
            // ends the run.
            auto c = s.callbacks({});
            c.redirect = [&s](const VantorRedirect& r, const VantorData&) {
                std::printf("Created %s %s\n", r.object_type.c_str(), r.location.c_str());
                s.finish(0);
            };
            // create_rating takes a bare ID, so a URI is cut after its last slash: one that ends
            // in /presets/42 gives 42.
            const std::string id = words[2].find("://") == std::string::npos
                                       ? words[2]
                                       : words[2].substr(words[2].rfind('/') + 1);
            api->ratings.create_rating("presets", id, static_cast<int>(rating),
                                       report ? std::optional<int>(1) : std::nullopt, c);
            return s.wait();
        }
    } catch (const std::invalid_argument& e) {
        // Arguments from which no request can be made end as usage errors, not as failures of the
        // cloud.
        return fail(e.what(), kUsage);
    } catch (const NoEndpointOrIdsProvided& e) {
        // The hint names the two options that supply the missing parent ids.
        return fail(std::string(e.what()) + " (--event, --device)", kUsage);
    }
    // Reached only after the log-in and family checks, so without a stored token an unknown verb
    // reports "not logged in" instead.
    return fail("unknown cloud command '" + verb + "'\nusage: dravik-cli " + kUsageText, kUsage);
}

const CliRegistrar registrar("cloud", kUsageText, run_cloud);

}  // namespace
}  // namespace dravik::cli
