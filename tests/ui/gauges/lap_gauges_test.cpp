// Lap Time and Time Delta over real series, with the flash on a manual clock.
#include "ui/gauges/lap_gauges.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "gui_test_app.h"
#include "support/test_support.h"
#include "ui/gauges/gauge_factory.h"

namespace dravik {
namespace {

using test::advance_gui;
using Results = ui::BaseGauge::Results;
// The order is also the column order of the rows given to lap_rows, so moving a name here changes
// the meaning of each row in the tests.
const std::vector<std::string> kLapChannels = {"ElapsedTime", "PredTime", "LapTime", "CurrentLap",
                                               "LapCount"};

// Rows of (ElapsedTime, PredTime, LapTime, CurrentLap, LapCount) as five series.
Results lap_rows(const std::vector<std::array<double, 5>>& rows) {
    // Turns rows into columns: series c collects element c of each row, so a row's position
    // becomes the sample index given to update_data_index.
    Results results;
    for (std::size_t c = 0; c < kLapChannels.size(); ++c) {
        ChannelData d;
        d.channel = kLapChannels[c];
        d.source = SourceRef::live();
        // Sets an empty value list first, because the loop below appends through the arrow
        // operator.
        d.values = ChannelData::Values{};
        for (const auto& r : rows) d.values->push_back(r[c]);
        results[kLapChannels[c]] = d;
    }
    return results;
}

TEST(LapTimeGauge, ShowsElapsedPredictedOrLastLapTime) {
    test::gui_app();
    ui::LapTimeGauge gauge;
    gauge.resize(300, 120);
    gauge.add_results(kLapChannels,
                      lap_rows({{0.5, 0, 0, 1, 0}, {0.6, 1.52, 1.5, 4, 3}, {0.7, 0, 1.55, 4, 3}}));
    // Prediction and last lap are both 0 here, which count as absent, so the elapsed 0.5 minutes
    // is shown as 30 seconds.
    gauge.update_data_index(SourceRef::live(), 0);
    EXPECT_EQ(gauge.text(), "0:30.00");
    EXPECT_EQ(gauge.title(), "ElapsedTime");
    gauge.update_data_index(SourceRef::live(), 1);  // the lap count rose: the flash starts
    EXPECT_TRUE(gauge.flashing());
    // Runs the manual clock through the whole flash; updates do not replace the flashing text
    // before that.
    advance_gui(ui::LapTimeGauge::FLASH_INTERVAL_MS * ui::LapTimeGauge::FLASH_STEPS);
    EXPECT_FALSE(gauge.flashing());
    // The same index again, now that the flash is over: 1.52 minutes is 91.2 seconds, or 1:31.20.
    gauge.update_data_index(SourceRef::live(), 1);
    EXPECT_EQ(gauge.text(), "1:31.20");
    EXPECT_EQ(gauge.title(), "PredTime");
    gauge.update_data_index(SourceRef::live(), 2);  // no prediction: the last lap
    EXPECT_EQ(gauge.text(), "1:33.00");
    EXPECT_EQ(gauge.title(), "LapTime");
    test::save_picture(gauge, "gauge_Lap_Time.png");
}

TEST(LapTimeGauge, ANewLapBlanksAndShowsTheLastLapTenTimesOverFiveSeconds) {
    test::gui_app();
    ui::LapTimeGauge gauge;
    gauge.add_results(kLapChannels, lap_rows({{0.2, 1.4, 1.45, 4, 3}, {0.01, 1.4, 1.41, 5, 4}}));
    gauge.update_data_index(SourceRef::live(), 0);  // joining at lap 3 flashes too
    // Lets the first flash end, so the one started by the count rising from 3 to 4 is counted from
    // its beginning.
    advance_gui(5000);
    gauge.update_data_index(SourceRef::live(), 1);
    ASSERT_TRUE(gauge.flashing());
    int blanks = 0, shown = 0;
    for (int step = 0; step < ui::LapTimeGauge::FLASH_STEPS; ++step) {
        advance_gui(ui::LapTimeGauge::FLASH_INTERVAL_MS);
        (gauge.text().isEmpty() ? blanks : shown)++;
        // In the last pass the flash has already ended, so this update takes effect and brings
        // back the prediction: 1.4 minutes, 1:24.00.
        gauge.update_data_index(SourceRef::live(), 1);  // updates wait while it flashes
    }
    EXPECT_EQ(blanks, 10);
    EXPECT_EQ(shown, 10);
    EXPECT_FALSE(gauge.flashing());
    EXPECT_EQ(gauge.text(), "1:24.00");  // after the flash: the prediction again
    EXPECT_EQ(gauge.title(), "PredTime");
}

TEST(LapTimeGauge, ShowsNothingUntilAllFiveChannelsCame) {
    test::gui_app();
    ui::LapTimeGauge gauge;
    Results partial = lap_rows({{0.5, 0, 0, 1, 0}});
    // One of the five channels is left out of both the answer and the request, so the gauge stays
    // blank although an elapsed time is present.
    partial.erase("PredTime");
    gauge.add_results({"ElapsedTime", "LapTime", "CurrentLap", "LapCount"}, partial);
    gauge.update_data_index(SourceRef::live(), 0);
    EXPECT_TRUE(gauge.text().isEmpty());
}

TEST(TimeDeltaGauge, SignColourAndSide) {
    test::gui_app();
    struct Case {
        std::optional<double> delta;
        const char* text;
        bool ahead, left;
        double fraction;  // bar length as a share of (width - text width)
    };
    // The bar covers the delta, limited to 3 seconds either way, over a full width of 6. The text
    // is rounded to one decimal and is not limited, so 5.0 reads +5.0 with a half-width bar. A
    // missing delta looks like zero.
    const Case cases[] = {
        {-0.26, "-0.3\u2206", true, false, 0.26 / 6},
        {5.0, "+5.0\u2206", false, true, 0.5},  // clamped at +3.0: the full half bar
        {0.0, "+0.0\u2206", false, false, 0.0},
        {std::nullopt, "+0.0\u2206", false, false, 0.0},
    };
    for (const auto& c : cases) {
        ui::TimeDeltaGauge gauge;
        gauge.resize(400, 100);
        ChannelData d;
        d.channel = "LapDelta";
        d.source = SourceRef::live();
        d.values = ChannelData::Values{c.delta};
        gauge.add_results({"LapDelta"}, {{"LapDelta", d}});
        gauge.update_data_index(SourceRef::live(), 0);
        EXPECT_EQ(gauge.text().toStdString(), c.text);
        EXPECT_EQ(gauge.color() == ui::TimeDeltaGauge::AHEAD_COLOR, c.ahead) << c.text;
        EXPECT_EQ(gauge.bar_to_the_left(), c.left) << c.text;
        // Width 400 less text width 100 leaves 300, so -0.26 gives 0.26 / 6 x 300 = 13 pixels.
        EXPECT_NEAR(gauge.bar_length(400, 100), c.fraction * 300, 1e-9) << c.text;
        // An empty optional never equals a number, so only the first case saves a picture.
        if (c.delta == -0.26) test::save_picture(gauge, "gauge_Time_Delta.png");
    }
}

}  // namespace
}  // namespace dravik
