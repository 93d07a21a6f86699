// Who reaches what at the local cloud service, over real HTTP on 127.0.0.1:
// records under private and deleted events, paths naming another event,
// pit messages between the car's owner and the event's only, the log-in
// throttle, the cost of a wrong password, and the data folder's permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "cloud/cloud_options.h"
#include "cloud/cloud_store.h"
#include "local_service.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using cloud_test::Answer;
using cloud_test::Service;
using json = nlohmann::json;

// The id at the end of a created record's address.
std::string created_id(const Answer& a) {
    // Another status is recorded as a failure but the helper still returns. A missing Location
    // gives "", where rfind finds nothing, npos + 1 wraps to 0 and substr yields "". An address
    // ending in /events/12 gives "12".
    EXPECT_EQ(a.status, 302) << a.body;
    const std::string location = a.header("Location");
    return location.substr(location.rfind('/') + 1);
}

// Three users take three roles: demo owns the seeded car and its event e1, rival owns the event e2
// that demo's car also joins, and third owns neither. With these apart, each row of the table can
// tell a refusal for the car's owner from one for the event's owner or a bystander.
TEST(CloudAccess, RecordsUnderEventsAndPitMessagesReachOnlyWhoMaySeeThem) {
    test::TempDir dir;
    Service s(cloud_test::local_options(dir.path()));
    // The user is added through a second store on the database file the running service uses. The
    // password has to be the one log_in() sends for every user.
    cloud::CloudStore(dir.file("cloud.sq3")).add_user("third@dravik.local", "third", "dravik-demo");
    const std::string demo = s.log_in("demo@dravik.local"), rival = s.log_in("rival@dravik.local"),
                      third = s.log_in("third@dravik.local");
    // Seeded: demo's public event with demo's live car, its laps and a pit message.
    const json ed1 = s.call("GET", "/api/v1/livestreams", demo).doc()["eventdevices"][0];
    const std::string e1 = std::to_string(ed1["event_id"].get<std::int64_t>());
    const std::string d1 = std::to_string(ed1["id"].get<std::int64_t>());
    // dump() turns the numeric id into its digits, which serve both as a form value and as the end
    // of an address. Every car made below is this same device placed in another event.
    const std::string device = ed1["device_id"].dump();
    // The message is read through the service, so the seeded data must hold at least one under
    // this car. With an empty list the get() would throw and end the test here.
    const std::string a1 = std::to_string(
        s.call("GET", "/api/v1/events/" + e1 + "/devices/" + d1 + "/alertmessages", demo)
            .doc()["alertmessages"][0]["id"]
            .get<std::int64_t>());
    auto event = [&](const std::string& token, const std::string& is_private) {
        return created_id(s.call("POST", "/api/v1/events", token,
                                 {{"event[title]", "E"}, {"event[private]", is_private}}));
    };
    // The token is the car owner's, who need not own the event: car(demo, e2) puts demo's device
    // in rival's event. The id returned belongs to the device's entry in that event, not to the
    // device.
    auto car = [&](const std::string& token, const std::string& in_event) {
        return created_id(s.call("POST", "/api/v1/events/" + in_event + "/devices", token,
                                 {{"eventdevice[device_id]", device}}));
    };
    // The declarators run from left to right, so e2 has its id before car() builds a path from it.
    const std::string e2 = event(rival, "0"), d2 = car(demo, e2);  // demo's car at rival's event
    const std::string e3 = event(demo, "1"), d3 = car(demo, e3);   // demo's private event
    const std::string e4 = event(demo, "0"), d4 = car(demo, e4);
    // The car is added before its event goes, so the rows on e4 and d4 name a car that did exist.
    // The test stops if the deletion fails, as those rows would then mean nothing.
    ASSERT_EQ(s.call("DELETE", "/api/v1/events/" + e4, demo).status, 204);
    // At pit1 the car and the event both belong to demo. At pit2 the car is demo's and the event
    // rival's, so both of them may write and read there while third is refused.
    const std::string pit1 = "/api/v1/events/" + e1 + "/devices/" + d1 + "/alertmessages";
    const std::string pit2 = "/api/v1/events/" + e2 + "/devices/" + d2 + "/alertmessages";
    const std::string lap1 =
        s.call("GET", "/api/v1/events/" + e1 + "/devices/" + d1 + "/laps", demo)
            .doc()["laps"][0]["id"]
            .dump();
    const VantorParams message = {{"alertmessage[message]", "Box"}};

    // The rows run in order against one service, so a message taken by one row is there for the
    // later ones. Where a row expects 404 for an existing record, the answer does not tell it from
    // a record that does not exist; 403 is expected for the message lists and for posts to
    // another's car.
    struct Case {
        std::string name, token, method, target;
        VantorParams form;
        int status;
    } cases[] = {
        {"a public event's cars", rival, "GET", "/api/v1/events/" + e1 + "/devices", {}, 200},
        {"a private event's cars", rival, "GET", "/api/v1/events/" + e3 + "/devices", {}, 404},
        {"its owner lists them", demo, "GET", "/api/v1/events/" + e3 + "/devices", {}, 200},
        {"a car at a private event",
         rival,
         "GET",
         "/api/v1/events/" + e3 + "/devices/" + d3,
         {},
         404},
        {"its laps", rival, "GET", "/api/v1/events/" + e3 + "/devices/" + d3 + "/laps", {}, 404},
        {"a car at a deleted event",
         demo,
         "GET",
         "/api/v1/events/" + e4 + "/devices/" + d4,
         {},
         404},
        {"a car under another event",
         demo,
         "GET",
         "/api/v1/events/" + e1 + "/devices/" + d3,
         {},
         404},
        {"a change under another event",
         demo,
         "PUT",
         "/api/v1/events/" + e1 + "/devices/" + d3,
         {{"eventdevice[name]", "x"}},
         404},
        {"laps under another event",
         demo,
         "GET",
         "/api/v1/events/" + e3 + "/devices/" + d1 + "/laps",
         {},
         404},
        {"a lap of a public event", rival, "GET", "/api/v1/laps/" + lap1, {}, 200},
        {"another's pit messages", rival, "GET", pit1, {}, 403},
        {"one of them", rival, "GET", pit1 + "/" + a1, {}, 404},
        {"the car owner's own", demo, "GET", pit1 + "/" + a1, {}, 200},
        {"one under another event",
         demo,
         "GET",
         "/api/v1/events/" + e2 + "/devices/" + d1 + "/alertmessages/" + a1,
         {},
         404},
        {"a message to another's car", rival, "POST", pit1, message, 403},
        {"a message from a bystander", third, "POST", pit2, message, 403},
        {"the bystander reads none", third, "GET", pit2, {}, 403},
        {"the event owner's message", rival, "POST", pit2, message, 302},
        {"the car owner's message", demo, "POST", pit2, message, 302},
        {"the event owner reads them", rival, "GET", pit2, {}, 200},
        {"a message to a car at a deleted event", demo, "POST",
         "/api/v1/events/" + e4 + "/devices/" + d4 + "/alertmessages", message, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // call() sends the form for POST and PUT, so the empty forms of the GET rows play no part.
        // Redirects are not followed, which is why a created record shows as 302.
        const Answer a = s.call(c.method, c.target, c.token, c.form);
        EXPECT_EQ(a.status, c.status) << a.body;
    }

    // A message made through REST names its car's device.
    const Answer made = s.call("POST", pit1, demo, message);
    // Location holds an absolute address, while call() takes a path, so the base address is cut
    // off first.
    const json alert =
        s.call("GET", s.path_of(made.header("Location")), demo).doc()["alertmessage"];
    EXPECT_EQ(alert["device_uri"], s->base_url() + "/api/v1/devices/" + device) << alert.dump();

    // A live car under an event that turns private leaves others' live list.
    cloud::CloudStore store(dir.file("cloud.sq3"));
    // The event is read back whole and changed in one field, so update() writes the other fields
    // as they were. The ASSERT guards the dereference below.
    auto event1 = store.get("event", std::stoll(e1));
    ASSERT_TRUE(event1);
    event1->is_private = true;
    // The change goes into the database behind the service's back, so the lists below are right
    // only if the service reads the event's state afresh for a request.
    store.update(*event1);
    EXPECT_EQ(s.call("GET", "/api/v1/livestreams", rival).doc()["total"], 0);
    // One car still live for demo shows that the 0 for rival comes from the event's privacy and
    // not from the car having gone offline.
    EXPECT_EQ(s.call("GET", "/api/v1/livestreams", demo).doc()["total"], 1);
}

TEST(CloudLogIn, RepeatedFailuresLockTheAccountAndTheAddressForAWhile) {
    test::TempDir dir;
    cloud::CloudOptions options = cloud_test::local_options(dir.path());
    options.login_failures = 3;
    // Far longer than the table takes, however slowly a busy machine checks
    // the passwords: no count or lock runs out between two attempts.
    options.login_lockout_ms = 60000;
    Service s(options);
    struct Attempt {
        std::string name, user, password, source;
        int status;
    } attempts[] = {
        {"1st wrong", "demo@dravik.local", "guess", "127.0.0.2", 401},
        {"2nd wrong", "demo@dravik.local", "guess", "127.0.0.2", 401},
        {"3rd wrong", "demo@dravik.local", "guess", "127.0.0.2", 401},
        {"the account is locked, the right password too", "demo@dravik.local", "dravik-demo",
         "127.0.0.3", 429},
        {"the address is locked for other accounts", "rival@dravik.local", "dravik-demo",
         "127.0.0.2", 429},
        {"others elsewhere are not", "rival@dravik.local", "dravik-demo", "127.0.0.3", 200},
        {"unknown accounts count alike", "nobody@dravik.local", "guess", "127.0.0.4", 401},
        {"", "nobody@dravik.local", "guess", "127.0.0.4", 401},
        {"", "nobody@dravik.local", "guess", "127.0.0.5", 401},
        {"an unknown account is locked alike", "nobody@dravik.local", "guess", "127.0.0.6", 429},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        const Answer answer = s.log_in_answer(a.user, a.password, a.source);
        EXPECT_EQ(answer.status, a.status) << answer.body;
        if (a.status == 429) {
            // The wait is given in whole seconds and must be at least 1. A missing header makes
            // stoi throw, which fails the test as well.
            EXPECT_GE(std::stoi(answer.header("Retry-After")), 1);
            // rfind with position 0 can match at the start only, so this checks the beginning of
            // the text and leaves the rest free.
            EXPECT_EQ(answer.doc().value("error", "").rfind("too many failed log-ins", 0), 0u)
                << answer.body;
        }
    }

    // A short lock runs out, and the right password is taken again then.
    test::TempDir brief_dir;
    // Service took its own copy of the options, so the first one keeps its long lock while these
    // are changed. The new data folder gives the second service a database of its own.
    options.data_dir = brief_dir.path();
    options.login_lockout_ms = 300;
    Service brief(options);
    // The failure that reaches the limit is itself still answered 401; the lock shows from the
    // next attempt on.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(brief.log_in_answer("demo@dravik.local", "guess", "127.0.0.2").status, 401);
    // Each poll is a real log-in with the right password, refused while the lock holds. The first
    // 200 ends the wait, and 5 s without one fails the test.
    EXPECT_TRUE(test::wait_for(
        [&] {
            return brief.log_in_answer("demo@dravik.local", "dravik-demo", "127.0.0.2").status ==
                   200;
        },
        5000));
}

// The CPU time one wrong password check takes, in microseconds. CPU time of
// this thread, not the wall clock: on a busy machine the wall clock also
// counts the time other processes held the core, and the check runs here.
double check_cpu_us(cloud::CloudStore& store, const std::string& email) {
    timespec start{}, end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    EXPECT_FALSE(store.check_password(email, "not the password"));
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The nanosecond difference may be negative and the seconds make up for it: from 1 s
    // 999,900,000 ns to 2 s 100,000 ns gives 1,000,000 - 999,800 = 200 us.
    return (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty; of
// five values, index 2 is the middle one.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(CloudLogIn, AWrongPasswordCostsAnUnknownAccountAsMuchAsAKnownOne) {
    // The other tests get this through local_options(), which this one does not use as it works on
    // a store without a service.
    test::ensure_qt_app();
    test::TempDir dir;
    cloud::CloudStore store(dir.file("cloud.sq3"));
    store.add_user("known@dravik.local", "known", "secret");
    std::vector<double> known_us, unknown_us;
    for (int i = 0; i < 5; ++i) {  // in turn, so both kinds meet the same machine
        known_us.push_back(check_cpu_us(store, "known@dravik.local"));
        unknown_us.push_back(check_cpu_us(store, "unknown@dravik.local"));
    }
    // The median of five stays sound with up to two samples thrown off. If a known account costs
    // 80,000 us, an unknown one has to cost more than 20,000 us to pass.
    const double known = median(known_us), unknown = median(unknown_us);
    // Without the dummy hash an unknown account answers in a lookup's time,
    // hundreds of times faster; the margin leaves room for a busy machine.
    EXPECT_GT(unknown, known / 4) << "known " << known << " us, unknown " << unknown << " us";
}

TEST(CloudDataFolder, TheFolderAndItsFilesAreTheOwnersOnly) {
    test::TempDir dir;
    const std::string loose = dir.file("loose");
    // Two starting points are tried: a folder that does not exist yet and one that is already
    // there with wider permissions, holding an empty database file. SQLite takes a file of zero
    // length as a new database.
    ASSERT_EQ(::mkdir(loose.c_str(), 0755), 0);
    test::write_text(loose + "/cloud.sq3", "");
    ::chmod((loose + "/cloud.sq3").c_str(), 0644);
    for (const std::string& folder : {dir.file("new"), loose}) {
        SCOPED_TRACE(folder);
        cloud::CloudOptions options = cloud_test::local_options(folder);
        options.telemetry_port = 0;
        // The modes are read while the service still runs, because SQLite removes the -wal and
        // -shm files when the last connection to a database closes.
        Service s(options);
        s.log_in("demo@dravik.local");  // writes to the log
        // A file that cannot be found gives -1, which matches no mode, so a missing file fails the
        // check too. The mask keeps the permission bits and drops the file type.
        auto mode = [](const std::string& path) {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
        };
        EXPECT_EQ(mode(folder), 0700);
        for (const char* name : {"cloud.sq3", "cloud.sq3-wal", "cloud.sq3-shm", "telemetry.sq3"}) {
            EXPECT_EQ(mode(folder + "/" + name), 0600) << name;
        }
    }
}

TEST(CloudCommandLine, TheLimitsAreOptions) {
    // A row with an error text expects a refusal with exactly that text and has no check. Seconds
    // on the command line become milliseconds in the options, so 0.25 is stored as 250.
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: taken
        std::function<bool(const cloud::CloudOptions&)> check;
    } cases[] = {
        {{"--head-timeout", "0.25"}, "", [](const auto& o) { return o.head_timeout_ms == 250; }},
        {{"--auth-timeout", "2"}, "", [](const auto& o) { return o.auth_timeout_ms == 2000; }},
        {{"--peer-connections", "3", "--telemetry-connections", "5"},
         "",
         [](const auto& o) { return o.peer_connections == 3 && o.telemetry_connections == 5; }},
        {{"--login-failures", "2", "--login-lockout", "0.5"},
         "",
         [](const auto& o) { return o.login_failures == 2 && o.login_lockout_ms == 500; }},
        {{"--head-timeout", "0"},
         "option --head-timeout: '0' is not a number of seconds from 0.01 to 3600",
         {}},
        {{"--peer-connections", "0"},
         "option --peer-connections: '0' is not a number from 1 to 10000",
         {}},
        {{"--login-lockout", "soon"},
         "option --login-lockout: 'soon' is not a number of seconds from 0 to 86400",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // A new object for each row keeps a value set by one row from satisfying the check of
        // another.
        cloud::CloudCommandLine cmd;
        std::string error;
        EXPECT_EQ(cloud::parse_cloud_args(c.args, cmd, error), c.error.empty()) << error;
        EXPECT_EQ(error, c.error);
        // An empty std::function counts as false, so the refused rows skip this; calling it would
        // throw.
        if (c.check) EXPECT_TRUE(c.check(cmd.service));
        // The space after the name makes sure the whole option is found and not the start of a
        // longer one.
        EXPECT_NE(cloud::cloud_usage().find(c.args[0] + " "), std::string::npos) << "not in --help";
    }
}

}  // namespace
}  // namespace dravik
