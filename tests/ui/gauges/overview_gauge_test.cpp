// The vehicle overview gauge: the channels it asks for, sensor colours
// against thresholds, grey tyres without zones, laps side by side, and
// settings that cannot be read.
#include "ui/gauges/overview_gauge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "dash/overview_settings.h"
#include "gui_test_app.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_factory.h"
#include "ui/pages/gauge_host.h"

namespace dravik {
namespace {

using nlohmann::json;
using ui::BaseGauge;
using ui::OverviewGauge;

// Tests pass just the preferences they change; an empty object stands for the defaults. The
// settings go through with_overview_channel_list() here, so a preference edited in the returned
// record afterwards does not pass through that step.
json record(json prefs = json::object()) {
    json settings = {{"overview", {{"overview_prefs", std::move(prefs)}}}};
    return {{"Gauge Type", {{"gauge", "Overview"}}},
            {"Settings", with_overview_channel_list(settings)}};
}

// The name is the same for each series because the two-lap test reads it back from the panel
// titles.
ChannelData series(const std::string& name, std::vector<std::optional<double>> values,
                   const SourceRef& source, double min, double max, const std::string& units) {
    ChannelData d;
    d.channel = name;
    d.values = std::move(values);
    d.min = min;
    d.max = max;
    d.units = units;
    d.source = source;
    d.name = "Club race";
    return d;
}

// One value per channel of the default settings, plausible for a lap.
BaseGauge::Results lap_results(const SourceRef& source, double tyre_base) {
    BaseGauge::Results r;
    // The channel names come from the settings parser rather than a list written here, so the
    // answer follows the defaults if they change. Channels that are off by default, such as the
    // brake temperatures, have to be added by the test that wants them.
    const auto channels = parse_overview_settings(json::object()).settings->channel_list();
    for (const auto& c : channels) {
        double v = 0;
        std::string units;
        // The last branch takes whatever the earlier ones did not name and reads its final
        // character as a zone digit: TireTmpLF3 with a base of 60 becomes 60 + 10 * 3 = 90. A new
        // default channel without a trailing digit needs its own branch.
        if (c == "EngineTemp")
            v = 195, units = "F";
        else if (c == "OilTemp")
            v = 205, units = "F";
        else if (c == "OilPress")
            v = 55, units = "psi";
        else if (c == "FuelLevel")
            v = 22, units = "%";
        else if (c.rfind("TPress", 0) == 0)
            v = 31, units = "psi";
        else
            v = tyre_base + 10 * (c.back() - '0'), units = "C";  // hotter towards the outside
        // The range matters as well as the value, because a sensor without thresholds is coloured
        // by where its value lies between min and max.
        r[c] = series(
            c, {v}, source, 0,
            c.rfind("TireTmp", 0) == 0 ? 150 : (c == "EngineTemp" || c == "OilTemp" ? 300 : 100),
            units);
    }
    return r;
}

// The gauge's context holds a pointer to colors, so each test declares the sequence before its
// gauge and it is destroyed after it.
std::unique_ptr<OverviewGauge> make_gauge(const json& config, ColorSequence& colors, int w = 420,
                                          int h = 420) {
    test::gui_app();
    std::unique_ptr<OverviewGauge> g(
        dynamic_cast<OverviewGauge*>(ui::gauge_factory_create("Overview")));
    EXPECT_TRUE(g);
    ui::GaugeContext c;
    c.color_sequence = &colors;
    g->set_context(c);
    g->set_gauge_config(config);
    g->resize(w, h);
    return g;
}

// The names come in the container's iteration order, and only for channels that have an answer. A
// test about a missing channel must take its names from collect_gauge_channels() instead.
std::vector<std::string> names_of(const BaseGauge::Results& results) {
    std::vector<std::string> names;
    for (const auto& [name, data] : results) names.push_back(name);
    return names;
}

// Comparing whole vectors fixes the order as well as the content: four engine and fuel channels,
// four pressures, then 4 corners * 4 zones, 24 in all.
TEST(OverviewGauge, DefaultSettingsRequestTheirChannelsInOrder) {
    std::vector<std::string> expected = {"EngineTemp", "OilTemp",  "OilPress", "FuelLevel",
                                         "TPressLF",   "TPressRF", "TPressLR", "TPressRR"};
    for (const char* corner : {"LF", "RF", "LR", "RR"})
        for (int zone = 1; zone <= 4; ++zone)
            expected.push_back(std::string("TireTmp") + corner + std::to_string(zone));
    EXPECT_EQ(ui::collect_gauge_channels(record(), "Overview", GaugeChannelRoles::dashboard()),
              expected);
}

TEST(OverviewGauge, OilPressureGreenYellowRedAndTheEngineBlockTakesTheWorst) {
    ColorSequence colors;
    auto g = make_gauge(record(), colors);
    const SourceRef lap(1, std::int64_t{4});
    BaseGauge::Results r = lap_results(lap, 60);
    // Three samples here against one in the other series, so stepping the index changes oil
    // pressure alone and a change of the engine block's colour can come from nothing else.
    r["OilPress"] = series("OilPress", {50, 8, 3}, lap, 0, 100, "psi");
    g->add_results(names_of(r), r);
    ASSERT_EQ(g->panels().size(), 1u);
    struct Case {
        std::size_t index;
        Rgba color;
        const char* picture;
    };
    const Case cases[] = {{0, ThreeStepColorGradient::GREEN, "overview_oil_50.png"},
                          {1, ThreeStepColorGradient::YELLOW, "overview_oil_8.png"},
                          {2, ThreeStepColorGradient::RED, "overview_oil_3.png"}};
    for (const auto& c : cases) {
        g->update_data_index(lap, c.index);
        const auto& panel = g->panels().front();
        EXPECT_EQ(panel.sensor(OverviewSensor::oil_press).color(), c.color) << c.index;
        EXPECT_EQ(panel.engine_block_color(), c.color)
            << "the engine block follows the worst engine sensor";
        EXPECT_EQ(panel.sensor(OverviewSensor::engine_temp).color(), ThreeStepColorGradient::GREEN);
        // A disabled sensor is grey and must not count towards the engine block, which still has
        // the oil pressure's colour above.
        EXPECT_EQ(panel.sensor(OverviewSensor::coolant_press).color(), OVERVIEW_DISABLED_COLOR)
            << "disabled";
        test::save_picture(*g, c.picture);
    }
    // Index 1 is past the end of the other series: they keep their values.
    EXPECT_TRUE(g->panels().front().sensor(OverviewSensor::engine_temp).reading.value);
    // Tyre zones take the heat colour of value / 145, inside to outside.
    const auto zones = g->tire_zone_colors(0, 0);
    // Corner 0 is the left front. With a base of 60 its zones read 70, 80, 90 and 100, so the
    // first and last entries also prove the order. The size is asserted first because the indexing
    // below depends on it.
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(zones[0], tire_zone_color(70));
    EXPECT_EQ(zones[3], tire_zone_color(100));
}

TEST(OverviewGauge, NoneZonesShowAGreyTyreAndBrakesShowWhenEnabled) {
    ColorSequence colors;
    auto g = make_gauge(record({{"tire_zones_lf", "None"},
                                {"tire_zones_rf", "1"},
                                {"brake_temp_lr_en", "1"},
                                {"brake_temp_rr_en", "1"}}),
                        colors);
    const SourceRef lap(2, std::int64_t{4});
    // These results are built from the default settings, so zones 2 to 4 of both front tyres stay
    // in them although the record no longer uses them. The checks below thereby also show that
    // surplus channels add no zones.
    BaseGauge::Results r = lap_results(lap, 60);
    r.erase("TireTmpLF1");  // not requested any more
    r["TireTmpRF1"] = series("TireTmpRF1", {130}, lap, 0, 150, "C");
    r["BrakeTmpLR"] = series("BrakeTmpLR", {500}, lap, 0, 1000, "C");
    r["BrakeTmpRR"] = series("BrakeTmpRR", {900}, lap, 0, 1000, "C");
    g->add_results(names_of(r), r);
    g->update_data_index(lap, 0);
    EXPECT_TRUE(g->tire_zone_colors(0, 0).empty()) << "a grey tyre";
    EXPECT_EQ(g->tire_zone_colors(0, 1), std::vector<Rgba>{tire_zone_color(130)});
    // Corners run LF, RF, LR, RR, so 2 is the left rear. The two brakes read 500 and 900, which
    // would reveal swapped sides.
    const auto& rear_left = g->panels().front().corners[2];
    ASSERT_TRUE(rear_left.brake_enabled);
    EXPECT_EQ(rear_left.brake.value, 500);
    // The left front tyre is drawn in grey: look at its middle in the picture.
    const QImage image = g->grab().toImage();
    const QRectF square = g->panel_rects().front();
    // The car is laid out on a square of 100 units, so u is the pixels per unit. In a square 400
    // wide u is 4, and the first point lies 118 right of and 92 below its corner. The points serve
    // directly as image pixels, which presumes a device pixel ratio of 1.
    const double u = square.width() / 100;
    const QColor middle = image.pixelColor(QPoint(static_cast<int>(square.left() + 29.5 * u),
                                                  static_cast<int>(square.top() + 23 * u)));
    EXPECT_EQ(middle.rgb(), ui::to_qcolor(OVERVIEW_DISABLED_COLOR).rgb());
    // 70.5 mirrors 29.5 about the centre line at 50, which lands on the right front tyre and its
    // single zone.
    const QColor heated = image.pixelColor(QPoint(static_cast<int>(square.left() + 70.5 * u),
                                                  static_cast<int>(square.top() + 23 * u)));
    EXPECT_EQ(heated.rgb(), ui::to_qcolor(tire_zone_color(130)).rgb());
    test::save_picture(*g, "overview_grey_tyre_and_brakes.png");
}

TEST(OverviewGauge, TwoLapsSideBySideOnALandscapeGaugeStackedOnAPortraitOne) {
    ColorSequence colors;
    auto g = make_gauge(record(), colors, 760, 380);
    const SourceRef first(1, std::int64_t{9}), second(2, std::int64_t{9});
    auto a = lap_results(first, 55), b = lap_results(second, 85);
    // Oil pressure 7 turns only the second lap yellow, while the first keeps 55 and stays green,
    // so a mix-up between panels would show.
    b["OilPress"] = series("OilPress", {7}, second, 0, 100, "psi");
    g->add_results(names_of(a), a);
    g->add_results(names_of(b), b);
    // Each lap has its own index, so both must be set before the colours of both panels are read.
    g->update_data_index(first, 0);
    g->update_data_index(second, 0);
    ASSERT_EQ(g->panels().size(), 2u);
    EXPECT_EQ(g->panels()[0].title, QStringLiteral("1 : Club race"));
    EXPECT_EQ(g->panels()[1].title, QStringLiteral("2 : Club race"));
    auto rects = g->panel_rects();
    EXPECT_DOUBLE_EQ(rects[0].top(), rects[1].top());
    EXPECT_LE(rects[0].right(), rects[1].left());
    EXPECT_EQ(g->panels()[1].engine_block_color(), ThreeStepColorGradient::YELLOW);
    EXPECT_EQ(g->panels()[0].engine_block_color(), ThreeStepColorGradient::GREEN);
    test::save_picture(*g, "overview_two_laps.png");
    g->resize(300, 600);
    // rects is a copy, so it has to be fetched again after the resize.
    rects = g->panel_rects();
    EXPECT_DOUBLE_EQ(rects[0].left(), rects[1].left());
    EXPECT_LE(rects[0].bottom(), rects[1].top());
    // The second lap goes away: one panel, no title.
    g->clear_data(second);
    ASSERT_EQ(g->panels().size(), 1u);
    EXPECT_TRUE(g->panels().front().title.isEmpty());
}

TEST(OverviewGauge, BadSettingsAreShownAndMissingChannelsLeaveSensorsUnbound) {
    ColorSequence colors;
    // A zone count that is not a number: the settings are invalid, which is shown.
    json bad = record();
    // The bad value is written after record() has built the channel list, so it is the gauge that
    // has to detect it.
    bad["Settings"]["overview"]["overview_prefs"]["tire_zones_rr"] = "four";
    auto invalid = make_gauge(bad, colors);
    EXPECT_TRUE(invalid->message().contains(QStringLiteral("tire_zones_rr")));
    const SourceRef lap(1, std::int64_t{5});
    const auto r = lap_results(lap, 60);
    // An invalid gauge can still be sent data and an index. Nothing is asserted about them; the
    // calls have to complete and the picture shows the outcome.
    invalid->add_results(names_of(r), r);
    invalid->update_data_index(lap, 0);
    test::save_picture(*invalid, "overview_invalid_settings.png");

    // Threshold text that is not JSON: no thresholds, so the gradient's thirds apply.
    json loose = record({{"oil_press_thresholds", "{warn 10"}});
    auto g = make_gauge(loose, colors);
    EXPECT_TRUE(g->message().isEmpty());
    BaseGauge::Results partial = lap_results(lap, 60);
    partial.erase("EngineTemp");  // the answer lacks it: that sensor stays unbound
    partial["OilPress"] = series("OilPress", {50}, lap, 0, 100, "psi");
    // The requested names still include EngineTemp while the results lack it, which is how the
    // gauge meets an unanswered channel.
    g->add_results(ui::collect_gauge_channels(loose, "Overview", GaugeChannelRoles::dashboard()),
                   partial);
    EXPECT_FALSE(g->showing_no_data());
    g->update_data_index(lap, 0);
    const auto& panel = g->panels().front();
    // 50 in a range of 0 to 100 lies in the middle third, hence yellow. The default thresholds
    // make the same value green, so this proves that they were not used.
    EXPECT_EQ(panel.sensor(OverviewSensor::oil_press).color(), ThreeStepColorGradient::YELLOW);
    EXPECT_FALSE(panel.sensor(OverviewSensor::engine_temp).reading.data);
    EXPECT_EQ(panel.sensor(OverviewSensor::engine_temp).color(), OVERVIEW_DISABLED_COLOR);

    // Without data: one empty car.
    auto empty = make_gauge(record(), colors, 300, 300);
    // The panel list is not empty even before any data, but its panel has no source.
    ASSERT_EQ(empty->panels().size(), 1u);
    EXPECT_FALSE(empty->panels().front().source);
    test::save_picture(*empty, "overview_without_data.png");
}

}  // namespace
}  // namespace dravik
