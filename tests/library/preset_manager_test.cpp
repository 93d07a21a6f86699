/*
 * Runs PresetManager against temporary folders and a local HTTP service, and checks both what it
 * publishes in memory and what it leaves on disk. Dirs supplies a base folder for the defaults
 * archive and a data folder for the library, while MappingService answers the listing, single
 * presets and images. A test fills these first, loads the library if it holds files, and then
 * refreshes. The refresh compares the listing with what is loaded: an empty library gets
 * everything, a filled one only new and changed presets.
 */
#include "library/preset_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>

#include "core/gzip.h"
#include "core/logging.h"
#include "core/zip_archive.h"
#include "recording_server.h"
#include "support/test_support.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The retry test shows the first two values at work: three requests at most, with 10 ms between
// them, the 0.01 seconds in the log.
const CloudReadRules kQuickRules{3, 10, 5000};

// Builds a preset as the service lists it. The name follows from the id, and the progress messages
// are checked against it; an empty image_url means no image.
json preset(std::int64_t id, const std::string& type, const std::string& updated = "u1",
            const std::string& image_url = "") {
    return {{"id", id},
            {"name", "Preset " + std::to_string(id)},
            {"notes", "n"},
            {"created", "2020-01-01T00:00:00Z"},
            {"updated", updated},
            {"image_url", image_url},
            {"mapping", {{"chans", json::array()}}},
            {"mapping_type", type},
            {"mapping_type_id", 3}};
}

struct Dirs {
    test::TempDir tmp;
    std::string base() const { return tmp.file("base"); }
    std::string data() const { return tmp.file("data"); }
    std::string presets() const { return tmp.file("data/presets"); }
    // Creates the folders but no archive, so a test that wants the defaults has to write
    // default_mappings.zip itself.
    Dirs() {
        test::ensure_qt_app();  // the logging the checks read
        fs::create_directories(base() + "/defaults");
        fs::create_directories(presets());
    }
    void write_preset(const json& p) {
        // dump() of the number 5 gives 5.json; a string id would keep its quotes in the file name.
        test::write_text(presets() + "/" + p["id"].dump() + ".json", p.dump(2));
    }
};

// Keeps the info and warning lines that the checks look for while it lives.
struct CaptureLog {
    CaptureLog() {
        test::ensure_qt_app();
        // Clears earlier lines first, so a message from a previous test can't satisfy a check,
        // then sets the level so that info lines are kept.
        log::clear_recent();
        log::set_level(log::Level::info);
    }
    // Goes back to error level, not to whatever level was set before.
    ~CaptureLog() { log::set_level(log::Level::error); }
};

using test::logged;

// Runs init and waits for its background load.
std::string init_and_wait(PresetManager& m) {
    // The promise can be set only once, so init must call exactly one of the two callbacks; with
    // neither, get() would wait for ever. An empty string stands for success. This thread is
    // blocked meanwhile, so the callbacks can't rely on an event loop running in it.
    std::promise<std::string> done;
    m.init(
        {}, [&] { done.set_value(""); }, [&](const std::string& e) { done.set_value(e); });
    return done.get_future().get();
}

// A numeric string id becomes a number and a missing name becomes empty; other missing keys are
// null, yet they are still written to the file.
TEST(Preset, ReadsTheIdAsANumberAndKeepsEveryOtherKeyAsGiven) {
    const Preset p = Preset::from_dict({{"id", "42"}, {"mapping", {{"a", 1}}}, {"updated", 7}});
    EXPECT_EQ(p.mapping_id, 42);
    EXPECT_EQ(p.name, "");
    EXPECT_TRUE(p.uri.is_null());
    EXPECT_TRUE(p.notes.is_null());
    EXPECT_EQ(p.updated, 7);  // compared as given, not turned into text
    const json written = json::parse(p.to_file_text());
    EXPECT_EQ(written["id"], 42);
    EXPECT_EQ(written["mapping"], (json{{"a", 1}}));
    EXPECT_TRUE(written.contains("image_url"));
    EXPECT_NE(p.to_file_text().find("\n  \"URI\": null"),
              std::string::npos);  // sorted, indent 2, ": "
    // Equality looks at the id alone: 5 and "5" match although only one of them has a name.
    EXPECT_EQ(Preset::from_dict({{"id", 5}}), Preset::from_dict({{"id", "5"}, {"name", "other"}}));

    // The id becomes a file name, so only a whole number is taken; path parts, trailing letters,
    // fractions and a missing id are errors.
    for (const json& bad : {json{{"id", "../5"}}, json{{"id", "5x"}}, json{{"name", "no id"}},
                            json{{"id", 1.5}}, json::array({1})})
        EXPECT_THROW(Preset::from_dict(bad), PresetError) << bad.dump();
}

TEST(Preset, ImageExtensionFollowsTheAddress) {
    struct Case {
        json url;
        std::optional<std::string> ext;
    };
    // The match is case-sensitive and not tied to the end of the address: x.png/y.jpg gives .png,
    // and preview.jpg?s=1 still gives .jpg.
    for (const Case& c :
         {Case{"http://h/a/preview.png", ".png"}, Case{"http://h/preview.jpg?s=1", ".jpg"},
          Case{"http://h/preview.PNG", std::nullopt}, Case{"http://h/preview.jpeg", std::nullopt},
          Case{"http://h/x.png/y.jpg", ".png"}, Case{json(), std::nullopt},
          Case{"", std::nullopt}}) {
        Preset p;
        p.image_url = c.url;
        EXPECT_EQ(p.image_extension(), c.ext) << c.url.dump();
    }
}

TEST(PresetManager, SeedsAnEmptyFolderFromTheDefaultsArchive) {
    Dirs d;
    std::vector<std::pair<std::string, std::string>> entries;
    // Stored as 3, 1, 2 to show that the list by type is ordered by id and not by place in the
    // archive.
    for (int id : {3, 1, 2})
        entries.emplace_back(std::to_string(id) + ".json",
                             preset(id, id == 2 ? "can" : "analog").dump());
    ASSERT_EQ(write_zip(d.base() + "/defaults/default_mappings.zip", entries, 1561939200), "");
    PresetManager m(d.data(), d.base(), "http://127.0.0.1:1");
    EXPECT_EQ(init_and_wait(m), "");
    EXPECT_EQ(m.presets()->size(), 3u);
    const auto analog = m.get_presets_by_type("analog");
    ASSERT_EQ(analog.size(), 2u);
    EXPECT_EQ(analog[0].first, 1);
    EXPECT_EQ(analog[1].first, 3);
    EXPECT_EQ(m.get_presets_by_type("can").size(), 1u);
    EXPECT_TRUE(m.get_presets_by_type("obd2").empty());

    Dirs other;
    fs::copy_file(d.base() + "/defaults/default_mappings.zip",
                  other.base() + "/defaults/default_mappings.zip");
    // Even a file that is no preset makes the folder non-empty, so nothing is seeded, and
    // readme.txt itself isn't read as a preset.
    test::write_text(other.presets() + "/readme.txt", "mine");
    PresetManager n(other.data(), other.base(), "http://127.0.0.1:1");
    EXPECT_EQ(init_and_wait(n), "");
    EXPECT_TRUE(n.presets()->empty());

    Dirs missing;  // no archive: logged, and the library starts empty
    PresetManager q(missing.data(), missing.base(), "http://127.0.0.1:1");
    EXPECT_EQ(init_and_wait(q), "");
    EXPECT_TRUE(q.presets()->empty());
    EXPECT_TRUE(logged("PresetManager: Could not load default presets: "));
}

TEST(PresetManager, ABrokenFileDoesNotDropTheOthers) {
    Dirs d;
    d.write_preset(preset(1, "can"));
    test::write_text(d.presets() + "/2.json", "{ broken");
    test::write_text(d.presets() + "/4.json", R"({"id": "x4"})");
    d.write_preset(preset(10, "can"));
    d.write_preset(preset(9, "can", "u1", "http://h/9.jpg"));
    test::write_text(d.presets() + "/5.json", "null");  // an empty entry is passed over
    PresetManager m(d.data(), d.base(), "http://127.0.0.1:1");
    // init reports a failure, but the readable presets are loaded all the same. The message names
    // both bad files at once: 2.json isn't JSON, and 4.json has an id that is no number.
    const std::string error = init_and_wait(m);
    EXPECT_EQ(error, "Could not read preset files: 2.json, 4.json");
    EXPECT_TRUE(logged("PresetManager: failed to read preset file 2.json;\n"));
    std::vector<std::int64_t> ids;
    for (const auto& [id, p] : m.get_presets_by_type("can")) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 9, 10}));  // ascending id, not file-name order
    // The path is built from the id and the extension in the address; the test never wrote a
    // 9.jpg.
    EXPECT_EQ(m.get_preset_by_id(9)->local_image_path, d.presets() + "/9.jpg");
    EXPECT_FALSE(m.get_preset_by_id(1)->local_image_path);
    EXPECT_FALSE(m.get_preset_by_id(2));
}

TEST(PresetManager, AddPresetWritesItsFile) {
    Dirs d;
    PresetManager m(d.data(), d.base(), "http://127.0.0.1:1");
    const auto before = m.presets();
    m.add_preset(Preset::from_dict(preset(77, "Script")));
    EXPECT_TRUE(before->empty());  // an earlier snapshot stays as it was
    EXPECT_EQ(json::parse(test::read_text(d.presets() + "/77.json"))["mapping_type"], "Script");
    EXPECT_EQ(m.get_presets_by_type("Script").size(), 1u);
}

// The mappings collection of a stand-in service, with preview images under /img/.
struct MappingService {
    test::RecordingServer server;
    std::mutex mutex;
    std::vector<json> mappings;
    long long total_override = -1;  // a total to answer instead of the real count
    std::size_t per_page = 100;
    // Number of requests still to be answered with 503, whatever their path.
    std::atomic<int> failures{0};
    std::string image_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'i');
    bool gzip = true;

    MappingService() {
        test::ensure_qt_app();
        server.answer([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (failures > 0) {
                --failures;
                res.status = 503;
                return;
            }
            if (req.path.rfind("/img/", 0) == 0) return res.set_content(image_bytes, "image/png");
            const std::string prefix = "/api/v1/mappings";
            if (req.path == prefix) {
                // With expand an entry is the whole preset; without it, only id and updated, the
                // two values needed to find out what changed.
                const bool full = req.has_param("expand");
                const std::size_t start =
                    req.has_param("start") ? std::stoul(req.get_param_value("start")) : 0;
                json page = json::array();
                // The page size is the service's own per_page, not the one in the request: with
                // 249 mappings, start 200 gives entries 200 to 248.
                for (std::size_t i = start; i < std::min(start + per_page, mappings.size()); ++i)
                    page.push_back(full ? mappings[i]
                                        : json{{"id", mappings[i]["id"]},
                                               {"updated", mappings[i]["updated"]}});
                json body = {
                    {"total", total_override >= 0 ? total_override
                                                  : static_cast<long long>(mappings.size())},
                    {"mappings", page}};
                // A nextURI is given only while entries remain, and it repeats expand so that
                // later pages have the same form as the first.
                if (start + per_page < mappings.size())
                    body["nextURI"] =
                        server.base() + prefix + "?start=" + std::to_string(start + per_page) +
                        "&per_page=" + std::to_string(per_page) + (full ? "&expand=1" : "");
                return send(res, body.dump());
            }
            // What is left must be the prefix, a slash and an id; substr throws on a path shorter
            // than the prefix. Ids are compared in their JSON form, so the text 2 matches the
            // number 2.
            const std::string id = req.path.substr(prefix.size() + 1);
            for (const auto& m : mappings)
                if (m["id"].dump() == id) return send(res, json{{"mapping", m}}.dump());
            res.status = 404;
        });
    }
    void send(httplib::Response& res, const std::string& body) {
        if (!gzip) return res.set_content(body, "application/json");
        // The content type doesn't mention JSON here, so the client has to go by Content-Encoding
        // to unpack the body.
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip_compress(body), "application/octet-stream");
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
};

TEST(PresetManagerRefresh, FirstDownloadWritesEveryPresetAndItsImage) {
    Dirs d;
    MappingService cloud;
    cloud.mappings = {preset(5, "can", "u1", cloud.server.base() + "/img/5.png"),
                      preset(6, "analog", "u1", cloud.server.base() + "/img/preview.PNG"),
                      preset(7, "obd2", "u1", "file:///etc/passwd.jpg")};
    PresetManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    std::vector<std::string> messages;
    // Nothing is loaded yet, so one expanded listing brings every preset whole and no preset is
    // requested by its id.
    m.refresh([&](const LibraryProgress& p) {
        if (p.message) messages.push_back(*p.message);
    });
    EXPECT_EQ(messages, (std::vector<std::string>{"Fetching list of Presets...", "Preset 5",
                                                  "Preset 6", "Preset 7"}));
    EXPECT_EQ(m.presets()->size(), 3u);
    EXPECT_EQ(m.last_refresh_counts().added, 3);
    // One listing page and one image: preview.PNG names no image, a file: address is never fetched.
    EXPECT_EQ(cloud.paths(), (std::vector<std::string>{"/api/v1/mappings", "/img/5.png"}));
    EXPECT_EQ(cloud.server.requests()[1].headers["User-Agent"], "QFN mapping builder");
    EXPECT_EQ(test::read_text(d.presets() + "/5.png"), cloud.image_bytes);
    EXPECT_EQ(m.get_preset_by_id(5)->local_image_path, d.presets() + "/5.png");
    EXPECT_FALSE(m.get_preset_by_id(6)->local_image_path);
    EXPECT_FALSE(fs::exists(d.presets() + "/7.jpg"));
    EXPECT_TRUE(fs::exists(d.presets() + "/6.json"));
    // What the refresh wrote loads back the same.
    PresetManager again(d.data(), d.base(), cloud.server.base(), kQuickRules);
    again.load_presets();
    EXPECT_EQ(again.get_preset_by_id(5)->to_dict(), m.get_preset_by_id(5)->to_dict());
}

TEST(PresetManagerRefresh, OnlyNewAndChangedPresetsAreFetched) {
    CaptureLog capture;
    Dirs d;
    MappingService cloud;
    cloud.mappings = {preset(1, "can", "same"), preset(2, "can", "newer"),
                      preset(3, "analog", "u1")};
    d.write_preset(preset(1, "can", "same"));
    json old = preset(2, "can", "older");
    old["name"] = "Old name";
    d.write_preset(old);
    d.write_preset(preset(4, "Script"));  // no longer listed: it stays
    PresetManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    m.load_presets();
    const auto before = m.get_preset_by_id(2);
    std::vector<LibraryProgress> progress;
    m.refresh([&](const LibraryProgress& p) { progress.push_back(p); });
    // Preset 1 has the same updated value on both sides and costs no request; 2 differs and 3 is
    // unknown, so each is fetched by its id.
    EXPECT_EQ(cloud.paths(), (std::vector<std::string>{"/api/v1/mappings", "/api/v1/mappings/2",
                                                       "/api/v1/mappings/3"}));
    EXPECT_EQ(m.get_preset_by_id(2)->name, "Preset 2");
    EXPECT_EQ(before->name, "Old name");  // what a reader held is unchanged
    EXPECT_EQ(json::parse(test::read_text(d.presets() + "/2.json"))["updated"], "newer");
    EXPECT_TRUE(m.get_preset_by_id(4));
    EXPECT_EQ(m.last_refresh_counts().added, 1);
    EXPECT_EQ(m.last_refresh_counts().changed, 1);
    // One report for the listing and one for each of the three listed presets, fetched or not.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_FALSE(progress[1].message);  // unchanged: count and total only
    EXPECT_EQ(progress[1].count, 1);
    EXPECT_EQ(progress[1].total, 3);
    EXPECT_EQ(progress[3].message, "Preset 3");
    EXPECT_TRUE(logged("PresetManager: new preset detected: 3"));
    EXPECT_TRUE(logged("PresetManager: existing preset changed: 2"));
}

TEST(PresetManagerRefresh, ACountThatDiffersFromTheTotalWarns) {
    struct Case {
        std::size_t listed;
        bool warns;
    };
    for (const Case c : {Case{250, false}, Case{249, true}}) {
        CaptureLog capture;
        Dirs d;
        MappingService cloud;
        cloud.gzip = false;
        // The service claims 250. With 249 entries the pages hold 100, 100 and 49, so both cases
        // take three requests; the mismatch is only logged, and what arrived is kept.
        cloud.total_override = 250;
        for (std::size_t i = 0; i < c.listed; ++i)
            cloud.mappings.push_back(preset(static_cast<std::int64_t>(i + 1), "can"));
        PresetManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
        m.refresh();
        EXPECT_EQ(m.presets()->size(), c.listed);
        EXPECT_EQ(cloud.server.requests().size(), 3u);  // a nextURI chain of three pages
        EXPECT_EQ(
            logged("PresetManager: mappings list count does not reflect downloaded size 250/249"),
            c.warns);
        EXPECT_TRUE(
            logged("PresetManager: fetched list of " + std::to_string(c.listed) + " presets"));
    }
}

TEST(PresetManagerRefresh, FailuresAreRetriedThenReported) {
    CaptureLog capture;
    Dirs d;
    MappingService down;
    // As many failures as attempts: a fourth request would be answered normally, so three requests
    // show that the manager gave up.
    down.failures = 3;
    PresetManager m(d.data(), d.base(), down.server.base(), kQuickRules);
    std::promise<std::string> failed;
    m.refresh(
        {}, [&] { failed.set_value("succeeded"); },
        [&](const std::string& e) { failed.set_value(e); });
    EXPECT_EQ(failed.get_future().get(), "Error reading json doc from: " + down.server.base() +
                                             "/api/v1/mappings?start=0&per_page=100&expand=1");
    EXPECT_EQ(down.server.requests().size(), 3u);
    EXPECT_TRUE(logged("PresetManager: retrying in 0.01 seconds..."));
    EXPECT_TRUE(m.presets()->empty());

    // A page without "total" is malformed and fails the listing.
    Dirs d2;
    test::RecordingServer bare;
    bare.answer([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"mappings": []})", "application/json");
    });
    PresetManager n(d2.data(), d2.base(), bare.base(), kQuickRules);
    // Called without callbacks, refresh throws its error to the caller; the form used above hands
    // it over as text.
    EXPECT_THROW(n.refresh(), LibraryError);
    EXPECT_TRUE(logged("PresetManager: Malformed venue JSON from url " + bare.base()));
}

TEST(PresetManagerRefresh, UnusableListedIdsAreSkippedAndOversizedImagesRefused) {
    CaptureLog capture;
    Dirs d;
    MappingService cloud;
    cloud.mappings = {preset(1, "can")};
    d.write_preset(preset(1, "can"));
    // The id would go into a file name, so the entry is passed over while the rest of the refresh
    // goes on.
    cloud.mappings.push_back(json{{"id", "../../evil"}, {"updated", "x"}});
    PresetManager m(d.data(), d.base(), cloud.server.base(), kQuickRules);
    m.load_presets();
    m.refresh();
    EXPECT_EQ(cloud.paths(), std::vector<std::string>{"/api/v1/mappings"});
    EXPECT_EQ(m.presets()->size(), 1u);
    EXPECT_TRUE(logged("PresetManager: skipping listed preset"));

    Dirs big;
    MappingService huge;
    // One byte over the limit. The preset's JSON is written before its image is fetched, so 8.json
    // exists although the refresh fails.
    huge.image_bytes = std::string(PresetManager::MAX_IMAGE_BYTES + 1, 'x');
    huge.mappings = {preset(8, "can", "u1", huge.server.base() + "/img/8.jpg")};
    PresetManager h(big.data(), big.base(), huge.server.base(), kQuickRules);
    EXPECT_THROW(h.refresh(), LibraryError);
    EXPECT_FALSE(fs::exists(big.presets() + "/8.jpg"));
    EXPECT_TRUE(fs::exists(big.presets() + "/8.json"));  // files written before the failure stay
}

}  // namespace
}  // namespace dravik
