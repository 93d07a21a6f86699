/*
 * Exercises a track map as a record that can be filled from JSON, from a logger's track or as a
 * new track, and written back as text. The creation time ties these together: short_id() is
 * derived from it, and a logger track's id is turned back into it. Whether a track is a circuit or
 * a stage is not stored but follows from the finish point, which also decides what
 * get_sector_point() falls back to. Input that cannot be read raises TrackMapError, except that
 * short_id() answers 0.
 */
#include "library/track_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "config/track_config.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::ZoneGuard;

TEST(TrackMap, ShortIdReadsCreatedAsUtcInAnyZone) {
    // New York is five hours behind UTC on 1 March, so reading the time as local would put the
    // first id 18000 seconds off.
    ZoneGuard zone("America/New_York");
    struct Case {
        std::optional<std::string> created;
        std::int64_t short_id;
    };
    // Fractions are cut, not rounded: 23:59:59.999999 stays in its own second. A missing Z still
    // means UTC, while an offset, a bare dot or 30 February gives 0.
    const Case cases[] = {
        {"2015-03-01T10:20:30Z", 1425205230},
        {"2015-03-01T10:20:30.250", 1425205230},
        {"2015-03-01T10:20:30", 1425205230},
        {"2019-07-01T00:00:01Z", 1561939201},
        {"2016-02-29T23:59:59.999999Z", 1456790399},
        {std::nullopt, 0},
        {"yesterday", 0},
        {"2015-02-30T10:20:30Z", 0},
        {"2015-03-01T10:20:30+02:00", 0},
        {"2015-03-01T10:20:30.Z", 0},
    };
    for (const auto& c : cases) {
        TrackMap t;
        t.created = c.created;
        EXPECT_EQ(t.short_id(), c.short_id) << c.created.value_or("null");
    }
    EXPECT_EQ(format_utc_seconds(1425205230), "2015-03-01T10:20:30Z");
}

TEST(TrackMap, NamesPointsAndKinds) {
    TrackMap t;
    t.name = "Ring";
    t.configuration = "Short";
    EXPECT_EQ(t.full_name(), "Ring (Short)");
    t.configuration = "  ";
    EXPECT_EQ(t.full_name(), "Ring ");
    t.start_finish_point = GeoPoint(1, 2);
    t.sector_points = {{3, 4}, {0, 0}, {5, 6}};
    EXPECT_TRUE(t.is_circuit_track());
    // An index past the end gives the finish, which for a circuit is the start/finish point; a
    // negative index counts as the first sector.
    EXPECT_EQ(t.get_sector_point(5), GeoPoint(1, 2));
    EXPECT_EQ(t.get_sector_point(1), GeoPoint(1, 2));  // not valid: the finish
    EXPECT_EQ(t.get_sector_point(-3), GeoPoint(3, 4));
    t.finish_point = GeoPoint(7, 8);
    EXPECT_TRUE(t.is_stage_track());
    EXPECT_EQ(t.get_sector_point(5), GeoPoint(7, 8));
    t.finish_point = GeoPoint(0, 0);
    EXPECT_TRUE(t.is_circuit_track());
    // The start and the sectors are set, but the centre is taken from the map points alone. It is
    // one of them, not their average, which would be (9.5, 9.5).
    EXPECT_FALSE(t.centerpoint());
    t.map_points = {{9, 9}, {10, 10}};
    EXPECT_EQ(t.centerpoint(), GeoPoint(9, 9));
}

TEST(TrackMap, FromDictToDictAndTheFileForm) {
    TrackMap t;
    t.from_dict(
        nlohmann::json::parse(R"({"id": 9001, "name": "Ring", "created": "2019-07-01T00:00:01Z",
        "updated": "u1", "length": 4318, "custom": 1, "start_finish": [47.2, 14.7], "finish": [],
        "track_map_array": [[47.2, 14.7], [47.3, 14.8]], "sector_points": [[47.25, 14.75]]})"));
    EXPECT_EQ(t.track_id, "9001");
    EXPECT_FALSE(t.URI);
    EXPECT_TRUE(t.custom);
    EXPECT_FALSE(t.finish_point);
    EXPECT_EQ(t.configuration, "");
    const std::string text = t.to_file_text();
    // Sorted keys, indent 2, the numeric id kept, no finish written.
    EXPECT_LT(text.find("\"URI\": null"), text.find("\"configuration\": \"\""));
    EXPECT_NE(text.find("\n  \"id\": 9001,"), std::string::npos);
    EXPECT_NE(text.find("\"length\": 4318,"), std::string::npos);
    EXPECT_EQ(text.find("\"finish\""), std::string::npos);
    TrackMap again;
    again.from_dict(nlohmann::json::parse(text));
    // Reading a written file and writing it again must give the same text, so loading and saving
    // leaves a file unchanged.
    EXPECT_EQ(again.to_file_text(), text);

    for (const char* bad :
         {R"({"id": "x"})", R"({"id": "x", "created": "nope"})",
          R"({"id": "x", "created": "2019-07-01T00:00:01Z", "start_finish": "a"})",
          R"({"id": "x", "created": "2019-07-01T00:00:01Z", "track_map_array": [[1]]})",
          R"({"id": 1.5, "created": "2019-07-01T00:00:01Z"})", "[]"}) {
        TrackMap u;
        EXPECT_THROW(u.from_dict(nlohmann::json::parse(bad)), TrackMapError) << bad;
    }
}

TEST(TrackMap, NewTracksAndTracksFromTheLogger) {
    const TrackMap a = TrackMap::create_new(), b = TrackMap::create_new();
    ASSERT_TRUE(a.track_id && b.track_id);
    EXPECT_EQ(a.track_id->size(), 32u);
    EXPECT_EQ(a.track_id->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.track_id, b.track_id);
    EXPECT_GT(a.short_id(), 1700000000);
    // 19 characters up to the seconds, a dot and six digits make 26.
    EXPECT_EQ(a.created->size(), 26u);  // microseconds, no zone suffix

    Track track;
    track.fromJson(ConfigJson::parse(
        R"({"id": 1561939203, "type": 0, "sf": [52.07, -1.01], "sec": [[52.06, -1.02]]})"));
    const TrackMap m = TrackMap::from_track_cfg(track);
    EXPECT_EQ(m.created, "2019-07-01T00:00:03Z");
    EXPECT_EQ(m.short_id(), 1561939203);
    EXPECT_EQ(m.start_finish_point, GeoPoint(52.07, -1.01));
    // One sector was given but 19 points arrive, so the size of this list is not the number of
    // sectors set.
    EXPECT_EQ(m.sector_points.size(), 19u);
}

TEST(TrackMap, SafeIds) {
    // Letters, digits, hyphen and underscore pass; separators, dots and spaces do not, so an
    // accepted id cannot carry a path or an extension.
    for (const char* ok : {"9001", "a-b_C", "0123456789abcdef0123456789abcdef"})
        EXPECT_TRUE(is_safe_track_id(ok)) << ok;
    for (const char* bad : {"", "../x", "a/b", "a.json", "a b", "x\\y", ".."})
        EXPECT_FALSE(is_safe_track_id(bad)) << bad;
    EXPECT_FALSE(is_safe_track_id(std::string(65, 'a')));
}

}  // namespace
}  // namespace dravik
