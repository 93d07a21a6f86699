// The local cloud service's rules over real HTTP on 127.0.0.1: refusals,
// ownership, paging, public collections, previews, ratings, tokens and the
// control commands.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <thread>

#include "cloud/cloud_service.h"
#include "cloud/vantor_request.h"
#include "local_service.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using json = nlohmann::json;

using cloud_test::Answer;
using cloud_test::Service;

// One service, one data directory and two log-ins serve the whole suite, so what one test writes
// is there for the next. The paging test counts exactly 30 dvk_dash presets visible to demo, which
// is why tests that create presets use type "can" and the refused updates must leave the seeded
// names alone. A new test that adds a public dvk_dash preset would break those counts.
class CloudServiceRules : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::ensure_qt_app();
        dir = new test::TempDir;
        service = new Service(dir->path() + "/cloud");
        // Both tokens are taken once and kept for the suite. A test that expires tokens therefore
        // needs a service of its own, as the token test below has.
        demo = (*service).log_in("demo@dravik.local");
        rival = (*service).log_in("rival@dravik.local");
    }
    static void TearDownTestSuite() {
        // The service goes first because its data lives under dir.
        delete service;
        delete dir;
    }
    static inline test::TempDir* dir = nullptr;
    static inline Service* service = nullptr;
    static inline std::string demo, rival;
    Service& s() { return *service; }
};

TEST_F(CloudServiceRules, RefusalsHaveTheirStatusAndAJsonBody) {
    // The lookup uses rival's own token, since demo's lists leave out rival's private presets.
    const std::int64_t rival_private = s().preset_id(rival, "dvk_dash", "Rival private dash");
    const std::int64_t demo_public = s().preset_id(demo, "dvk_dash", "Dash page 1");
    // Without these checks a failed lookup would put a meaningless id in the paths, and the rows
    // expecting 404 would pass for the wrong reason.
    ASSERT_GT(rival_private, 0);
    ASSERT_GT(demo_public, 0);
    const std::string rp = "/api/v1/presets/" + std::to_string(rival_private);
    const std::string dp = "/api/v1/presets/" + std::to_string(demo_public);
    // The rows fix two conventions. Refusals for the log-in, the owner or the address (401, 403,
    // 404) carry "error", while rejected input (422) carries "errors". Another user's private
    // preset answers 404, as if it did not exist, but a public one, which that user can read,
    // answers 403 when changed.
    struct Case {
        std::string name, method, target, token;
        VantorParams form;
        int status;
        std::string member;  // a member the JSON body must hold
    } cases[] = {
        {"no bearer", "GET", "/api/v1/account", "", {}, 401, "error"},
        {"unknown token", "GET", "/api/v1/account", "nope", {}, 401, "error"},
        {"basic is no bearer", "GET", "/api/v1/events", "", {}, 401, "error"},
        {"unknown path", "GET", "/api/v1/nothing-here", demo, {}, 404, "error"},
        {"another's private preset", "GET", rp, demo, {}, 404, "error"},
        {"its owner sees it", "GET", rp, rival, {}, 200, "preset"},
        {"another's private preset update", "PUT", rp, demo, {{"preset[name]", "x"}}, 404, "error"},
        {"another's public preset update", "PUT", dp, rival, {{"preset[name]", "x"}}, 403, "error"},
        {"another's public preset delete", "DELETE", dp, rival, {}, 403, "error"},
        {"preset list without type", "GET", "/api/v1/presets", demo, {}, 422, "errors"},
        {"start not a number",
         "GET",
         "/api/v1/presets?type=can&start=ten",
         demo,
         {},
         422,
         "errors"},
        {"preset without name",
         "POST",
         "/api/v1/presets",
         demo,
         {{"preset[type]", "can"}},
         422,
         "errors"},
        {"preset of no type",
         "POST",
         "/api/v1/presets",
         demo,
         {{"preset[name]", "n"}, {"preset[type]", "x"}},
         422,
         "errors"},
        {"private not 0 or 1",
         "POST",
         "/api/v1/presets",
         demo,
         {{"preset[name]", "n"}, {"preset[type]", "can"}, {"preset[private]", "maybe"}},
         422,
         "errors"},
        {"blank name on update", "PUT", dp, demo, {{"preset[name]", ""}}, 422, "errors"},
        {"event without title",
         "POST",
         "/api/v1/events",
         demo,
         {{"event[start_time]", "x"}},
         422,
         "errors"},
        {"friendship with oneself",
         "POST",
         "/api/v1/friendships",
         demo,
         {{"friendship[user_id]", "1"}},
         422,
         "errors"},
        {"invalid UTF-8 in a field",
         "POST",
         "/api/v1/events",
         demo,
         {{"event[title]", "Lap \xff"}},
         422,
         "errors"},
        {"a cut-off UTF-8 sequence",
         "PUT",
         dp,
         demo,
         {{"preset[notes]", "caf\xc3"}},
         422,
         "errors"},
        {"unknown venue", "GET", "/api/v1/venues/999999", "", {}, 404, "error"},
        {"unknown mapping", "GET", "/api/v1/mappings/999999", "", {}, 404, "error"},
    };
    // No row changes stored data: the only one that succeeds is a GET. So the rows may run in any
    // order, and "Dash page 1" keeps its name for the paging test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = s().call(c.method, c.target, c.token, c.form);
        EXPECT_EQ(a.status, c.status) << a.body;
        // A body that is not JSON gives a document that is no object, so the row fails here with
        // the body printed.
        EXPECT_TRUE(a.doc().is_object() && a.doc().contains(c.member)) << a.body;
    }
}

TEST_F(CloudServiceRules, LogInNeedsAKnownApplicationAndTheRightPassword) {
    // The authorization text is the word Basic, the application id, a colon and then the secret,
    // which has to be empty: adding "x" turns 200 into 401. The wrong password differs from the
    // right one only by a trailing space, so a service that trimmed its input would fail that row.
    // An unsupported grant is a bad request, 400, and not a failed log-in.
    struct Case {
        std::string name, authorization, grant, password;
        int status;
    } cases[] = {
        {"right", "Basic " + s().app_id + ":", "password", "dravik-demo", 200},
        {"wrong password", "Basic " + s().app_id + ":", "password", "dravik-demo ", 401},
        {"unknown application", "Basic 1234:", "password", "dravik-demo", 401},
        {"application with a secret", "Basic " + s().app_id + ":x", "password", "dravik-demo", 401},
        {"no application", "", "password", "dravik-demo", 401},
        {"other grant", "Basic " + s().app_id + ":", "client_credentials", "dravik-demo", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers h;
        // An empty text means that the header is left out altogether, which is a different case
        // from sending it empty.
        if (!c.authorization.empty()) h.emplace("Authorization", c.authorization);
        const Answer a = s().call(
            "POST", "/oauth/token", "",
            {{"grant_type", c.grant}, {"username", "demo@dravik.local"}, {"password", c.password}},
            h);
        EXPECT_EQ(a.status, c.status) << a.body;
        if (c.status == 200) {
            // Only a successful answer is a token document, so its members are checked for status
            // 200 alone.
            EXPECT_TRUE(a.doc()["created_at"].is_number_integer()) << a.body;
            EXPECT_EQ(a.doc()["token_type"], "bearer");
        }
    }
}

TEST_F(CloudServiceRules, BodiesOverFourMebibytesAreRefused) {
    // This is 4194305 bytes, one more than 4 MiB. The name alone passes the limit, whatever the
    // rest of the form adds.
    const std::string big(4 * 1024 * 1024 + 1, 'a');
    const Answer a =
        s().call("POST", "/api/v1/presets", demo, {{"preset[name]", big}, {"preset[type]", "can"}});
    EXPECT_EQ(a.status, 413);
    // A missing "error" member reads as empty text, so the comparison fails and prints the body.
    EXPECT_EQ(a.doc().value("error", ""), "request larger than 4 MiB") << a.body;
}

// The query string of an address as a map of decoded parameters (first of a repeated key).
std::map<std::string, std::string> query_of(const std::string& address) {
    std::map<std::string, std::string> out;
    const auto q = address.find('?');
    // An address without a query gives an empty map, which equals no expected query in these
    // tests.
    if (q == std::string::npos) return out;
    httplib::Params params;
    httplib::detail::parse_query_text(address.substr(q + 1), params);
    // The parsed parameters keep equal keys in their order of arrival, and emplace leaves an
    // existing key alone. So "a=1&a=2" gives a = 1.
    for (const auto& [k, v] : params) out.emplace(k, v);
    return out;
}

TEST_F(CloudServiceRules, ListsArePagedWithAddressesThatKeepTheRequest) {
    using Query = std::map<std::string, std::string>;
    // The rows name the page by its first preset. The seeded presets come in number order, so a
    // page starting at offset 10 begins with "Dash page 11".
    struct Case {
        std::string name, target;
        // The number of presets on this page, which is smaller than the page size at the end of
        // the list: start 25 of 30 leaves 5, even when 100 are allowed.
        std::size_t items;
        // The number of matches over all pages. It stays 30 even for a start far past the end. The
        // search "PAGE 3" ignores case and matches "Dash page 3" and "Dash page 30", hence 2.
        std::int64_t total;
        // The next start is start plus page size and exists only while it is below the total; the
        // previous start is start minus page size, but not below 0, and exists only when start is
        // above 0. With start 3 and page size 2 that gives 5 and 1; with start 25 and page size
        // 100 it gives none and 0. A start of -7 counts as 0. For 9223372036854775800 the sum with
        // 100 would pass the largest 64-bit signed number, so that row catches an overflow that
        // would wrongly offer a next page.
        std::optional<Query> next, prev;  // nullopt: absent
        // Left empty in rows that expect no items, where it is not compared.
        std::string first_name;
    } cases[] = {
        {"default page", "/api/v1/presets?type=dvk_dash", 10, 30,
         Query{{"type", "dvk_dash"}, {"start", "10"}, {"per_page", "10"}}, std::nullopt,
         "Dash page 1"},
        {"middle page", "/api/v1/presets?type=dvk_dash&start=10", 10, 30,
         Query{{"type", "dvk_dash"}, {"start", "20"}, {"per_page", "10"}},
         Query{{"type", "dvk_dash"}, {"start", "0"}, {"per_page", "10"}}, "Dash page 11"},
        {"last page", "/api/v1/presets?type=dvk_dash&start=20&expand=True", 10, 30, std::nullopt,
         Query{{"type", "dvk_dash"}, {"start", "10"}, {"per_page", "10"}, {"expand", "True"}},
         "Dash page 21"},
        {"negative start", "/api/v1/presets?type=dvk_dash&start=-7&per_page=5", 5, 30,
         Query{{"type", "dvk_dash"}, {"start", "5"}, {"per_page", "5"}}, std::nullopt,
         "Dash page 1"},
        {"at most 100", "/api/v1/presets?type=dvk_dash&start=25&per_page=500", 5, 30, std::nullopt,
         Query{{"type", "dvk_dash"}, {"start", "0"}, {"per_page", "100"}}, "Dash page 26"},
        {"first of a repeated key",
         "/api/v1/presets?type=dvk_dash&type=can&start=3&start=0&per_page=2", 2, 30,
         Query{{"type", "dvk_dash"}, {"start", "5"}, {"per_page", "2"}},
         Query{{"type", "dvk_dash"}, {"start", "1"}, {"per_page", "2"}}, "Dash page 4"},
        {"search", "/api/v1/presets?type=dvk_dash&search=PAGE%203", 2, 2, std::nullopt,
         std::nullopt, "Dash page 3"},
        {"another's private left out", "/api/v1/presets?type=dvk_dash&search=private", 0, 0,
         std::nullopt, std::nullopt, ""},
        {"own list", "/api/v1/users/me/presets?type=dvk_analysis", 1, 1, std::nullopt, std::nullopt,
         "My analysis layout"},
        {"a start near the largest number",
         "/api/v1/presets?type=dvk_dash&start=9223372036854775800&per_page=100", 0, 30,
         std::nullopt,
         Query{{"type", "dvk_dash"}, {"start", "9223372036854775700"}, {"per_page", "100"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = s().call("GET", c.target, demo);
        // An ASSERT leaves the whole test, not just this row, so the rows after a failing one are
        // not run.
        ASSERT_EQ(a.status, 200) << a.body;
        const json doc = a.doc();
        EXPECT_EQ(doc["presets"].size(), c.items);
        EXPECT_EQ(doc["total"], c.total);
        if (c.items) EXPECT_EQ(doc["presets"][0]["name"], c.first_name);
        // Both addresses go through the same checks: absent when the row says nullopt, otherwise
        // present, absolute and with exactly the expected query.
        for (const auto& [member, expected] :
             {std::pair{"nextURI", c.next}, std::pair{"prevURI", c.prev}}) {
            SCOPED_TRACE(member);
            if (!expected) {
                EXPECT_FALSE(doc.contains(member)) << doc.dump();
                continue;
            }
            ASSERT_TRUE(doc.contains(member)) << doc.dump();
            const std::string address = doc[member];
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(address.rfind(s()->base_url() + "/api/v1/", 0), 0u)
                << "not absolute: " << address;
            // Comparing maps ignores the order of the parameters but still fails on an extra or
            // missing one, such as a lost "expand" or a page size sent back as 500 instead of 100.
            EXPECT_EQ(query_of(address), *expected) << address;
        }
    }
}

TEST(CloudServicePageCap, ThePageCapBoundsEveryPage) {
    test::ensure_qt_app();
    test::TempDir dir;
    // The second argument is the page cap. This service is separate from the suite's, where pages
    // may hold up to 100.
    Service s(dir.path(), 3);
    const Answer a = s.call("GET", "/api/v1/venues?per_page=50");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.doc()["venues"].size(), 3u);
    EXPECT_EQ(a.doc()["total"], 8);
    // The next address carries the capped size and not the 50 asked for. Had it said start=50, a
    // client following it would have skipped the venues from the fourth on.
    EXPECT_EQ(query_of(a.doc()["nextURI"]),
              (std::map<std::string, std::string>{{"start", "3"}, {"per_page", "3"}}));
}

TEST_F(CloudServiceRules, PublicCollectionsAreMinimalUnlessExpanded) {
    // These sets are compared for equality, so a member added to the minimal form of a venue or
    // mapping has to be added here too.
    const std::set<std::string> minimal_venue = {"id", "updated", "created", "URI", "events_uri"};
    const std::set<std::string> minimal_mapping = {"id", "updated", "created", "URI"};
    struct Case {
        std::string target;
        bool full;
    } cases[] = {
        {"/api/v1/venues", false},
        {"/api/v1/venues?expand=0", false},
        {"/api/v1/venues?expand=False", false},
        {"/api/v1/venues?expand=1", true},
        {"/api/v1/venues?expand=True", true},
        {"/api/v1/mappings?per_page=100", false},
        {"/api/v1/mappings?per_page=100&expand=True", true},
    };
    // Expansion is off when the parameter is absent, "0" or "False", and on for "1" or "True".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Answer a = s().call("GET", c.target);  // no log-in needed
        ASSERT_EQ(a.status, 200) << a.body;
        const bool venues = c.target.find("venues") != std::string::npos;
        const json items = a.doc()[venues ? "venues" : "mappings"];
        // With an empty list the loop below would check nothing and pass.
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(a.doc()["total"],
                  venues ? 8 : 9);  // the shipped presets: one per library type key
        for (const auto& item : items) {
            std::set<std::string> keys;
            for (auto it = item.begin(); it != item.end(); ++it) keys.insert(it.key());
            // The minimal form is checked as an exact set of keys. For the full form it is enough
            // that the name and the bulky member, the track map or the mapping itself, are there.
            if (!c.full) {
                EXPECT_EQ(keys, venues ? minimal_venue : minimal_mapping);
            } else {
                EXPECT_TRUE(keys.count("name")) << item.dump();
                EXPECT_TRUE(keys.count(venues ? "track_map_array" : "mapping")) << item.dump();
            }
            // The closing Z marks the time as UTC.
            EXPECT_EQ(item["created"].get<std::string>().back(), 'Z');
        }
    }
}

TEST_F(CloudServiceRules, SingleRecordsAreFullUnderTheirKind) {
    // The kind serves three times: with an "s" as the path and as the list's member, and without
    // it as the member holding a single record.
    for (const std::string kind : {"venue", "mapping"}) {
        SCOPED_TRACE(kind);
        const json first = s().call("GET", "/api/v1/" + kind + "s?per_page=1").doc()[kind + "s"][0];
        // The record is fetched by the address the list gave and not by one built from its id, so
        // this also proves that listed addresses lead to the right record.
        const Answer a = s().call("GET", s().path_of(first["URI"]));
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.doc()[kind]["id"], first["id"]);
        EXPECT_TRUE(a.doc()[kind].contains("name"));
    }
    // One expanded venue is enough to check the shape of the geometry: two entries for the finish
    // line, two sector points and a map of more than ten entries.
    const json venue = s().call("GET", "/api/v1/venues?per_page=1&expand=1").doc()["venues"][0];
    EXPECT_EQ(venue["start_finish"].size(), 2u);
    EXPECT_EQ(venue["sector_points"].size(), 2u);
    EXPECT_GT(venue["track_map_array"].size(), 10u);
}

TEST_F(CloudServiceRules, AnswersAreGzippedWhenAsked) {
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        httplib::Headers h;
        if (gzip) h.emplace("Accept-Encoding", "gzip");
        const Answer a = s().call("GET", "/api/v1/venues?expand=True&per_page=100", "", {}, h);
        ASSERT_EQ(a.status, 200);
        // A missing header reads as empty text, so the plain answer must carry no Content-Encoding
        // at all.
        EXPECT_EQ(a.header("Content-Encoding"), gzip ? "gzip" : "");
        // gzip data starts with 0x1f 0x8b; a plain answer is the JSON text.
        if (gzip)
            EXPECT_EQ(a.body.substr(0, 2), "\x1f\x8b");
        else
            EXPECT_TRUE(a.doc().is_object());
    }
}

TEST_F(CloudServiceRules, PreviewsAreStoredByPresetAndServedToWhoMaySeeThePreset) {
    // The client sends the picture as Base64; the service serves the picture.
    const std::string picture("\x89PNG\r\n+&=", 9);
    const auto base64 = [](const std::string& bytes) {
        return QByteArray::fromStdString(bytes).toBase64().toStdString();
    };
    const Answer made = s().call("POST", "/api/v1/presets", demo,
                                 {{"preset[name]", "With preview"},
                                  {"preset[type]", "can"},
                                  {"preset[private]", "1"},
                                  {"preset[preview_image_name]", "shot.png"},
                                  {"preset[preview_image_data]", base64(picture)}});
    // A created preset is answered with a redirect to its address, not with the preset itself.
    // Everything below uses that address, so the test stops here without it.
    ASSERT_EQ(made.status, 302) << made.body;
    const std::string location = made.header("Location");
    ASSERT_EQ(location.rfind(s()->base_url() + "/api/v1/presets/", 0), 0u) << location;
    const json preset = s().call("GET", s().path_of(location), demo).doc()["preset"];
    ASSERT_TRUE(preset.contains("preview_image_url")) << preset.dump();
    const std::string preview = s().path_of(preset["preview_image_url"]);
    const Answer image = s().call("GET", preview, demo);
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.body, picture);
    // The type follows the extension of the image name and not the bytes: "shot.png" gives
    // image/png, and further down "b.jpg" gives image/jpeg although its data is just the text
    // "JPEG".
    EXPECT_EQ(image.header("Content-Type"), "image/png");
    // The preview follows the visibility of its preset: the owner gets it, another user is told
    // 404, and a request without a log-in is stopped with 401 before that question arises.
    EXPECT_EQ(s().call("GET", preview, rival).status, 404) << "another's private preset";
    EXPECT_EQ(s().call("GET", preview).status, 401);

    // An update replaces the image; one that is not Base64 changes nothing.
    EXPECT_EQ(s().call("PUT", s().path_of(location), demo,
                       {{"preset[preview_image_name]", "b.jpg"},
                        {"preset[preview_image_data]", base64("JPEG")}})
                  .status,
              200);
    // The preview address read before the update is used again, so replacing the image must not
    // move it.
    const Answer replaced = s().call("GET", preview, demo);
    EXPECT_EQ(replaced.body, "JPEG");
    EXPECT_EQ(replaced.header("Content-Type"), "image/jpeg");
    // The form pairs a valid new name with image data that is not Base64. The whole update has to
    // be refused: the checks below find both the old image and the old name, so the service may
    // not store the name before it has checked the image.
    const Answer refused = s().call(
        "PUT", s().path_of(location), demo,
        {{"preset[name]", "Renamed"}, {"preset[preview_image_data]", std::string("\x89PNG", 4)}});
    EXPECT_EQ(refused.status, 422) << refused.body;
    EXPECT_EQ(s().call("GET", preview, demo).body, "JPEG");
    EXPECT_EQ(s().call("GET", s().path_of(location), demo).doc()["preset"]["name"], "With preview");
    EXPECT_EQ(s().call("POST", "/api/v1/presets", demo,
                       {{"preset[name]", "Bad preview"},
                        {"preset[type]", "can"},
                        {"preset[preview_image_data]", "not base64!"}})
                  .status,
              422);
    // A search for "Bad" would find the refused preset but not "With preview", so an empty list
    // shows that nothing was stored.
    EXPECT_TRUE(
        s().call("GET", "/api/v1/presets?type=can&search=Bad", demo).doc()["presets"].empty())
        << "a refused preset is not created";

    // A delete takes the preset away.
    EXPECT_EQ(s().call("DELETE", s().path_of(location), demo).status, 204);
    EXPECT_EQ(s().call("GET", s().path_of(location), demo).status, 404);
}

TEST_F(CloudServiceRules, RatingsAreOnePerUserAveragedAndChecked) {
    const std::int64_t id = s().preset_id(demo, "dvk_dash", "Dash page 7");
    ASSERT_GT(id, 0);
    const std::string ratings = "/api/v1/presets/" + std::to_string(id) + "/ratings";
    // The rows build on one another and must stay in this order. Each gives the average and the
    // count as they stand after its request, so a refused row repeats the values before it.
    struct Case {
        std::string token;
        VantorParams form;
        int status;
        // The average over users: demo's 4 alone is 4.0, with rival's 2 it is 3.0, and after
        // demo's change to 5 it is (5 + 2) / 2 = 3.5. When rival reports the preset, the 2 drops
        // out and 5 remains from one user. A rating of 0 is accepted only together with a report.
        json rating;
        int count;
    } cases[] = {
        {demo, {{"rating[rating]", "4"}}, 302, 4.0, 1},
        {rival, {{"rating[rating]", "2"}}, 302, 3.0, 2},
        {demo, {{"rating[rating]", "5"}}, 302, 3.5, 2},  // replaces demo's 4
        {demo, {{"rating[rating]", "6"}}, 422, 3.5, 2},
        {demo, {{"rating[rating]", "0"}}, 422, 3.5, 2},
        {demo, {{"rating[rating]", "-1"}, {"rating[report]", "1"}}, 422, 3.5, 2},
        {demo, {{"rating[rating]", "3"}, {"rating[report]", "2"}}, 422, 3.5, 2},
        {demo, {{"rating[rating]", "x"}}, 422, 3.5, 2},
        // A report replaces the reporter's rating and is no score itself.
        {rival, {{"rating[rating]", "0"}, {"rating[report]", "1"}}, 302, 5.0, 1},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the encoded form identifies the failing one.
        SCOPED_TRACE(form_encode(c.form));
        const Answer a = s().call("POST", ratings, c.token, c.form);
        EXPECT_EQ(a.status, c.status) << a.body;
        // The redirect leads to the single rating below this preset's ratings.
        if (a.status == 302)
            EXPECT_EQ(a.header("Location").rfind(s()->base_url() + ratings + "/", 0), 0u);
        // The preset is read again after refused requests too, to show that they left the average
        // alone.
        const json preset =
            s().call("GET", "/api/v1/presets/" + std::to_string(id), demo).doc()["preset"];
        EXPECT_EQ(preset["rating"], c.rating);
        EXPECT_EQ(preset["rating_count"], c.count);
    }
    // Ratings belong to presets only; the same path below an event does not exist.
    EXPECT_EQ(s().call("POST", "/api/v1/events/1/ratings", demo, {{"rating[rating]", "3"}}).status,
              404);
}

TEST(CloudServiceTokens, TokensExpireAfterTheirLifeOrOnCommand) {
    test::ensure_qt_app();
    test::TempDir dir;
    // This needs its own service, because expire-tokens ends every log-in and would take the
    // suite's shared tokens with it.
    Service lasting(dir.path() + "/a");
    const std::string token = lasting.log_in("demo@dravik.local");
    EXPECT_EQ(lasting.call("GET", "/api/v1/account", token).status, 200);
    EXPECT_EQ(lasting->control("expire-tokens"), "OK expire-tokens");
    EXPECT_EQ(lasting.call("GET", "/api/v1/account", token).status, 401);
    // The command ends the tokens already given out but does not stop new ones.
    EXPECT_EQ(lasting.call("GET", "/api/v1/account", lasting.log_in("demo@dravik.local")).status,
              200)
        << "a new log-in works again";

    // The arguments after the directory are the page cap and the token life in seconds.
    Service short_lived(dir.path() + "/b", 100, 1);
    const std::string brief = short_lived.log_in("demo@dravik.local");
    // This request has to arrive within the one-second life, so nothing slow should be put between
    // it and the log-in.
    EXPECT_EQ(short_lived.call("GET", "/api/v1/account", brief).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // past the 1 s life
    EXPECT_EQ(short_lived.call("GET", "/api/v1/account", brief).status, 401);
}

TEST_F(CloudServiceRules, ControlCommandsShapeTheAnswers) {
    // The prefix "OK requests " is 12 characters long, and the number follows it. The next line
    // checks the prefix before this is first called, since cutting a shorter answer would throw.
    auto stats = [&] { return std::stoll(s()->control("stats").substr(12)); };
    ASSERT_EQ(s()->control("stats").rfind("OK requests ", 0), 0u);
    const long long before = stats();
    EXPECT_EQ(s().call("GET", "/api/v1/venues").status, 200);
    // The count grows by exactly one, so control commands are not counted as requests.
    EXPECT_EQ(stats(), before + 1);

    // status CODE PATH COUNT: that many answers, then normal again; other paths untouched.
    EXPECT_EQ(s()->control("status 503 /api/v1/venues 2"), "OK status 503");
    EXPECT_EQ(s().call("GET", "/api/v1/mappings").status, 200);
    EXPECT_EQ(s().call("GET", "/api/v1/venues").status, 503);
    EXPECT_EQ(s().call("GET", "/api/v1/venues?x=1").status, 503);
    EXPECT_EQ(s().call("GET", "/api/v1/venues").status, 200);

    // Here the status stays 200 and only the body is broken, so a client that looks at the status
    // alone would not notice.
    EXPECT_EQ(s()->control("malformed /api/v1/venues 1"), "OK malformed");
    const Answer bad = s().call("GET", "/api/v1/venues");
    EXPECT_EQ(bad.status, 200);
    EXPECT_TRUE(bad.doc().is_discarded()) << bad.body;
    EXPECT_TRUE(s().call("GET", "/api/v1/venues").doc().is_object());

    EXPECT_EQ(s()->control("drop /api/v1/mappings"), "OK drop");
    // Status 0 is how the helper reports that no HTTP answer came, both here and for the time-out
    // below.
    EXPECT_EQ(s().call("GET", "/api/v1/mappings").status, 0)
        << "the connection closes without an answer";
    EXPECT_EQ(s().call("GET", "/api/v1/venues").status, 200);
    // The answer is held back for 3000 ms while the request below waits only 300 ms, which leaves
    // a wide margin on a busy machine.
    EXPECT_EQ(s()->control("slow 3000 /api/v1/venues"), "OK slow 3000");
    EXPECT_EQ(s().call("GET", "/api/v1/venues", "", {}, {}, 300).status, 0)
        << "a slow answer outlives a short wait";
    // This ends the slowing of the venues path, which the requests below use again.
    EXPECT_EQ(s()->control("clear"), "OK clear");
    EXPECT_EQ(s().call("GET", "/api/v1/mappings").status, 200);

    // touch: a venue's `updated` moves on, as the track library will notice.
    const json venue = s().call("GET", "/api/v1/venues?per_page=1").doc()["venues"][0];
    const std::string id = std::to_string(venue["id"].get<std::int64_t>());
    const std::string touched = s()->control("touch venue " + id);
    ASSERT_EQ(touched.rfind("OK touched venue " + id + " ", 0), 0u) << touched;
    // The answer ends with the new time, so the text after the last space is what the venue must
    // now show.
    const std::string updated = touched.substr(touched.rfind(' ') + 1);
    // The new time must differ from the old one, or a client comparing the two would see no
    // change.
    EXPECT_NE(updated, venue["updated"]);
    EXPECT_EQ(s().call("GET", "/api/v1/venues?per_page=1").doc()["venues"][0]["updated"], updated);

    // The wrong commands cover an id that is no number, a kind that cannot be touched, an unknown
    // id, missing or negative arguments, a count of 0, a count that is no number, an unknown word
    // and an empty command. Each has to be answered with an error.
    for (const std::string wrong :
         {"touch venue x", "touch preset 1", "touch venue 999999", "slow", "slow -1", "status 42",
          "status 500 /x 0", "malformed /x many", "frobnicate", ""}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(s()->control(wrong).rfind("ERROR", 0), 0u) << s()->control(wrong);
    }
}

}  // namespace
}  // namespace dravik
