/*
 * Checks how tracks are read from the logger's JSON, written back, and built from a library track.
 * Track is the shared piece: TrackConfig holds one beside the detection radius, TracksDb holds a
 * list, and DvxConfig carries both in the whole document. The tests read with fromJson, look at
 * the typed members and then at toJson, because what was read has to go back in the logger's form.
 * Several reads on one object show what a read replaces and what it leaves alone.
 */
#include "config/track_config.h"

#include <gtest/gtest.h>

#include "config/dvx_config.h"
#include "library/track_map.h"

namespace dravik {
namespace {

// Gives n points 0.001 apart: with a base of 47, the one at index 3 is (47.003, 14.003). With the
// bases used here none is (0, 0), which would count as an unset sector.
ConfigJson points(int n, double base) {
    ConfigJson out = ConfigJson::array();
    for (int i = 0; i < n; ++i)
        out.push_back(ConfigJson::array({base + i * 0.001, 14.0 + i * 0.001}));
    return out;
}

TEST(Track, ReadingFixesTheSectorCountByType) {
    struct Case {
        const char* what;
        ConfigJson json;
        int type, sectors, nonzero;
        GeoPoint start;
    };
    // A circuit is brought to 19 sectors and a stage to 18, with (0, 0) in the unused places: 5
    // given sectors make 19 of which 5 are valid, and 25 on a stage are cut to 18. A missing or
    // empty sec stays empty and is not filled up. Type 2 turns into 0, so its start is taken from
    // sf and its st is ignored.
    const Case cases[] = {
        {"circuit with 5 sectors",
         {{"id", 7}, {"type", 0}, {"sec", points(5, 47.0)}, {"sf", {47.5, 14.5}}},
         0,
         19,
         5,
         {47.5, 14.5}},
        {"stage with 25 sectors",
         {{"id", 8},
          {"type", 1},
          {"sec", points(25, 45.0)},
          {"st", {45.5, 9.5}},
          {"fin", {45.6, 9.6}}},
         1,
         18,
         18,
         {45.5, 9.5}},
        {"type 2 reads as a circuit from sf",
         {{"type", 2}, {"sec", points(1, 1.0)}, {"sf", {1.5, 2.5}}, {"st", {9.0, 9.0}}},
         0,
         19,
         1,
         {1.5, 2.5}},
        {"no sec", {{"type", 0}, {"sf", {3.0, 4.0}}}, 0, 0, 0, {3.0, 4.0}},
        {"empty sec", {{"type", 0}, {"sec", ConfigJson::array()}}, 0, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        Track t;
        t.fromJson(c.json);
        EXPECT_EQ(t.trackType, c.type) << c.what;
        EXPECT_EQ(t.sectors.size(), static_cast<std::size_t>(c.sectors)) << c.what;
        EXPECT_EQ(std::count_if(t.sectors.begin(), t.sectors.end(),
                                [](const GeoPoint& p) { return p.valid(); }),
                  c.nonzero)
            << c.what;
        EXPECT_EQ(t.startLine, c.start) << c.what;
        const ConfigJson back = t.toJson();
        EXPECT_EQ(back["sec"].size(), static_cast<std::size_t>(c.sectors)) << c.what;
        // The type decides which points are written: sf for a circuit, st and fin for a stage.
        EXPECT_EQ(back.contains("sf"), c.type == 0) << c.what;
        EXPECT_EQ(back.contains("fin"), c.type == 1) << c.what;
    }
}

TEST(Track, WritesMembersInTheLoggersOrderWithNumbersInTheirForm) {
    Track t;
    // The input has its members in reverse, so the fixed order must come from the writer. Numbers
    // keep the form they were read in: 47 does not become 47.0, and a [0,0] that was read stays
    // apart from the [0.0,0.0] of the filling.
    t.fromJson(
        ConfigJson::parse(R"({"sf":[47, 14.25],"sec":[[0,0],[1.5,2]],"type":0,"id":1561939201})"));
    EXPECT_EQ(
        t.toJson().dump(),
        R"({"id":1561939201,"type":0,"sec":[[0,0],[1.5,2],)"
        R"([0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],)"
        R"([0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]],"sf":[47,14.25]})");
    // A changed point is written as it now is.
    t.startLine.latitude = 47.125;
    EXPECT_EQ(t.toJson()["sf"].dump(), "[47.125,14.25]");
    Track stage;
    // A null id goes back as null, and the missing sec as an empty list.
    stage.fromJson(ConfigJson::parse(R"({"id":null,"type":1,"st":[1.0,2.0],"fin":[3, 4]})"));
    EXPECT_EQ(stage.toJson().dump(), R"({"id":null,"type":1,"sec":[],"st":[1.0,2.0],"fin":[3,4]})");
}

TEST(Track, AShortPointSetsOnlyWhatItHasAndBadMembersAreRefused) {
    Track t;
    t.fromJson(ConfigJson::parse(R"({"type":0,"sf":[5.5]})"));
    EXPECT_EQ(t.startLine, GeoPoint(5.5, 0));
    // One wrong type per input: text for a point, text inside a point, text for the type, and an
    // object where the sector list belongs.
    for (const char* bad : {R"({"sf":"x"})", R"({"sec":[["a",1]]})", R"({"type":"circuit"})",
                            R"({"sec":{"0":[1,2]}})"}) {
        Track u;
        EXPECT_THROW(u.fromJson(ConfigJson::parse(bad)), std::invalid_argument) << bad;
    }
}

TEST(TrackConfig, RadiusAutoDetectAndTrackReplacement) {
    struct Case {
        const char* json;
        double radius;
        const char* written;
    };
    // A radius of 0 or below is replaced by 0.0001. autoDetect may come as a boolean or a number,
    // is written as 0 or 1, and counts as 0 when missing.
    const Case cases[] = {
        {R"({"rad": 0, "autoDetect": true})", 0.0001, R"({"rad":0.0001,"autoDetect":1,)"},
        {R"({"rad": -1, "autoDetect": 0})", 0.0001, R"({"rad":0.0001,"autoDetect":0,)"},
        {R"({"rad": 0.0002, "autoDetect": 1})", 0.0002, R"({"rad":0.0002,"autoDetect":1,)"},
        {R"({"rad": 1})", 1, R"({"rad":1,"autoDetect":0,)"},
    };
    for (const auto& c : cases) {
        TrackConfig cfg;
        // Set beforehand, so the check after the read shows that reading clears the mark.
        cfg.stale = true;
        cfg.fromJson(ConfigJson::parse(c.json));
        EXPECT_DOUBLE_EQ(cfg.radius, c.radius) << c.json;
        EXPECT_FALSE(cfg.stale);
        // rfind from position 0 can match just at the start, which makes this a prefix test; the
        // track that follows in the text is not compared.
        EXPECT_EQ(cfg.toJson()["trackCfg"].dump().rfind(c.written, 0), 0u) << cfg.toJson().dump();
    }
    TrackConfig cfg;
    cfg.fromJson(
        ConfigJson::parse(R"({"track": {"id": 5, "type": 1, "st": [1, 2], "fin": [3, 4]}})"));
    EXPECT_EQ(cfg.track.trackType, TRACK_TYPE_STAGE);
    // No type is given here, so the new track has to fall back to a circuit instead of keeping the
    // stage's type.
    cfg.fromJson(ConfigJson::parse(R"({"track": {"id": 6, "sf": [7, 8]}})"));
    // A whole new track: nothing of the stage is left.
    EXPECT_EQ(cfg.track.trackType, TRACK_TYPE_CIRCUIT);
    EXPECT_EQ(cfg.track.finishLine, GeoPoint());
    // An empty track object counts as no track sent, so the one with id 6 stays.
    cfg.fromJson(ConfigJson::parse(R"({"rad": 0.5, "track": {}})"));
    EXPECT_EQ(cfg.track.track_id(), 6);
}

TEST(TracksDb, ReadReplacesEmptyListEmptiesEmptyObjectKeeps) {
    TracksDb db;
    // The size in the input does not count beside a list: 9 is claimed, two tracks are held, and 2
    // is written.
    db.fromJson(ConfigJson::parse(
        R"({"size": 9, "tracks": [{"id": 1, "sf": [1, 2]}, {"id": 2, "type": 1}]})"));
    ASSERT_EQ(db.tracks.size(), 2u);
    EXPECT_EQ(db.toJson()["trackDb"]["size"], 2);
    db.fromJson(ConfigJson::parse(R"({"tracks": [{"id": 3}]})"));
    ASSERT_EQ(db.tracks.size(), 1u);
    EXPECT_EQ(db.tracks[0].track_id(), 3);
    // An empty object or a null says nothing about tracks and leaves the list alone. A size of 0
    // without a list, or an empty list, clears it.
    db.fromJson(ConfigJson::object());
    EXPECT_EQ(db.tracks.size(), 1u);
    db.fromJson(ConfigJson());
    EXPECT_EQ(db.tracks.size(), 1u);
    db.fromJson(ConfigJson::parse(R"({"size": 0})"));
    EXPECT_TRUE(db.tracks.empty());
    // Fills the list again, as the empty list read next would otherwise have nothing to clear.
    db.fromJson(ConfigJson::parse(R"({"tracks": [{"id": 3}]})"));
    db.fromJson(ConfigJson::parse(R"({"tracks": []})"));
    EXPECT_TRUE(db.tracks.empty());
    EXPECT_EQ(db.toJson().dump(), R"({"trackDb":{"size":0,"tracks":[]}})");
}

// The creation time is fixed because the imported id is derived from it: 2015-03-01T10:20:30Z is
// 1425205230 seconds after the start of 1970.
TrackMap library_track(int sectors, std::optional<GeoPoint> finish) {
    TrackMap m;
    m.created = "2015-03-01T10:20:30Z";
    m.start_finish_point = GeoPoint(47.2, 14.7);
    m.finish_point = finish;
    for (int i = 0; i < sectors; ++i) m.sector_points.emplace_back(47.0 + i * 0.001, 14.0);
    return m;
}

TEST(Track, ImportingALibraryTrack) {
    struct Case {
        const char* what;
        int sectors;
        std::optional<GeoPoint> finish;
        int type;
        std::size_t kept, total;
    };
    // kept counts the real sectors and total includes the filling: 30 are cut to 19 for a circuit,
    // 2 are filled up to 18 for a stage.
    const Case cases[] = {
        {"circuit with 30 sectors", 30, std::nullopt, TRACK_TYPE_CIRCUIT, 19, 19},
        {"stage with 2 sectors", 2, GeoPoint(47.3, 14.8), TRACK_TYPE_STAGE, 2, 18},
        {"finish set at (0, 0) is no stage", 3, GeoPoint(0, 0), TRACK_TYPE_CIRCUIT, 3, 19},
    };
    for (const auto& c : cases) {
        Track t;
        // A value the import must not touch; it is compared again at the end.
        t.sectorCount = 7;
        t.import_trackmap(library_track(c.sectors, c.finish));
        EXPECT_EQ(t.trackType, c.type) << c.what;
        EXPECT_EQ(t.track_id(), 1425205230) << c.what;
        EXPECT_EQ(t.sectors.size(), c.total) << c.what;
        EXPECT_EQ(std::count_if(t.sectors.begin(), t.sectors.end(),
                                [](const GeoPoint& p) { return p.valid(); }),
                  static_cast<long>(c.kept))
            << c.what;
        EXPECT_EQ(t.startLine, GeoPoint(47.2, 14.7)) << c.what;
        // finish is dereferenced for the stage alone, since the first row has none.
        EXPECT_EQ(t.finishLine, c.type == TRACK_TYPE_STAGE ? *c.finish : GeoPoint()) << c.what;
        EXPECT_TRUE(t.stale) << c.what;
        EXPECT_EQ(t.sectorCount, 7) << c.what;
    }
}

TEST(DvxConfig, TrackSectionsAreTypedInTheWholeDocument) {
    DvxConfig cfg;
    // With an empty sec nothing is filled up, so the written track can be compared with the text
    // that was read.
    cfg.fromJson(ConfigJson::parse(
        R"({"dvxCfg": {"trackCfg": {"rad": 0.0001, "autoDetect": 1, "track": {"id": 9, "type": 0, "sec": [], "sf": [1.5, 2.5]}},
                       "trackDb": {"size": 1, "tracks": [{"id": 9, "type": 0, "sec": [], "sf": [1.5, 2.5]}]}}})"));
    EXPECT_EQ(cfg.trackConfig.track.track_id(), 9);
    EXPECT_EQ(cfg.trackDb.tracks.size(), 1u);
    const ConfigJson out = cfg.toJson()["dvxCfg"];
    EXPECT_EQ(out["trackCfg"].dump(),
              R"({"rad":0.0001,"autoDetect":1,"track":{"id":9,"type":0,"sec":[],"sf":[1.5,2.5]}})");
    EXPECT_EQ(out["trackDb"]["tracks"][0], out["trackCfg"]["track"]);
    // A bad track fails the whole document and changes nothing.
    EXPECT_THROW(cfg.fromJson(ConfigJson::parse(
                     R"({"dvxCfg": {"lapCfg": {}, "trackDb": {"tracks": [{"sf": "x"}]}}})")),
                 std::invalid_argument);
    EXPECT_EQ(cfg.trackDb.tracks.size(), 1u);
}

}  // namespace
}  // namespace dravik
