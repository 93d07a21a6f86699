// The side panel's session list over the stored selection: five stored laps
// restore four, a deleted session is dropped, a fifth tick is refused with
// "Max laps selected", a session without laps says "No Laps", and a burst of
// ticks is saved once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "analysis_fixture.h"
#include "ui/foundation/centered_bubble.h"

namespace dravik {
namespace {

std::string stored(const std::vector<std::pair<std::int64_t, std::vector<int>>>& sessions) {
    nlohmann::ordered_json out = {{"sessions", nlohmann::ordered_json::object()}};
    for (const auto& [id, laps] : sessions)
        out["sessions"][std::to_string(id)] = {{"selected_laps", laps}};
    return out.dump();
}

bool shows(QWidget& root, const QString& text) {
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(),
                       [&](QLabel* l) { return l->isVisible() && l->text() == text; });
}

TEST(SessionList, RestoresFourOfFiveStoredLapsAndRefusesAFifthTick) {
    test::AnalysisFixture f;
    const std::int64_t a = f.import("Five laps", {.laps = 5});
    const std::int64_t gone = f.import("Deleted meanwhile");
    const std::int64_t empty = f.store.create_session("No laps at all");
    f.store.delete_session(gone);
    f.prefs.set_pref("analysis_preferences", "selected_sessions_laps",
                     stored({{gone, {1}}, {a, {1, 2, 3, 4, 5}}, {empty, {}}}));
    f.open();
    EXPECT_EQ(f.list().session_count(), 2u) << "the deleted session is dropped";
    EXPECT_EQ(f.list().get_selected_laps(),
              (std::vector<SourceRef>{{1, a}, {2, a}, {3, a}, {4, a}}));
    EXPECT_TRUE(shows(*f.view->session_list(), QString::fromLatin1(ui::NO_LAPS_TEXT)));

    // The fifth tick is refused and the box unticked.
    QCheckBox* fifth = f.list().lap_item(SourceRef(5, a));
    ASSERT_TRUE(fifth);
    QTest::mouseClick(fifth, Qt::LeftButton, {}, QPoint(8, fifth->height() / 2));
    EXPECT_FALSE(fifth->isChecked());
    EXPECT_EQ(f.list().selected_count(), 4u);
    EXPECT_TRUE(shows(f.window, QStringLiteral("Max laps selected")));
    test::save_picture(f.window, "analysis_max_laps.png");

    // A burst of changes is saved once, a second after the last: until then
    // the preference holds what the restore saved.
    f.settle(1500);
    const std::string restored = stored({{a, {1, 2, 3, 4}}, {empty, {}}});
    ASSERT_EQ(f.prefs.get_pref("analysis_preferences", "selected_sessions_laps", ""), restored);
    for (int lap : {1, 5, 5}) {
        QCheckBox* box = f.list().lap_item(SourceRef(lap, a));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        f.settle(300);
        EXPECT_EQ(f.prefs.get_pref("analysis_preferences", "selected_sessions_laps", ""), restored)
            << "saved before the burst ended";
    }
    f.settle(800);
    EXPECT_EQ(f.prefs.get_pref("analysis_preferences", "selected_sessions_laps", ""),
              stored({{a, {2, 3, 4}}, {empty, {}}}));
}

}  // namespace
}  // namespace dravik
