/*
 * Exercises the track library against real folders and a small HTTP service run inside the test.
 * Dirs lays out a base folder with the region file and names a separate data folder, while
 * VenueService answers the listing and single-venue requests that refresh() sends. Tests that
 * start from files on disk write them before load_tracks(), since the manager reads the folder at
 * that point. The refresh tests compare the requests the service recorded with the ids, names and
 * files the manager ends up with, after success and after failure.
 */
#include "library/track_manager.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "core/gzip.h"
#include "core/zip_archive.h"
#include "recording_server.h"
#include "support/test_support.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Tests built on these rules count three requests before a failure is reported, so changing the
// limits here breaks the expected request counts below.
const CloudReadRules kQuickRules{3, 10, 5000};

// Builds a small venue in which the start/finish point doubles as the one map point. The created
// time matters: a venue whose text is not a time is skipped when tracks are loaded or downloaded,
// and the short id is derived from it.
json venue(const std::string& id, const std::string& name, double lat, double lon,
           const std::string& created, const std::string& updated = "u1") {
    return {{"id", id},
            {"name", name},
            {"created", created},
            {"updated", updated},
            {"start_finish", {lat, lon}},
            {"track_map_array", json::array({json::array({lat, lon})})}};
}

// A folder with a base dir (regions, defaults) and a user data dir.
struct Dirs {
    test::TempDir tmp;
    std::string base() const { return tmp.file("base"); }
    // Not created by the constructor, so a test can start with no data folder at all;
    // write_venue() makes it on demand.
    std::string data() const { return tmp.file("data"); }
    std::string venues() const { return tmp.file("data/venues"); }
    Dirs() {
        fs::create_directories(base() + "/defaults");
        fs::create_directories(base() + "/resource/settings");
        fs::copy_file(test::resource_base() + "/resource/settings/geo_regions.json",
                      base() + "/resource/settings/geo_regions.json");
    }
    // The file is named after the venue's id. With wrapped set, the venue sits under a "venue"
    // key, the same shape in which the service below answers a single-venue request.
    void write_venue(const json& v, bool wrapped = false) {
        fs::create_directories(venues());
        test::write_text(venues() + "/" + v["id"].get<std::string>() + ".json",
                         (wrapped ? json{{"venue", v}} : v).dump(2));
    }
};

TEST(TrackManager, SeedsOnlyAnEmptyFolderAndLoadsTheDefaults) {
    Dirs d;
    fs::copy_file(test::resource_base() + "/defaults/default_tracks.zip",
                  d.base() + "/defaults/default_tracks.zip");
    TrackManager m(d.data(), d.base(), "http://127.0.0.1:1");
    bool done = false;
    m.init(
        nullptr, {}, [&] { done = true; }, [](const std::string& e) { FAIL() << e; });
    // Checked straight after the call with no waiting, so init with a null first argument has to
    // run its callback before returning.
    EXPECT_TRUE(done);
    EXPECT_EQ(m.track_ids().size(), 8u);
    EXPECT_TRUE(m.get_track_by_id("9001"));
    EXPECT_EQ(m.get_track_ids_in_region().size(), 8u);
    // Every default track lies in exactly one region.
    ASSERT_FALSE(m.regions().empty());
    for (const auto& id : m.track_ids()) {
        // withinRegion adds 0 or 1, so a gap between regions gives 0 and an overlap gives 2; both
        // fail the check.
        int regions = 0;
        for (const auto& r : m.regions())
            regions += r.withinRegion(m.get_track_by_id(id)->centerpoint());
        EXPECT_EQ(regions, 1) << id;
    }

    Dirs other;
    fs::copy_file(test::resource_base() + "/defaults/default_tracks.zip",
                  other.base() + "/defaults/default_tracks.zip");
    fs::create_directories(other.venues());
    // A single unrelated file is enough to make the folder count as not empty, so no default
    // tracks are unpacked into it.
    test::write_text(other.venues() + "/notes.txt", "mine");
    TrackManager n(other.data(), other.base(), "http://127.0.0.1:1");
    n.init(nullptr, {}, {}, {});
    EXPECT_TRUE(n.track_ids().empty());
}

TEST(TrackManager, UnsafeArchivesAreRefusedWhole) {
    test::TempDir tmp;
    struct Case {
        const char* name;
        bool link;
    };
    // The first three names lead outside the target folder; the last name is harmless, so its link
    // type has to be the reason for refusal.
    for (const Case c : {Case{"../escape.json", false}, Case{"/abs.json", false},
                         Case{"a/../../b.json", false}, Case{"link.json", true}}) {
        const std::string zip_path = tmp.file("bad.zip");
        fs::remove(zip_path);
        int code = 0;
        zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_TRUE(z);
        // libzip reads these buffers at zip_close(), not when they are added, and the final 0
        // leaves ownership here, so static storage keeps them alive long enough.
        static const char ok[] = "{}";
        zip_file_add(z, "fine.json", zip_source_buffer(z, ok, 2, 0), 0);
        static const char target[] = "/etc/passwd";
        const zip_int64_t i =
            zip_file_add(z, c.name, zip_source_buffer(z, target, sizeof target - 1, 0), 0);
        // Unix modes sit in the upper 16 bits of the attributes; octal 0120000 marks a symbolic
        // link, whose entry content is the path it points to.
        if (c.link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             0120777u << 16);
        ASSERT_EQ(zip_close(z), 0);
        const std::string out = tmp.file("out");
        fs::remove_all(out);
        const std::string error = extract_zip(zip_path, out);
        EXPECT_NE(error.find("refused entry"), std::string::npos) << c.name << ": " << error;
        // This harmless entry comes first in the archive, so its absence shows that one refused
        // entry keeps the good ones out as well.
        EXPECT_FALSE(fs::exists(out + "/fine.json")) << c.name;
        EXPECT_FALSE(fs::exists(tmp.file("escape.json")));
    }
}

TEST(TrackManager, WrappedFilesAreRewrittenBadFilesSkipped) {
    Dirs d;
    // Alpha is wrapped and gets rewritten flat; Beta fails on its created time and c3 on its
    // syntax, yet neither stops the load.
    d.write_venue(venue("a1", "Alpha", 47, 14, "2015-03-01T10:20:30Z"), true);
    d.write_venue(venue("b2", "Beta", 48, 15, "not a time"));
    test::write_text(d.venues() + "/c3.json", "{ not json");
    TrackManager m(d.data(), d.base(), "http://127.0.0.1:1");
    m.load_tracks();
    EXPECT_EQ(m.track_ids(), std::vector<std::string>{"a1"});
    EXPECT_FALSE(json::parse(test::read_text(d.venues() + "/a1.json")).contains("venue"));
    // The short id is Alpha's created time in Unix seconds, so it follows from the text written
    // above.
    EXPECT_EQ(m.find_track_by_short_id(1425205230)->name, "Alpha");
    EXPECT_FALSE(m.find_track_by_short_id(1));
}

TEST(TrackManager, NearbyNamesAndRegions) {
    Dirs d;
    d.write_venue(venue("old", "Zolder", 47.0, 14.0, "2010-01-01T00:00:00Z"));
    d.write_venue(venue("new", "alpha ring", 47.0, 14.001, "2020-01-01T00:00:00Z"));
    d.write_venue(venue("far", "Monza", 45.6, 9.28, "2015-01-01T00:00:00Z"));
    TrackManager m(d.data(), d.base(), "http://127.0.0.1:1");
    m.load_regions();
    m.load_tracks();
    const GeoPoint track(47.0, 14.0);
    // One degree of latitude is about 111.195 km, so this point lies 5 km north of the oldest
    // track and the later one 12 km; the default radius falls between the two.
    auto near5 = m.find_nearby_tracks(GeoPoint(47.0 + 5.0 / 111.195, 14.0));
    ASSERT_EQ(near5.size(), 2u);
    EXPECT_EQ(*near5[0]->track_id, "new");  // newest created first
    EXPECT_EQ(*near5[1]->track_id, "old");
    EXPECT_TRUE(m.find_nearby_tracks(GeoPoint(47.0 + 12.0 / 111.195, 14.0)).empty());
    EXPECT_EQ(m.find_nearby_tracks(track, 1000000.0).size(), 3u);

    EXPECT_EQ(m.filter_tracks_by_name("  RING "), std::vector<std::string>{"new"});
    EXPECT_EQ(m.filter_tracks_by_name(""),
              (std::vector<std::string>{"far", "old", "new"}));  // by name: Monza, Zolder, alpha
    // The given ids limit the search but not the order: old, far goes in and far, old comes out,
    // by name.
    EXPECT_EQ(m.filter_tracks_by_name("o", std::vector<std::string>{"old", "far"}),
              (std::vector<std::string>{"far", "old"}));
    EXPECT_EQ(m.filter_tracks_by_region("Europe").size(), 3u);
    EXPECT_TRUE(m.filter_tracks_by_region("Asia").empty());
    EXPECT_TRUE(m.filter_tracks_by_region("Atlantis").empty());
    EXPECT_TRUE(m.get_track_ids_in_region().empty());
    EXPECT_EQ(m.filter_tracks_by_region(std::nullopt).size(), 3u);
}

TEST(TrackManager, AddTrackWritesTheFileAndUnsafeIdsAreRefused) {
    Dirs d;
    TrackManager m(d.data(), d.base(), "http://127.0.0.1:1");
    TrackMap t = TrackMap::create_new();
    t.name = "Mine";
    // Adding swaps in a new collection instead of changing the current one, so a reader may keep
    // using the one it took.
    auto before = m.tracks();
    m.add_track(t);
    EXPECT_TRUE(before->empty());  // an earlier snapshot stays as it was
    EXPECT_TRUE(fs::exists(d.venues() + "/" + *t.track_id + ".json"));
    EXPECT_EQ(m.get_track_by_id(*t.track_id)->name, "Mine");
    // The id becomes the file name, so this one would lead out of the venues folder and land
    // beside the data folder. The add throws before anything is stored, leaving the count at one.
    t.track_id = "../../evil";
    EXPECT_THROW(m.add_track(t), LibraryError);
    EXPECT_FALSE(fs::exists(d.data() + "/../evil.json"));
    EXPECT_EQ(m.track_ids().size(), 1u);
}

TEST(TrackManager, ATrackTooLargeToReadBackIsRefusedBeforeItIsStored) {
    Dirs d;
    TrackManager m(d.data(), d.base(), "http://127.0.0.1:1");
    TrackMap t = TrackMap::create_new();
    // Each indented point takes more than 40 bytes of the file.
    t.map_points.assign(TrackManager::MAX_TRACK_FILE_BYTES / 40,
                        GeoPoint(47.2197012345, 14.7647012345));
    try {
        m.add_track(t);
        FAIL() << "stored";
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("too large for the library"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(d.venues() + "/" + *t.track_id + ".json"));
    EXPECT_TRUE(m.track_ids().empty());
}

// The venue collection of a stand-in service.
struct VenueService {
    test::RecordingServer server;
    std::mutex mutex;
    std::vector<json> venues;
    std::atomic<int> failures{0};  // answers to fail before serving
    bool gzip = false;
    std::string next_override;  // a nextURI to answer instead of the real one
    int endless_pages = 0;      // this many listing pages, each naming a new nextURI
    std::string listing_body;   // a listing answer to give instead of the real one

    VenueService() {
        test::ensure_qt_app();
        // The order of the branches matters: failures are spent before anything else, then the
        // canned and endless listings take precedence over the real one, and other paths fall
        // through to a single venue. The lambda holds this, so the object must stay where it is
        // while the server runs.
        server.answer([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (failures > 0) {
                // Counts down per request, so 2 means two 503 answers and a normal third.
                --failures;
                res.status = 503;
                return;
            }
            const std::string prefix = "/api/v1/venues";
            if (req.path == prefix && !listing_body.empty()) return send(res, listing_body);
            if (req.path == prefix && endless_pages > 0) {
                const int page = req.has_param("page") ? std::stoi(req.get_param_value("page")) : 0;
                json body = {{"venues", json::array()}};
                // Each page names a new address, so a check for repeated pages does not fire; the
                // listing ends by itself at page endless_pages - 1, the one without a nextURI.
                if (page + 1 < endless_pages)
                    body["nextURI"] = server.base() + prefix + "?page=" + std::to_string(page + 1);
                return send(res, body.dump());
            }
            if (req.path == prefix) {
                // With expand the listing carries whole venues, so no further requests are needed;
                // without it there are just ids and updated values, enough to tell what changed.
                const bool full = req.has_param("expand");
                const std::size_t start =
                    req.has_param("start") ? std::stoul(req.get_param_value("start")) : 0;
                json page = json::array();
                // Pages hold two venues whatever per_page asks for. With three venues, start=0
                // gives two and a link to start=2, which gives the last one and no link.
                for (std::size_t i = start; i < std::min(start + 2, venues.size()); ++i)
                    page.push_back(
                        full ? venues[i]
                             : json{{"id", venues[i]["id"]}, {"updated", venues[i]["updated"]}});
                json body = {{"total", venues.size()}, {"venues", page}};
                if (start + 2 < venues.size())
                    body["nextURI"] = next_override.empty()
                                          ? server.base() + prefix +
                                                "?start=" + std::to_string(start + 2) +
                                                "&per_page=2" + (full ? "&expand=1" : "")
                                          : next_override;
                send(res, body.dump());
                return;
            }
            const std::string id = req.path.substr(prefix.size() + 1);
            for (const auto& v : venues)
                if (v["id"] == id) return send(res, json{{"venue", v}}.dump());
            res.status = 404;
        });
    }
    void send(httplib::Response& res, const std::string& body) {
        if (gzip) {
            // Compressed here (a type httplib leaves alone), so the client's own decompression is
            // what is tested.
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip_compress(body), "application/octet-stream");
        } else {
            res.set_content(body, "application/json");
        }
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
};

// The error a refresh ends with ("" when it succeeds).
std::string refresh_error(TrackManager& m) {
    try {
        m.refresh();
    } catch (const LibraryError& e) {
        return e.what();
    }
    return "";
}

TEST(TrackManagerRefresh, FirstDownloadReadsEveryPageAndSkipsBadVenues) {
    Dirs d;
    VenueService cloud;
    cloud.gzip = true;
    // v2 is dropped for its created time and ../v3 for an id that would leave the venues folder;
    // both sit between good venues, so reading has to go on past them.
    cloud.venues = {venue("v1", "One", 47, 14, "2015-03-01T10:20:30Z"),
                    venue("v2", "Two", 48, 15, "bad"),
                    venue("../v3", "Three", 49, 16, "2015-03-01T10:20:30Z"),
                    venue("v4", "Four", 50, 17, "2016-01-01T00:00:00Z")};
    TrackManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    std::vector<std::string> names;
    m.refresh([&](const LibraryProgress& p) {
        if (p.message) names.push_back(*p.message);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Fetching list of Tracks...", "One", "Four"}));
    EXPECT_EQ(m.track_ids(), (std::vector<std::string>{"v1", "v4"}));
    // Four venues at two per page, with no single-venue requests, since an empty library asks for
    // the expanded listing.
    EXPECT_EQ(cloud.paths().size(), 2u);  // two pages
    EXPECT_EQ(m.last_refresh_counts().added, 2);
    EXPECT_TRUE(fs::exists(d.venues() + "/v4.json"));
    EXPECT_FALSE(fs::exists(d.data() + "/v3.json"));
}

TEST(TrackManagerRefresh, OnlyNewAndChangedVenuesAreDownloaded) {
    Dirs d;
    VenueService cloud;
    // v1 matches the local updated value, v2 differs (u2 against u2-new) and v3 is new, so
    // single-venue requests go out for the last two.
    cloud.venues = {venue("v1", "One", 47, 14, "2015-03-01T10:20:30Z", "u1"),
                    venue("v2", "Two", 48, 15, "2015-03-01T10:20:30Z", "u2-new"),
                    venue("v3", "Three", 49, 16, "2015-03-01T10:20:30Z", "u1")};
    d.write_venue(venue("v1", "One", 47, 14, "2015-03-01T10:20:30Z", "u1"));
    d.write_venue(venue("v2", "Two old", 48, 15, "2015-03-01T10:20:30Z", "u2"));
    TrackManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    m.load_tracks();
    auto before = m.get_track_by_id("v2");
    m.refresh();
    EXPECT_EQ(cloud.paths(), (std::vector<std::string>{"/api/v1/venues", "/api/v1/venues",
                                                       "/api/v1/venues/v2", "/api/v1/venues/v3"}));
    EXPECT_EQ(m.get_track_by_id("v2")->name, "Two");
    EXPECT_EQ(before->name, "Two old");  // what a reader held is unchanged
    EXPECT_EQ(m.last_refresh_counts().added, 1);
    EXPECT_EQ(m.last_refresh_counts().changed, 1);
    EXPECT_NE(test::read_text(d.venues() + "/v2.json").find("u2-new"), std::string::npos);
}

TEST(TrackManagerRefresh, FailuresAreRetriedThenReported) {
    Dirs d;
    VenueService cloud;
    cloud.venues = {venue("v1", "One", 47, 14, "2015-03-01T10:20:30Z")};
    cloud.failures = 2;  // two failed attempts, the third serves
    TrackManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    m.refresh();
    EXPECT_EQ(m.track_ids().size(), 1u);

    Dirs d2;
    VenueService down;
    down.failures = 3;
    TrackManager n(d2.data(), d2.base(), down.server.base(), kQuickRules);
    // This form of refresh reports through callbacks, so the test blocks on the future until one
    // of them has run.
    std::promise<std::string> failed;
    n.refresh(
        {}, [&] { failed.set_value("succeeded"); },
        [&](const std::string& e) { failed.set_value(e); });
    const std::string error = failed.get_future().get();
    EXPECT_EQ(error, "Error reading json doc from: " + down.server.base() +
                         "/api/v1/venues?start=0&per_page=100&expand=1");
    EXPECT_EQ(down.server.requests().size(), 3u);
    EXPECT_TRUE(n.track_ids().empty());
}

TEST(TrackManagerRefresh, ARepeatedPageEndsTheListingWithAnError) {
    Dirs d;
    VenueService cloud;
    for (int i = 0; i < 5; ++i)
        cloud.venues.push_back(venue("v" + std::to_string(i), "T", 47, 14, "2015-03-01T10:20:30Z"));
    // Exactly the address the first request used, so the repeat is recognised from the address
    // before it is fetched: one request in all. The two venues already read are discarded too.
    cloud.next_override = cloud.server.base() + "/api/v1/venues?start=0&per_page=100&expand=1";
    TrackManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    EXPECT_NE(refresh_error(m).find("repeats a page"), std::string::npos);
    EXPECT_TRUE(m.track_ids().empty());
    EXPECT_EQ(cloud.server.requests().size(), 1u);
}

TEST(TrackManagerRefresh, AListingThatNeverEndsStopsAtThePageLimitWithAnError) {
    Dirs d;
    VenueService cloud;
    cloud.endless_pages = 200;
    CloudReadRules rules = kQuickRules;
    rules.max_pages = 20;
    TrackManager m(d.data(), d.base(), cloud.server.base(), rules);
    EXPECT_NE(refresh_error(m).find("more than 20 pages"), std::string::npos);
    // The limit ends the run at 20 requests, long before the service's own end at 200.
    EXPECT_EQ(cloud.server.requests().size(), 20u);
}

// Nesting beyond the reader's limit anywhere in an answer fails the refresh
// (after the usual attempts) instead of exhausting the stack.
TEST(TrackManagerRefresh, DeeplyNestedAnswersFailTheRefresh) {
    // The brackets balance, so the text is valid JSON and depth alone can make it fail. The first
    // body puts it inside a venue, the second under a top-level key with no venues list.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    for (const std::string& body : {R"({"total": 1, "venues": [{"id": "v1", "x": )" + deep + "}]}",
                                    R"({"total": 1, "junk": )" + deep + "}"}) {
        Dirs d;
        VenueService cloud;
        cloud.listing_body = body;
        TrackManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
        EXPECT_THROW(m.refresh(), LibraryError);
        // An answer that cannot be read counts as a failed attempt, just like a 503, hence three
        // requests.
        EXPECT_EQ(cloud.server.requests().size(), 3u);
        EXPECT_TRUE(m.track_ids().empty());
    }
}

TEST(TrackManagerRefresh, AVenueAddressIsServedFromTheLibraryOrDownloaded) {
    Dirs d;
    VenueService cloud;
    cloud.venues = {venue("v1", "One", 47, 14, "2015-03-01T10:20:30Z"),
                    venue("v9", "Nine", 48, 15, "2016-03-01T10:20:30Z")};
    // The local name differs from the service's, so the name returned tells which source answered.
    d.write_venue(venue("v1", "One local", 47, 14, "2015-03-01T10:20:30Z"));
    TrackManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    m.load_tracks();

    // A track the library holds is answered without asking the service, whatever the address's
    // tail.
    auto local = m.get_track_by_venue_uri(cloud.server.base() + "/api/v1/venues/v1/?expand=1");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, "One local");
    EXPECT_TRUE(cloud.server.requests().empty());

    auto fetched = m.get_track_by_venue_uri(cloud.server.base() + "/api/v1/venues/v9");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->name, "Nine");
    ASSERT_EQ(cloud.server.requests().size(), 1u);
    EXPECT_EQ(cloud.server.requests()[0].path, "/api/v1/venues/v9");
    EXPECT_EQ(cloud.server.requests()[0].raw_target, "/api/v1/venues/v9?expand=True");

    // An address the service does not know is retried, then reported.
    EXPECT_THROW(m.get_track_by_venue_uri(cloud.server.base() + "/api/v1/venues/nope"),
                 LibraryError);
    EXPECT_EQ(cloud.server.requests().size(), 1u + 3u);
}

TEST(TrackManagerRefresh, NonWebAddressesAreNeverFetched) {
    Dirs d;
    TrackManager m(d.data(), d.base(), "http://127.0.0.1:1", kQuickRules);
    // An unusable venue address gives no track and no exception, whereas an unusable service
    // address makes refresh() throw.
    EXPECT_FALSE(m.get_track_by_venue_uri(std::string("file:///etc/venues/5")));
    EXPECT_FALSE(m.get_track_by_venue_uri(std::nullopt));
    TrackManager q(d.data(), d.base(), "qrc:/venues", kQuickRules);
    EXPECT_THROW(q.refresh(), LibraryError);
}

}  // namespace
}  // namespace dravik
