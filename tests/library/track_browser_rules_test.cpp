/*
 * Checks which tracks a browser lists and in what order, how a selection behaves, and how library
 * tracks move into and out of a logger's database. The fixture adds its tracks, then calls load(),
 * and the tests run the rule functions on the manager it returns. Several tests lean on the same
 * dates, spellings and places, so changing one fixture track shifts expectations elsewhere.
 */
#include "library/track_browser_rules.h"

#include <gtest/gtest.h>

#include "config/track_config.h"
#include "support/track_library.h"

namespace dravik {
namespace {

using test::VenueSpec;

// Two tracks a few kilometres apart in England, one in Italy, one in Japan.
struct TrackLibraryRules : ::testing::Test {
    test::TrackLibrary lib;
    TrackManager* m = nullptr;
    // About 0.6 km from track 1 and 2 km from track 2, so both count as near, while Italy and
    // Japan are far outside.
    const GeoPoint near_england{52.075, -1.02};
    void SetUp() override {
        // Track 2 is newer than track 1 but follows it by name, so newest-first and by-name lists
        // cannot be confused.
        lib.add({"1", "Wexbury Park", 52.07, -1.02, "2019-05-01T10:00:00Z"});
        lib.add({"2", "wexbury club", 52.09, -1.04, "2021-05-01T10:00:00Z"});
        lib.add({"3", "Lombardy Ring", 45.62, 9.28, "2018-01-01T00:00:00Z"});
        lib.add({"4", "Kanto Speedway", 35.37, 138.92, "2017-01-01T00:00:00Z", false});
        m = &lib.load();
    }
};

TEST_F(TrackLibraryRules, RegionChoicesStartWithNearbyOnlyNearTracks) {
    const auto near = region_choices(*m, near_england);
    ASSERT_GE(near.size(), 2u);
    EXPECT_EQ(near[0], NEARBY_REGION);
    EXPECT_EQ(near[1], m->regions().front().name);  // then the regions in file order
    EXPECT_EQ(near.size(), m->regions().size() + 1);

    // No position, 0,0 and a point in the open ocean all lack a near track, so the nearby entry is
    // dropped and the regions stand alone.
    for (const auto& far : {std::optional<GeoPoint>{}, std::optional<GeoPoint>{GeoPoint{0, 0}},
                            std::optional<GeoPoint>{GeoPoint{-40, -100}}}) {
        const auto choices = region_choices(*m, far);
        ASSERT_FALSE(choices.empty());
        EXPECT_NE(choices[0], NEARBY_REGION);
        EXPECT_EQ(choices.size(), m->regions().size());
    }
}

TEST_F(TrackLibraryRules, NearbyListsTheNearTracksNewestFirstAndRegionsByName) {
    EXPECT_EQ(track_list_ids(*m, NEARBY_REGION, "", near_england),
              (std::vector<std::string>{"2", "1"}));
    // Nearby without a location shows nothing rather than everything.
    EXPECT_TRUE(track_list_ids(*m, NEARBY_REGION, "", std::nullopt).empty());
    // Sorting keeps upper and lower case apart: capital W comes before small w, so track 1
    // precedes track 2, although "club" would come before "Park" if case were ignored.
    EXPECT_EQ(track_list_ids(*m, "Europe", "", near_england),
              (std::vector<std::string>{"3", "1", "2"}));  // "Lombardy", "Wexbury", "wexbury"
    EXPECT_EQ(track_list_ids(*m, "Asia", "", std::nullopt), (std::vector<std::string>{"4"}));
    EXPECT_TRUE(track_list_ids(*m, "No Such Region", "", std::nullopt).empty());
}

TEST_F(TrackLibraryRules, SearchIsCaseBlindAndSortedByName) {
    // Text is trimmed and matched anywhere in the name, but within the chosen region: "  park "
    // finds Wexbury Park, while "kanto" finds nothing in Europe.
    struct Case {
        const char* region;
        const char* search;
        std::vector<std::string> ids;
    } cases[] = {
        {"Europe", "WEXBURY", {"1", "2"}}, {"Europe", "  park ", {"1"}},
        {"Europe", "ring", {"3"}},         {"Europe", "kanto", {}},             // in another region
        {NEARBY_REGION, "club", {"2"}},    {"Europe", "   ", {"3", "1", "2"}},  // blank: no search
    };
    for (const auto& c : cases)
        EXPECT_EQ(track_list_ids(*m, c.region, c.search, near_england), c.ids)
            << c.region << " / '" << c.search << "'";
}

TEST(TrackBrowserRules, WithoutRegionsAndNothingNearbyAllTracksListsTheLibraryByName) {
    test::TrackLibrary lib(false);
    lib.add({"7", "Zeta", 10, 10});
    lib.add({"8", "Alpha", 20, 20});
    lib.add_file("broken.json", "{\"id\": \"9\", \"name\": ");  // skipped, the rest still show
    TrackManager& m = lib.load();
    EXPECT_EQ(region_choices(m, std::nullopt), std::vector<std::string>{ALL_TRACKS_REGION});
    EXPECT_EQ(track_list_ids(m, ALL_TRACKS_REGION, "", std::nullopt),
              (std::vector<std::string>{"8", "7"}));
    EXPECT_EQ(track_list_ids(m, ALL_TRACKS_REGION, "zet", std::nullopt),
              std::vector<std::string>{"7"});
    // Near a track, "Nearby" comes first and nothing else follows.
    EXPECT_EQ(region_choices(m, GeoPoint{10.001, 10.001}), std::vector<std::string>{NEARBY_REGION});
}

TEST(TrackBrowserRules, SelectionSingleKeepsOneIdMultipleToggles) {
    // With multiple selection off, choosing b replaces a instead of joining it, and unselecting b
    // leaves nothing rather than bringing a back.
    TrackSelection single(false);
    single.set_selected("a", true);
    single.set_selected("b", true);
    EXPECT_EQ(single.ids(), std::set<std::string>{"b"});
    single.set_selected("b", false);
    EXPECT_TRUE(single.ids().empty());

    TrackSelection multi;
    multi.add({"a", "b"});
    multi.set_selected("c", true);
    multi.set_selected("a", false);
    EXPECT_EQ(multi.ids(), (std::set<std::string>{"b", "c"}));
    EXPECT_TRUE(multi.is_selected("c"));
    EXPECT_FALSE(multi.is_selected("a"));
}

TEST(TrackBrowserRules, FlagFileTakesOnlyTwoOrThreeAsciiLetters) {
    // The code becomes part of a file path, so other input gives the blank flag. The non-ASCII
    // case is three bytes long, so it passes on length and has to fail on its letters. The
    // explicit length 3 keeps the embedded zero byte, which would otherwise cut the string to "u".
    struct Case {
        std::optional<std::string> code;
        const char* file;
    } cases[] = {
        {"GB", "resource/flags/gb.png"},
        {"us", "resource/flags/us.png"},
        {"Deu", "resource/flags/deu.png"},
        {std::nullopt, "resource/flags/blank.png"},
        {"", "resource/flags/blank.png"},
        {"X", "resource/flags/blank.png"},
        {"ABCD", "resource/flags/blank.png"},
        {"../", "resource/flags/blank.png"},
        {"a/b", "resource/flags/blank.png"},
        {"g1", "resource/flags/blank.png"},
        {"\xc3\xa9s", "resource/flags/blank.png"},  // not ASCII
        {std::string("u\0s", 3), "resource/flags/blank.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(flag_file(c.code), c.file) << c.code.value_or("(none)");
}

TEST_F(TrackLibraryRules, CardsSkipTracksWithoutALibraryMatchAndRemoveByIdentity) {
    // Entries without a library match stand at the front and the back, so a card's position
    // differs from its entry's position: cards 0 and 1 are entries 1 and 2.
    TracksDb db;
    Track unknown;  // no library track has this id
    unknown.trackId = JsonNumber(12345LL);
    db.tracks.push_back(unknown);
    db.tracks.push_back(Track::fromTrackMap(*m->get_track_by_id("1")));
    db.tracks.push_back(Track::fromTrackMap(*m->get_track_by_id("3")));
    db.tracks.push_back(Track{});  // a track from nowhere

    const auto cards = track_cards(db, *m);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].track->track_id, "1");
    EXPECT_EQ(cards[1].track->track_id, "3");

    // The second card is the logger's third track: that one goes.
    ASSERT_TRUE(remove_track(db, cards[1].track_id));
    EXPECT_TRUE(db.stale);
    ASSERT_EQ(db.tracks.size(), 3u);
    EXPECT_EQ(db.tracks[0].track_id(), 12345);
    EXPECT_EQ(db.tracks[1].track_id(), m->get_track_by_id("1")->short_id());
    EXPECT_EQ(db.tracks[2].track_id(), 0);

    // Cleared first, so that a removal that finds no match can be seen to leave the flag unset.
    db.stale = false;
    EXPECT_FALSE(remove_track(db, 999));
    EXPECT_FALSE(db.stale);
    EXPECT_EQ(db.tracks.size(), 3u);
}

TEST_F(TrackLibraryRules, AddingSkipsTracksWithoutStartFinishAndSaysSo) {
    TracksDb db;
    const auto outcome = add_tracks(db, *m, {"2", "4"});  // "4" has no start/finish point
    EXPECT_EQ(outcome.added, 1);
    EXPECT_TRUE(outcome.missing_start_finish);
    EXPECT_TRUE(db.stale);
    ASSERT_EQ(db.tracks.size(), 1u);
    EXPECT_EQ(db.tracks[0].track_id(), m->get_track_by_id("2")->short_id());
    EXPECT_DOUBLE_EQ(db.tracks[0].startLine.latitude, 52.09);

    TracksDb other;
    // An id the library does not hold is passed over without raising the missing start/finish flag
    // or stopping the others.
    const auto fine = add_tracks(other, *m, {"1", "3", "unknown-id"});
    EXPECT_EQ(fine.added, 2);
    EXPECT_FALSE(fine.missing_start_finish);
    EXPECT_EQ(track_cards(other, *m).size(), 2u);
}

}  // namespace
}  // namespace dravik
