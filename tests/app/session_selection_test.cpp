// The analysis session list's selection and its preference, on a manual clock
// and a real preference file.
#include "app/session_selection.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dravik_user_prefs.h"
#include "core/pref_keys.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using Result = SessionSelection::SelectResult;

// Member order matters here: prefs is built from dir, and selection from clock and prefs, so each
// must be declared after what it uses. The subscription comes last and is destroyed first, while
// the counter its callback writes to still exists.
struct SelectionTest : ::testing::Test {
    SelectionTest() : prefs(dir.path(), dir.path()) {
        prefs.load();
        saves = prefs.on_pref_change.subscribe_scoped(
            [this](const std::string& section, const std::string& option, const PrefValue&) {
                // Other preferences report through the same signal, so the filter keeps save_count
                // to writes of this one.
                if (section == prefs::kSelectedSessionsLaps.section &&
                    option == prefs::kSelectedSessionsLaps.option)
                    ++save_count;
            });
    }
    // Resetting the counter afterwards leaves the test's own write out, so save_count holds just
    // what the selection saves.
    void store(const std::string& text) {
        prefs.set(prefs::kSelectedSessionsLaps, text);
        save_count = 0;
    }
    std::string stored() const { return prefs.get(prefs::kSelectedSessionsLaps); }
    // What the session list does on restore: open each session with its laps, then select.
    void restore(const std::vector<std::int64_t>& existing, const std::vector<int>& laps) {
        // Sessions must be opened before their laps are selected, because select_lap answers
        // no_such_lap for a session that is not open. Expecting changed for every lap also proves
        // that the plan is already cut to the limit, as a fifth lap would give refused_max.
        const auto plan = selection.plan_restore(existing);
        for (auto id : plan.sessions) selection.open_session(id, laps);
        for (const auto& lap : plan.laps)
            ASSERT_EQ(selection.select_lap(lap.session_id(), lap.lap, true), Result::changed);
    }

    test::TempDir dir;
    DravikUserPrefs prefs;
    ManualClock clock;
    SessionSelection selection{clock, prefs};
    int save_count = 0;
    Subscription saves;
};

TEST_F(SelectionTest, StoredOrderDecidesWhichFourLapsSurvive) {
    // Sorted keys would put "10" first and keep 10:3, 10:4, 10:5 and 9:1.
    const std::string text =
        R"({"sessions":{"9":{"selected_laps":[1,2]},"10":{"selected_laps":[3,4,5]}}})";
    store(text);
    // The existing sessions are passed as 10, 9 on purpose: the result must follow the stored
    // text, 9 then 10. Laps 9:1 and 9:2 take two of the four places, 10:3 and 10:4 the others, and
    // 10:5 is left out.
    restore({10, 9}, {1, 2, 3, 4, 5});
    EXPECT_EQ(selection.open_sessions(), (std::vector<std::int64_t>{9, 10}));
    EXPECT_EQ(selection.selected_laps(), (std::vector<SourceRef>{{1, std::int64_t{9}},
                                                                 {2, std::int64_t{9}},
                                                                 {3, std::int64_t{10}},
                                                                 {4, std::int64_t{10}}}));
    clock.advance(SessionSelection::SAVE_DELAY_MS);
    EXPECT_EQ(stored(),
              R"({"sessions":{"9":{"selected_laps":[1,2]},"10":{"selected_laps":[3,4]}}})")
        << "written back in the same order";
}

TEST_F(SelectionTest, FiveStoredLapsRestoreFourAndDeletedSessionsAreDropped) {
    // Lap 3:1 must not use up a place, since its session is gone. If it were counted before being
    // dropped, just three laps of session 5 would survive.
    store(R"({"sessions":{"3":{"selected_laps":[1]},"5":{"selected_laps":[1,2,3,4,5]}}})");
    restore({5}, {1, 2, 3, 4, 5});  // session 3 was deleted meanwhile
    EXPECT_EQ(selection.open_sessions(), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(selection.selected_count(), 4u);
    EXPECT_FALSE(selection.is_selected({5, std::int64_t{5}}));
    clock.advance(SessionSelection::SAVE_DELAY_MS);
    EXPECT_EQ(stored(), R"({"sessions":{"5":{"selected_laps":[1,2,3,4]}}})");
    // One open_session and four select_lap calls end in a single write.
    EXPECT_EQ(save_count, 1);
}

TEST(SelectedSessionsLaps, BadPreferenceKeepsWhatItCanAndSaysWhy) {
    struct Case {
        const char* text;
        std::vector<StoredSessionLaps> sessions;
        std::size_t problems;
    };
    // The last case has seven problems: the keys "x" and "7a", the text in place of a list in "3",
    // the list in place of an object in "4", and the entries "2", 2.5 and 1e300 in "5". Bad
    // entries cost session 5 nothing else, so it keeps laps 1 and 3. Text that is cut off gives
    // one problem and no sessions.
    const Case cases[] = {
        {R"({"sessions":{}})", {}, 0},
        {R"({"sessions":{"7":{"selected_laps":[]}}})", {{7, {}}}, 0},
        {"{\"sessions\":{\"7\":", {}, 1},  // cut off
        {R"([{"sessions":{}}])", {}, 1},
        {R"({"sessions":[7]})", {}, 1},
        {R"({"sessions":{"x":{"selected_laps":[1]},"7a":{"selected_laps":[1]},)"
         R"("3":{"selected_laps":"1"},"4":[1],"5":{"selected_laps":[1,"2",2.5,1e300,3]}}})",
         {{5, {1, 3}}},
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> problems;
        EXPECT_EQ(read_selected_sessions_laps(c.text, problems), c.sessions);
        EXPECT_EQ(problems.size(), c.problems);
    }
    // The writer keeps the order it is given, 12 before 3, and writes a session without selected
    // laps as an empty list, so that it stays open after a restore.
    EXPECT_EQ(selected_sessions_laps_text({{12, {2}}, {3, {}}}),
              R"({"sessions":{"12":{"selected_laps":[2]},"3":{"selected_laps":[]}}})");
}

TEST_F(SelectionTest, UnreadablePreferenceRestoresNothing) {
    store("{not json");
    // The plan is empty, so neither open_session nor select_lap runs. The save that replaces the
    // text has to become pending without them.
    restore({1, 2}, {1});
    EXPECT_EQ(selection.session_count(), 0u);
    clock.advance(SessionSelection::SAVE_DELAY_MS);
    EXPECT_EQ(stored(), R"({"sessions":{}})") << "the broken text is replaced";
}

TEST_F(SelectionTest, AFifthLapIsRefused) {
    selection.open_session(8, {1, 2, 3, 4, 5, 6});
    for (int lap = 1; lap <= 4; ++lap)
        EXPECT_EQ(selection.select_lap(8, lap, true), Result::changed);
    EXPECT_EQ(selection.select_lap(8, 5, true), Result::refused_max);
    EXPECT_EQ(selection.selected_count(), 4u);
    EXPECT_FALSE(selection.is_selected({5, std::int64_t{8}}));
    // The selection is full here, yet a lap that is already selected gives unchanged, not
    // refused_max.
    EXPECT_EQ(selection.select_lap(8, 4, true), Result::unchanged) << "already selected";
    EXPECT_EQ(selection.select_lap(8, 2, false), Result::changed);
    EXPECT_EQ(selection.select_lap(8, 5, true), Result::changed) << "room again";
    // Laps 1, 3, 4 and 5 fill the selection again, so this shows that a missing lap is reported as
    // such even when there is no room.
    EXPECT_EQ(selection.select_lap(8, 9, true), Result::no_such_lap);
    EXPECT_EQ(selection.select_lap(4, 1, true), Result::no_such_lap) << "session not open";
}

TEST_F(SelectionTest, SeveralChangesGiveOneSaveOneSecondAfterTheLast) {
    selection.open_session(2, {1, 2, 3});
    selection.open_session(11, {});  // "No Laps"
    // The changes fall at 0, 300 and 1200 ms. The save is due SAVE_DELAY_MS after the last one, so
    // a wait counted from an earlier change would have raised save_count before the check below.
    clock.advance(300);
    selection.select_lap(2, 1, true);
    clock.advance(900);
    selection.select_lap(2, 3, true);
    clock.advance(SessionSelection::SAVE_DELAY_MS - 1);
    EXPECT_EQ(save_count, 0) << "each change restarts the wait";
    EXPECT_TRUE(selection.save_pending());
    clock.advance(1);
    EXPECT_EQ(save_count, 1);
    EXPECT_FALSE(selection.save_pending());
    EXPECT_EQ(stored(), R"({"sessions":{"2":{"selected_laps":[1,3]},"11":{"selected_laps":[]}}})");
    clock.advance(5000);
    EXPECT_EQ(save_count, 1);

    // Closing the application writes a pending save at once.
    selection.select_lap(2, 1, false);
    // flush must also cancel the wait it replaces; otherwise the advance below would save a third
    // time.
    selection.flush();
    EXPECT_EQ(save_count, 2);
    EXPECT_EQ(stored(), R"({"sessions":{"2":{"selected_laps":[3]},"11":{"selected_laps":[]}}})");
    clock.advance(SessionSelection::SAVE_DELAY_MS);
    EXPECT_EQ(save_count, 2) << "nothing left to save";
}

TEST_F(SelectionTest, RemovingOrReopeningASessionDeselectsItsLaps) {
    selection.open_session(2, {1, 2});
    selection.open_session(3, {1, 2, 3});
    selection.select_lap(2, 2, true);
    selection.select_lap(3, 1, true);
    selection.select_lap(3, 3, true);
    // The return value names the laps that were deselected, so a caller can drop what it shows for
    // them. Lap 2 of session 2 is untouched.
    EXPECT_EQ(selection.remove_session(3),
              (std::vector<SourceRef>{{1, std::int64_t{3}}, {3, std::int64_t{3}}}));
    EXPECT_EQ(selection.selected_laps(), (std::vector<SourceRef>{{2, std::int64_t{2}}}));
    EXPECT_TRUE(selection.remove_session(3).empty()) << "no longer open";

    // Recalculated laps: the session is read again and loses lap 2.
    EXPECT_EQ(selection.open_session(2, {1}), (std::vector<SourceRef>{{2, std::int64_t{2}}}));
    // Opening an open session replaces its laps in place, and does not list the session twice.
    EXPECT_EQ(selection.open_sessions(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(selection.selected_count(), 0u);
}

}  // namespace
}  // namespace dravik
