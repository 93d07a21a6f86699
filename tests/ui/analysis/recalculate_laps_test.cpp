// The "Recalculate Laps" dialog as a user drives it: "Select Track" only for
// a session near a library track, a session without GPS refused, RECALCULATE
// with nothing chosen starting nothing, a separate finish ticked and then
// unticked re-timing the session as a circuit with the lap count rising, the
// new laps shown once the dialog closes, and an early close that cancels and
// leaves the lap columns as they were.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include "analysis_fixture.h"
#include "support/lap_sessions.h"
#include "ui/analysis/recalculate_laps_view.h"
#include "ui/foundation/popup.h"
#include "ui/gauges/line_chart_gauge.h"

namespace dravik {
namespace {

QPushButton* button_of(ui::Popup* popup, const QString& label) {
    for (auto* b : popup->findChildren<QPushButton*>())
        if (b->text() == label) return b;
    return nullptr;
}

std::vector<std::string> tab_titles(ui::RecalculateLapsView& view) {
    std::vector<std::string> titles;
    for (int i = 0; i < view.tabs()->count(); ++i)
        titles.push_back(view.tabs()->tabText(i).toStdString());
    return titles;
}

// The session's lap columns, row by row.
std::vector<std::vector<std::optional<double>>> lap_columns(DataStore& store, std::int64_t id) {
    std::vector<std::vector<std::optional<double>>> rows;
    auto data = store.query({id}, {"CurrentLap", "LapCount", "LapTime"});
    DataSet::Record record;
    while (data.next(record)) rows.emplace_back(record.begin() + 1, record.end());
    return rows;
}

struct RecalcFixture : test::AnalysisFixture {
    ui::Popup* dialog = nullptr;
    ui::RecalculateLapsView* recalc = nullptr;
    void open_dialog(std::int64_t id) {
        dialog = view->open_recalculate(*store.get_session_by_id(id));
        recalc = view->recalculate_view();
        ASSERT_TRUE(wait([&] {
            return recalc->initialized() || !recalc->message()->text().startsWith("Loading");
        }));
        settle(200);  // the custom tab fills itself 0.1 s after it shows
    }
};

TEST(RecalculateLaps, SelectTrackOnlyNearALibraryTrack) {
    struct Case {
        const char* name;
        double north;
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {"at the library's track", 0.0, {"Select Track", "Custom Start/Finish"}},
        {"a degree north of it", 1.0, {"Custom Start/Finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecalcFixture f;
        f.add_spa_track();
        const std::int64_t id = f.import("Spa", {.laps = 2, .gps = true, .north = c.north});
        f.open();
        f.open_dialog(id);
        EXPECT_EQ(tab_titles(*f.recalc), c.tabs);
        test::save_picture(f.window, c.north == 0 ? "analysis_recalc_select_track.png"
                                                  : "analysis_recalc_far_from_tracks.png");
    }
}

TEST(RecalculateLaps, ASessionWithoutGpsCannotBeRecalculated) {
    RecalcFixture f;
    const std::int64_t id = f.import("No GPS", {.laps = 2, .gps = false});
    f.open();
    f.open_dialog(id);
    EXPECT_FALSE(f.recalc->initialized());
    EXPECT_EQ(f.recalc->message()->text().toStdString(),
              "Cannot recalculate: Missing Latitude channel");
    QTest::mouseClick(button_of(f.dialog, QStringLiteral("RECALCULATE")), Qt::LeftButton);
    EXPECT_FALSE(f.recalc->running());
    test::save_picture(f.window, "analysis_recalc_no_gps.png");
}

TEST(RecalculateLaps, ASeparateFinishUntickedRetimesACircuitAndThePagesShowTheNewLaps) {
    RecalcFixture f;
    // Three 40 s laps round a circle, every row with the logger's stale lap 7.
    const std::int64_t id =
        test::laps::write_session(f.store, test::laps::Circle{40}.rows(10, 3, 2));
    f.store.update_laps(id);
    f.open();
    f.view->add_session(id);
    f.settle(300);
    ASSERT_TRUE(f.list().lap_item(SourceRef(7, id)));
    ASSERT_FALSE(f.list().lap_item(SourceRef(1, id)));
    f.open_dialog(id);
    ASSERT_TRUE(f.recalc->initialized());
    // Nothing is chosen until a slider moves.
    QTest::mouseClick(button_of(f.dialog, QStringLiteral("RECALCULATE")), Qt::LeftButton);
    EXPECT_FALSE(f.recalc->running());
    EXPECT_FALSE(f.recalc->tab(QStringLiteral("Recalculation")));
    f.settle(600);  // the map draws once the dialog has settled
    test::save_picture(f.window, "analysis_recalc_nothing_chosen.png");

    f.recalc->start_slider()->setValue(100);  // moving by then
    f.recalc->finish_box()->setChecked(true);
    f.recalc->finish_slider()->setValue(10);
    ASSERT_TRUE(f.recalc->selected_track()->finish_point.has_value());
    f.settle(600);  // the map draws once the dialog has settled
    test::save_picture(f.window, "analysis_recalc_custom_finish.png");
    f.recalc->finish_box()->setChecked(false);
    ASSERT_TRUE(f.recalc->selected_track());
    EXPECT_FALSE(f.recalc->selected_track()->finish_point.has_value()) << "a circuit again";
    EXPECT_FALSE(f.recalc->finish_slider()->isVisible());

    std::vector<double> counts;
    f.recalc->on_progress = [&](const std::string&, std::optional<double> count) {
        if (count) counts.push_back(*count);
    };
    bool succeeded = false;
    f.recalc->on_complete = [&, previous = f.recalc->on_complete](bool success) {
        succeeded = success;
        previous(success);
    };
    QTest::mouseClick(button_of(f.dialog, QStringLiteral("RECALCULATE")), Qt::LeftButton);
    ASSERT_TRUE(f.wait([&] { return f.recalc->completed(); }));
    f.settle(50);
    EXPECT_TRUE(succeeded);
    // The timer reports at most every 20 ms of wall time, so a short session
    // may show a single count; whatever is shown never falls.
    ASSERT_FALSE(counts.empty());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(f.recalc->progress_message()->text().toStdString().rfind("Complete: ", 0), 0u);
    ASSERT_TRUE(button_of(f.dialog, QStringLiteral("FINISH")));
    f.settle(600);  // the map draws once the dialog has settled
    test::save_picture(f.window, "analysis_recalc_complete.png");

    QTest::mouseClick(button_of(f.dialog, QStringLiteral("FINISH")), Qt::LeftButton);
    f.settle(400);
    // The list reads the session's laps again: the stale lap 7 has become laps 1 to 3.
    EXPECT_FALSE(f.list().lap_item(SourceRef(7, id)));
    ASSERT_TRUE(f.list().lap_item(SourceRef(2, id)));
    EXPECT_NE(f.list().lap_item(SourceRef(2, id))->text().toStdString().find("0:40"),
              std::string::npos)
        << f.list().lap_item(SourceRef(2, id))->text().toStdString();
    f.list().select_lap(id, 2, true);
    f.settle(300);
    auto* chart =
        dynamic_cast<ui::LineChartGauge*>(f.view->current_page()->hosts().front()->gauge());
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->plot_count(), 1u) << "lap 2 is charted";
    test::save_picture(f.window, "analysis_recalculated_laps.png");
}

TEST(RecalculateLaps, ClosingEarlyCancelsAndLeavesTheLapColumns) {
    RecalcFixture f;
    const std::int64_t id = f.import("Long", {.laps = 40});
    f.open();
    const auto before = lap_columns(f.store, id);
    f.open_dialog(id);
    f.recalc->start_slider()->setValue(20);
    QTest::mouseClick(button_of(f.dialog, QStringLiteral("RECALCULATE")), Qt::LeftButton);
    ASSERT_TRUE(f.recalc->running());
    QTest::mouseClick(button_of(f.dialog, QStringLiteral("CANCEL")), Qt::LeftButton);
    f.settle(600);
    EXPECT_FALSE(f.view->recalculate_dialog());
    EXPECT_EQ(lap_columns(f.store, id), before);
}

}  // namespace
}  // namespace dravik
