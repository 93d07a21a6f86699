// The cloud client against a recording peer on 127.0.0.1: the form of every
// request, paging, redirects, failure types and the records.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "cloud/recording_server.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::RecordedRequest;
using test::RecordingServer;
using Multi = std::multimap<std::string, std::string>;

// A user record that parses as it stands, with links null and several texts empty. The records
// test erases one member from a copy to show that the member is required.
const nlohmann::json kUser = {{"id", 7},
                              {"URI", "u"},
                              {"username", "demo"},
                              {"description", ""},
                              {"avatar_url", ""},
                              {"profile_image_url", ""},
                              {"links", nullptr},
                              {"friendships_uri", ""},
                              {"followers_uri", ""},
                              {"events_uri", ""},
                              {"venues_uri", ""}};

// Has one slot for each way a call can end. Keeping them apart lets a test check both that the
// expected callback ran and that another did not.
struct Outcome {
    std::optional<VantorResult> success;
    std::optional<VantorFailure> failure;
    std::optional<VantorRedirect> redirect;
    bool done() const { return success || failure || redirect; }
};

// Gives each test its own server, manual clock and client. The client is declared after the clock
// it is constructed with, so it is destroyed first.
class CloudClient : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        // Must come before the client is built, because the VantorAPI constructor throws when no
        // application is registered. The registration is global, so TearDown removes it again.
        register_vantor_application("app-id", "s3cret", server.base());
        api = std::make_unique<VantorAPI>(VantorToken{"tok+en/=", "bearer", 1}, clock);
    }
    void TearDown() override { unregister_vantor_application(); }

    // The callbacks hold a reference to the outcome, so it has to stay alive until the call has
    // ended.
    VantorCallbacks callbacks(Outcome& o) {
        VantorCallbacks c;
        c.success = [&o](const VantorResult& r) { o.success = r; };
        c.failure = [&o](const VantorFailure& f) { o.failure = f; };
        c.redirect = [&o](const VantorRedirect& r, const VantorData&) { o.redirect = r; };
        return c;
    }
    // Starts a call and waits up to 10 seconds for one of its callbacks. On a timeout the
    // expectation fails and the returned outcome has no slot set, so tests assert on a slot before
    // reading it.
    Outcome run(const std::function<void(VantorCallbacks)>& call) {
        Outcome o;
        call(callbacks(o));
        EXPECT_TRUE(test::wait_for([&] { return o.done(); }, 10000, &clock));
        return o;
    }

    RecordingServer server;
    ManualClock clock;
    std::unique_ptr<VantorAPI> api;
};

// Pairs one client call with the request it must produce. The call receives the server's base
// address because that is known just at run time, and some methods take a full address. The maps
// are ordered by key, so the order in which parameters were sent does not matter.
struct FormCase {
    std::string name;
    std::function<void(VantorAPI&, VantorCallbacks, const std::string& base)> call;
    std::string method, path;
    Multi query, form;
};

TEST_F(CloudClient, EveryFacadeCallSendsItsRequestForm) {
    // These characters have a meaning of their own in a query or form, or need percent encoding,
    // so the text arrives unchanged only if it was encoded properly.
    const std::string odd = "a+b & c=d \xC3\xBC%";  // "+", "&", "=", non-ASCII, "%"
    const std::vector<FormCase> cases = {
        {"account",
         [](VantorAPI& a, VantorCallbacks c, auto&) { a.account.get(std::move(c)); },
         "GET",
         "/api/v1/account",
         {{"expand", "False"}},
         {}},
        {"events list capped",
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // Out-of-range paging is clamped rather than refused: start -3 becomes 0 and per_page
             // 250 becomes 100.
             a.events.list({.start = -3, .per_page = 250}, std::move(c));
         },
         "GET",
         "/api/v1/events",
         {{"expand", "True"}, {"start", "0"}, {"per_page", "100"}},
         {}},
        {"presets search",
         [&odd](VantorAPI& a, VantorCallbacks c, auto&) {
             // The flag travels as the word False, next to the caller's own parameters.
             a.presets.list({.params = {{"type", "dvk_dash"}, {"search", odd}}, .expand = false},
                            std::move(c));
         },
         "GET",
         "/api/v1/presets",
         {{"type", "dvk_dash"}, {"search", odd}, {"expand", "False"}},
         {}},
        {"my presets",
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // The quiet parameter is expected here alone; the list calls that leave it unset send
             // no such parameter.
             a.presets.list_my({.params = {{"type", "can"}}, .quiet = true}, std::move(c));
         },
         "GET",
         "/api/v1/users/me/presets",
         {{"type", "can"}, {"expand", "True"}, {"quiet", "True"}},
         {}},
        {"eventdevices by id",
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // The id goes into the path, between events and devices, and not into the query.
             a.eventdevices.list({.ids = {"12"}}, std::move(c));
         },
         "GET",
         "/api/v1/events/12/devices",
         {{"expand", "True"}},
         {}},
        {"livestreams",
         [](VantorAPI& a, VantorCallbacks c, auto&) { a.livestreams.list({}, std::move(c)); },
         "GET",
         "/api/v1/livestreams",
         {{"expand", "True"}},
         {}},
        {"user get",
         [](VantorAPI& a, VantorCallbacks c, const std::string& b) {
             a.users.get(b + "/api/v1/users/7", std::move(c));
         },
         "GET",
         "/api/v1/users/7",
         {{"expand", "False"}},
         {}},
        {"preset create",
         [&odd](VantorAPI& a, VantorCallbacks c, auto&) {
             // Each field name is wrapped as preset[...]. The text "true" for private becomes "1",
             // while the JSON in preset_data goes out as the text it is.
             a.presets.create({{"name", odd},
                               {"type", "dvk_dash"},
                               {"private", "true"},
                               {"preset_data", "{\"a\":1}"}},
                              std::move(c));
         },
         "POST",
         "/api/v1/presets",
         {},
         {{"preset[name]", odd},
          {"preset[type]", "dvk_dash"},
          {"preset[private]", "1"},
          {"preset[preset_data]", "{\"a\":1}"}}},
        {"event update",
         [](VantorAPI& a, VantorCallbacks c, const std::string& b) {
             // An update sends just the fields it is given, wrapped in event[...], to the record's
             // own address.
             a.events.update(b + "/api/v1/events/3", {{"title", "Race day"}, {"venue_id", "9"}},
                             std::move(c));
         },
         "PUT",
         "/api/v1/events/3",
         {},
         {{"event[title]", "Race day"}, {"event[venue_id]", "9"}}},
        {"device delete",
         [](VantorAPI& a, VantorCallbacks c, const std::string& b) {
             // address_of builds the full address from the id and the registered base, so the base
             // argument is not needed here.
             a.devices.delete_(a.devices.address_of("5"), std::move(c));
             (void)b;
         },
         "DELETE",
         "/api/v1/devices/5",
         {},
         {}},
        {"alert message",
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // Two ids fill the two gaps in the path in order: event 4, then device 8.
             a.alertmessages.create({{"message", "Box now"}, {"priority", "1"}}, std::move(c),
                                    {"4", "8"});
         },
         "POST",
         "/api/v1/events/4/devices/8/alertmessages",
         {},
         {{"alertmessage[message]", "Box now"}, {"alertmessage[priority]", "1"}}},
        {"rating",
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // The type name is lowered for the path, and a rating of 0 is still sent rather than
             // dropped as empty.
             a.ratings.create_rating("Presets", "7", 0, 1, std::move(c));
         },
         "POST",
         "/api/v1/presets/7/ratings",
         {},
         {{"rating[rating]", "0"}, {"rating[report]", "1"}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Requests pile up in the server across the cases, so the count beforehand shows that this
        // call sent exactly one.
        const std::size_t before = server.requests().size();
        run([&](VantorCallbacks c) { tc.call(*api, std::move(c), server.base()); });
        const auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), before + 1);
        const RecordedRequest& r = reqs.back();
        EXPECT_EQ(r.method, tc.method);
        EXPECT_EQ(r.path, tc.path);
        EXPECT_EQ(r.query, tc.query);
        EXPECT_EQ(r.form, tc.form);
        // The token goes into the header as it is; its plus, slash and equals signs are not
        // percent-encoded.
        EXPECT_EQ(r.headers.at("Authorization"), "Bearer tok+en/=");
        EXPECT_EQ(r.headers.at("Accept"), "application/json");
        // Expected on every case, including GET and DELETE, which have no form.
        EXPECT_EQ(r.headers.at("Content-Type"), "application/x-www-form-urlencoded");
    }
}

TEST_F(CloudClient, LoginSendsThePasswordGrantWithPlainApplicationCredentials) {
    // The numeric created_at of this answer must come back as the token's created value.
    server.answer([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":"abc","token_type":"bearer","created_at":1700000000})",
                        "application/json");
    });
    Outcome o = run([&](VantorCallbacks c) {
        vantor_login(clock, "demo@dravik.local", "p+ss &word", std::move(c));
    });
    // A login succeeds with a token in the result, so both levels are checked before the token is
    // read.
    ASSERT_TRUE(o.success && o.success->token);
    EXPECT_EQ(o.success->token->token, "abc");
    EXPECT_EQ(o.success->token->created, 1700000000);
    const auto r = server.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/oauth/token");
    // The id and secret are expected as plain text after Basic, not in base64.
    EXPECT_EQ(r.headers.at("Authorization"), "Basic app-id:s3cret");
    EXPECT_EQ(r.form, (Multi{{"grant_type", "password"},
                             {"username", "demo@dravik.local"},
                             {"password", "p+ss &word"}}));
}

// A parameter already in the address wins over one passed in: start=10 stays, the passed start=0
// is left out, and the new type is appended with an ampersand. This is what lets a caller pass the
// same parameters along with each next-page address.
TEST(CloudQuery, NextPageAddressesKeepTheirOwnParameters) {
    EXPECT_EQ(add_query("http://h/x", {}), "http://h/x");
    EXPECT_EQ(add_query("http://h/x", {{"a", "1 2"}}), "http://h/x?a=1%202");
    EXPECT_EQ(add_query("http://h/x?start=10&per_page=10", {{"start", "0"}, {"type", "can"}}),
              "http://h/x?start=10&per_page=10&type=can");
    // An address that already ends in a question mark gets no second one and no ampersand.
    EXPECT_EQ(add_query("http://h/x?", {{"b", "+"}}), "http://h/x?b=%2B");
    EXPECT_EQ(form_encode({{"k[n]", "\xC3\xA9&="}}), "k%5Bn%5D=%C3%A9%26%3D");
}

// Five records in pages of two arrive as 0 and 1, then 2 and 3, then 4. The client must take each
// following address from the answer instead of computing it.
TEST_F(CloudClient, PagingFollowsNextUriToTheLastPage) {
    server.answer([this](const httplib::Request& req, httplib::Response& res) {
        // A missing start counts as 0.
        const int start = req.has_param("start") ? std::stoi(req.get_param_value("start")) : 0;
        nlohmann::json page = {{"total", 5}, {"presets", nlohmann::json::array()}};
        for (int i = start; i < std::min(start + 2, 5); ++i)
            page["presets"].push_back({{"id", i}, {"URI", "p" + std::to_string(i)}});
        // Starts 0 and 2 announce 2 and 4 as the next page; at start 4 the sum is 6, so the member
        // is left out and paging ends.
        if (start + 2 < 5)
            page["nextURI"] = server.base() + "/api/v1/presets?start=" + std::to_string(start + 2) +
                              "&per_page=2&type=can";
        res.set_content(page.dump(), "application/json");
    });
    std::vector<int> ids;
    std::string next;
    int pages = 0;
    do {
        // The first round has an empty address and uses the presets endpoint. Later rounds pass
        // the same parameters again, and those already in the next address must not be added
        // twice.
        Outcome o = run([&](VantorCallbacks c) {
            api->presets.list(
                {.address = next, .params = {{"type", "can"}}, .start = 0, .per_page = 2},
                std::move(c));
        });
        ASSERT_TRUE(o.success && o.success->page);
        ++pages;
        for (const auto& rec : (*o.success->page)["presets"])
            ids.push_back(rec.get("preset_id").get<int>());
        // A page without a next address gives an empty text, which ends the loop. The limit of 10
        // pages stops the test if paging never ends.
        next = o.success->page->next_uri.value_or("");
    } while (!next.empty() && pages < 10);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4}));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The next page's own start stands; nothing is repeated.
    EXPECT_EQ(reqs[1].query.count("start"), 1u);
    EXPECT_EQ(reqs[1].query.find("start")->second, "2");
    // Finding the query right after the path proves that the server's own parameters kept their
    // order and that just the missing expand was added behind them.
    EXPECT_EQ(reqs[2].raw_target.find("?start=4&per_page=2&type=can&expand=True"),
              std::string("/api/v1/presets").size());
}

// A successful create is answered with a redirect to the new record. The client reports its
// address and does not report a success as well.
TEST_F(CloudClient, CreateIsReportedAsARedirectOnly) {
    server.answer([this](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", server.base() + "/api/v1/presets/99");
    });
    Outcome o = run([&](VantorCallbacks c) { api->presets.create({{"name", "x"}}, std::move(c)); });
    // Lets the clock finish its pending work before the checks below.
    clock.run_pending();
    ASSERT_TRUE(o.redirect);
    EXPECT_FALSE(o.success);
    // The type is the singular record name, not the plural used in the path.
    EXPECT_EQ(o.redirect->object_type, "preset");
    EXPECT_EQ(o.redirect->location, server.base() + "/api/v1/presets/99");
}

// Progress reaches the caller on the clock's thread, growing to the whole
// answer, and before the result.
TEST_F(CloudClient, ProgressIsReportedOnTheClockBeforeTheResult) {
    // The notes alone take 3 << 20 = 3145728 bytes, which makes the answer large enough for
    // progress to be worth reporting.
    const nlohmann::json body = {
        {"preset", {{"id", 5}, {"URI", "u"}, {"notes", std::string(3 << 20, 'n')}}}};
    const std::string text = body.dump();
    server.answer([text](const httplib::Request&, httplib::Response& res) {
        res.set_content(text, "application/json");
    });
    // Keeps what each progress call saw, so that thread, order and growth can be checked once the
    // call is over.
    struct Report {
        std::int64_t current, total;
        std::thread::id thread;
        bool after_result;
    };
    std::vector<Report> reports;
    // Builds the callbacks by hand instead of using run(), because progress and the caller's data
    // must be set before the call starts.
    Outcome o;
    VantorCallbacks c = callbacks(o);
    c.data = {{"mine", 1}};
    c.progress = [&](std::int64_t current, std::int64_t total, const VantorData& data) {
        // The caller's own data must come back with each report.
        EXPECT_EQ(data.value("mine", 0), 1);
        // o.done() is evaluated at the moment of the report, so a report that came after the
        // result is caught.
        reports.push_back({current, total, std::this_thread::get_id(), o.done()});
    };
    api->presets.get(server.base() + "/api/v1/presets/5", std::move(c));
    ASSERT_TRUE(test::wait_for([&] { return o.done(); }, 10000, &clock));
    ASSERT_TRUE(o.success) << (o.failure ? o.failure->message : "");
    EXPECT_EQ(o.success->record->text("notes").size(), std::size_t(3) << 20);
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].thread, std::this_thread::get_id());
        EXPECT_FALSE(reports[i].after_result);
        // Equal neighbours are allowed; the count must just not go backwards.
        if (i) EXPECT_GE(reports[i].current, reports[i - 1].current);
    }
    // The last report must cover the whole body, with current and total both equal to its length.
    EXPECT_EQ(reports.back().current, static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(reports.back().total, static_cast<std::int64_t>(text.size()));
}

// One server answer, one call and the failure type and status it must lead to. The status is that
// of the HTTP answer, or 0 when nothing was sent.
struct FailureCase {
    std::string name;
    RecordingServer::Answer answer;
    std::function<void(VantorAPI&, VantorCallbacks, const std::string& base)> call;
    std::string type;  // "" for success
    int status;
};

TEST_F(CloudClient, EveryBadOutcomeReachesFailureWithItsType) {
    // Builds an answer that holds its own copy of the body, since the server calls it later.
    auto json = [](int status, std::string body) {
        return [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        };
    };
    auto get_preset = [](VantorAPI& a, VantorCallbacks c, const std::string& b) {
        a.presets.get(b + "/api/v1/presets/1", std::move(c));
    };
    // A status of 200 is not enough for success: the body must also parse, hold the expected
    // record and contain its required members. The size case sends 33 MiB, one above the limit,
    // and the nesting case opens a million arrays, which must end as an ordinary failure and not
    // exhaust the stack.
    const std::vector<FailureCase> cases = {
        {"401", json(401, R"({"error":"invalid_token"})"), get_preset, "failure", 401},
        {"500 html", json(500, "<html>oops</html>"), get_preset, "failure", 500},
        {"200 not json", json(200, "not json"), get_preset, "failure", 200},
        {"200 lacks member", json(200, R"({"preset":{"URI":"x"}})"), get_preset, "failure", 200},
        {"200 lacks record", json(200, R"({"other":1})"), get_preset, "failure", 200},
        {"page lacks total", json(200, R"({"presets":[]})"),
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // An empty list is no problem in itself; the missing total makes the page invalid.
             a.presets.list({.params = {{"type", "x"}}}, std::move(c));
         },
         "failure", 200},
        {"over 32 MiB", json(200, std::string(33 * 1024 * 1024, ' ')), get_preset, "failure", 200},
        {"200 nested too deep",
         json(200, R"({"preset": {"id": 1, "URI": "x", "name": )" + std::string(1000000, '[') +
                       std::string(1000000, ']') + "}}"),
         get_preset, "failure", 200},
        {"null account", json(200, R"({"account":null})"),
         [](VantorAPI& a, VantorCallbacks c, auto&) { a.account.get(std::move(c)); }, "None", 200},
        {"create answered 200", json(200, "{}"),
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // A create is expected to end in a redirect, so even a well-formed 200 counts as a
             // failure.
             a.devices.create({{"name", "d"}}, std::move(c));
         },
         "failure", 200},
        {"204 delete", [](const httplib::Request&, httplib::Response& res) { res.status = 204; },
         [](VantorAPI& a, VantorCallbacks c, const std::string& b) {
             // This is the one case that succeeds: a delete answered with 204 has no body to
             // parse.
             a.presets.delete_(b + "/api/v1/presets/1", std::move(c));
         },
         "", 204},
        {"other origin unsent", json(200, "{}"),
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             // The address differs from the registered base in host and port, so the request,
             // which would carry the token, is refused before it is sent.
             a.presets.get("http://127.0.0.2:1/api/v1/presets/1", std::move(c));
         },
         "error", 0},
        {"http off loopback unsent", json(200, "{}"),
         [](VantorAPI& a, VantorCallbacks c, auto&) {
             a.presets.get("http://example.com/api/v1/presets/1", std::move(c));
         },
         "error", 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        server.answer(tc.answer);
        const std::size_t before = server.requests().size();
        Outcome o = run([&](VantorCallbacks c) { tc.call(*api, std::move(c), server.base()); });
        // Without a body the response stays null, but the result still names the address that was
        // deleted.
        if (tc.type.empty()) {
            ASSERT_TRUE(o.success);
            EXPECT_TRUE(o.success->response.is_null());
            EXPECT_EQ(o.success->address, server.base() + "/api/v1/presets/1");
            continue;
        }
        ASSERT_TRUE(o.failure);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.failure->failure_type, tc.type);
        EXPECT_EQ(o.failure->status, tc.status);
        // The type "error" covers calls that got no HTTP answer; in this table those are the two
        // refused addresses, so the server's count must not have moved.
        if (tc.type == "error") {
            EXPECT_EQ(server.requests().size(), before);  // nothing sent
        }
    }
}

// Starting a server and deleting it yields a loopback port that was just free, so the connection
// is refused at once instead of waiting for a timeout.
TEST_F(CloudClient, NoAnswerIsAnErrorAndMarkedUnreachable) {
    RecordingServer* gone = new RecordingServer;
    const std::string base = gone->base();
    delete gone;  // the port now refuses connections
    // Registering again replaces the base address, so the client built next talks to the closed
    // port.
    register_vantor_application("app-id", "s3cret", base);
    VantorAPI api2(VantorToken{"t", "bearer", 1}, clock);
    Outcome o = run([&](VantorCallbacks c) { api2.account.get(std::move(c)); });
    ASSERT_TRUE(o.failure);
    EXPECT_EQ(o.failure->failure_type, "error");
    // This flag tells a network fault from a request that was refused locally, which has the same
    // type.
    EXPECT_TRUE(o.failure->network_unreachable);
}

TEST(CloudApplication, NothingIsSentWithoutARegisteredApplication) {
    // The registration is shared by the whole process, so it is cleared first in case something
    // left one behind.
    unregister_vantor_application();
    ManualClock clock;
    EXPECT_THROW(VantorAPI(VantorToken{}, clock), VantorApplicationNotRegistered);
    EXPECT_THROW(vantor_login(clock, "a", "b", {}), VantorApplicationNotRegistered);
}

// These mistakes throw from the call itself instead of reaching the failure callback, so empty
// callbacks are enough here.
TEST(CloudApplication, ListsWithoutAddressOrIdsAreRefused) {
    register_vantor_application("id", "", "http://127.0.0.1:9");
    ManualClock clock;
    VantorAPI api(VantorToken{"t", "bearer", 1}, clock);
    EXPECT_THROW(api.devices.list({}, {}), NoEndpointOrIdsProvided);
    EXPECT_THROW(api.eventdevices.list({}, {}), NoEndpointOrIdsProvided);
    // The path needs an event id and a device id; one of the two is not enough.
    EXPECT_THROW(api.alertmessages.create({{"message", "m"}}, {}, {"1"}), NoEndpointOrIdsProvided);
    // A field name that presets do not know is refused instead of being sent along.
    EXPECT_THROW(api.presets.create({{"colour", "red"}}, {}), std::invalid_argument);
    unregister_vantor_application();
}

// Preset members other than id and URI may be absent. They then read as null, and to_json writes
// them all in a fixed order, whatever the input held.
TEST(CloudRecords, OptionalMembersReadAsNullRequiredOnesAreEnforced) {
    const auto preset =
        VantorRecord::from_json(VantorPreset::type(), {{"id", 3}, {"URI", "x"}, {"name", "Dash"}});
    EXPECT_TRUE(preset.get("rating").is_null());
    EXPECT_EQ(preset.text("name"), "Dash");
    EXPECT_EQ(
        preset.to_json().dump(),
        R"({"id":3,"URI":"x","name":"Dash","notes":null,"preset_data":null,"type":null,"private":null,)"
        R"("rating":null,"rating_count":null,"user_uri":null,"preview_image_url":null,"updated":null,"created":null})");
    EXPECT_NO_THROW(VantorRecord::from_json(VantorUser::type(), kUser));
    // Works on a copy, because the shared record must stay complete.
    auto no_name = kUser;
    no_name.erase("username");
    EXPECT_THROW(VantorRecord::from_json(VantorUser::type(), no_name), VantorFormatError);
    const auto ed = VantorRecord::from_json(VantorEventDevice::type(), {{"id", 1}, {"URI", "u"}});
    // An absent channel list reads as an empty array rather than null, so it can be iterated
    // without a check.
    EXPECT_EQ(ed.get("channels"), nlohmann::ordered_json::array());
    // The creation time is missing here, and a token is not accepted without it.
    EXPECT_THROW(VantorToken::from_json({{"access_token", "a"}, {"token_type", "b"}}),
                 VantorFormatError);
}

// device_uri may be absent or null and ack_time may be null, but the message text itself is
// required.
TEST(CloudRecords, AnAlertMessagePostedThroughRestNeedsNoDevice) {
    const nlohmann::json message = {
        {"id", 4},          {"URI", "m"},    {"send_time", 1700000000}, {"ack_time", nullptr},
        {"message", "Box"}, {"priority", 1}, {"sender_id", 7},          {"eventdevice_uri", "e"},
        {"user_uri", "u"}};
    const auto read = VantorRecord::from_json(VantorAlertMessage::type(), message);
    EXPECT_TRUE(read.get("device_uri").is_null());
    EXPECT_TRUE(read.get("ack_time").is_null());
    // Null and absent are separate cases for the parser, so the same record is read again with the
    // member present.
    auto with_null = message;
    with_null["device_uri"] = nullptr;
    EXPECT_NO_THROW(VantorRecord::from_json(VantorAlertMessage::type(), with_null));
    auto no_text = message;
    no_text.erase("message");
    EXPECT_THROW(VantorRecord::from_json(VantorAlertMessage::type(), no_text), VantorFormatError);
}

}  // namespace
}  // namespace dravik
