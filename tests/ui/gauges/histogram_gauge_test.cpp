// The histogram gauge over stored and live series: bins, the highlighted
// current value, counts kept equal to the live ring, rebuilds on new extremes.
#include "ui/gauges/histogram_gauge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui_test_app.h"
#include "live/series.h"
#include "ui/gauges/gauge_factory.h"

namespace dravik {
namespace {

using ui::HistogramGauge;

// The stated maximum of 200 is independent of the values, which lets the first test tell a range
// taken from the data from one taken from the channel.
ChannelData series(std::vector<std::optional<double>> values, SourceRef source) {
    ChannelData d;
    d.channel = "Speed";
    d.values = std::move(values);
    d.max = 200;
    d.source = source;
    return d;
}

// The context stores the address of the caller's colour sequence, so that object must live longer
// than the gauge; the tests declare it before the gauge.
std::unique_ptr<HistogramGauge> make_gauge(ColorSequence& colors) {
    test::gui_app();
    std::unique_ptr<HistogramGauge> g(
        dynamic_cast<HistogramGauge*>(ui::gauge_factory_create("Histogram")));
    EXPECT_TRUE(g);
    g->set_gauge_config(
        {{"Gauge Type", {{"gauge", "Histogram"}}}, {"Channel", {{"channel", "Speed"}}}});
    ui::GaugeContext c;
    c.color_sequence = &colors;
    g->set_context(c);
    g->resize(320, 220);
    return g;
}

TEST(HistogramGauge, TwentyBinsTheMaximumInTheLastAndTheCurrentValueHighlighted) {
    ColorSequence colors;
    auto g = make_gauge(colors);
    const SourceRef lap(1, std::int64_t{3});
    std::vector<std::optional<double>> values;
    // 21 values from 0 to 20 fall into 20 bins of width 1. Value i lands in bin i, except 20,
    // which would start a bin 20 and is counted in bin 19 with value 19.
    for (int i = 0; i <= 20; ++i) values.push_back(i);
    values.push_back(std::nullopt);
    g->add_results({"Speed"}, {{"Speed", series(values, lap)}});
    const auto counts = g->counts(lap);
    ASSERT_EQ(counts.size(), 20u);
    EXPECT_EQ(counts[19], 2u);
    EXPECT_EQ(counts[0], 1u);
    // Index 20 holds the value 20, so the highlight must follow the same rule for the maximum as
    // the counts.
    g->update_data_index(lap, 20);
    EXPECT_EQ(g->highlighted_bin(lap), 19u);
    g->update_data_index(lap, 3);
    EXPECT_EQ(g->highlighted_bin(lap), 3u);
    g->update_data_index(lap, 21);  // a missing value: nothing highlighted
    EXPECT_FALSE(g->highlighted_bin(lap));
    test::save_picture(*g, "histogram_ramp.png");

    // A second lap overlays its own bins; an answer without the channel is ignored.
    std::vector<std::optional<double>> other;
    for (int i = 0; i < 400; ++i) other.push_back(100 + 60 * std::sin(i * 0.05));
    const SourceRef lap2(2, std::int64_t{3});
    g->add_results({"Speed"}, {{"Speed", series(other, lap2)}});
    EXPECT_EQ(g->counts(lap2).size(), 20u);
    test::save_picture(*g, "histogram_two_laps.png");
    // Equal values give a range of zero width, which must not upset the bin calculation: one bin
    // holds all three samples.
    auto constant = make_gauge(colors);
    constant->add_results({"Speed"}, {{"Speed", series({7.0, 7.0, 7.0}, lap)}});
    const auto constant_counts = constant->counts(lap);
    EXPECT_EQ(std::count(constant_counts.begin(), constant_counts.end(), 3u), 1)
        << "all in one bin";
    (void)constant->grab();
    // The request names Speed but the answer is empty, which puts the gauge into its no-data
    // state.
    constant->add_results({"Speed"}, {});
    EXPECT_TRUE(constant->showing_no_data());
}

TEST(HistogramGauge, LiveCountsAlwaysMatchTheBuffer) {
    ColorSequence colors;
    auto g = make_gauge(colors);
    const SourceRef live = SourceRef::live();
    auto ring = std::make_shared<RingSeries>(500);
    ChannelData d;
    d.channel = "Speed";
    d.view = ring;
    d.source = live;
    for (int i = 0; i < 50; ++i) ring->push(50 + i % 10);
    g->add_results({"Speed"}, {{"Speed", d}});
    // The ring starts with 50 samples, so it is full after 450 more and each later push drops the
    // oldest one.
    for (int i = 0; i < 800; ++i) {
        // Mostly inside the first bins; now and then a new extreme.
        const double v = i % 97 == 0 ? 200 + i : 50 + (i * 7) % 40;
        const bool dropped = ring->push(v);
        // Reports one sample added and, if the ring was full, one dropped. Counts stay right only
        // if this follows each push.
        g->update_data(live, 1, dropped ? 1 : 0);
        if (i % 97 == 0) {
            // Multiples of 97 give 200, 297, 394 and so on, each above all earlier values. The
            // range has to widen, but the work waits until the gauge is painted.
            EXPECT_TRUE(g->rebuild_pending()) << i;
            (void)g->grab();  // the next frame rebuilds
            EXPECT_FALSE(g->rebuild_pending()) << i;
        }
        // Bins waiting for a rebuild need not agree with the ring, so totals are compared only at
        // settled steps.
        if (g->rebuild_pending()) continue;
        const auto counts = g->counts(live);
        std::size_t total = 0;
        for (auto c : counts) total += c;
        // One count added per push and one removed per drop keep the sum equal to the ring's size.
        ASSERT_EQ(total, ring->size()) << i;
    }
    g->update_data_index(live, 499);
    EXPECT_TRUE(g->highlighted_bin(live));
    test::save_picture(*g, "histogram_live.png");
}

}  // namespace
}  // namespace dravik
