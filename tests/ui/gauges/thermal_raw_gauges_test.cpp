// The thermal image gauge (pixels unpacked from numbered channels, drawn
// top-left first, missing channels named, bad settings told) and the raw
// channels gauge (every channel of the source, formatted by its type).
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "gui_test_app.h"
#include "live/series.h"
#include "live/system_channels.h"
#include "support/test_support.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_factory.h"
#include "ui/gauges/raw_channels_gauge.h"
#include "ui/gauges/thermal_image_gauge.h"
#include "ui/pages/gauge_host.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::advance_gui;
using ui::BaseGauge;
using ui::RawChannelsGauge;
using ui::ThermalImageGauge;

// Wraps gauge preferences in the nesting a saved gauge record has: the type under "Gauge Type",
// the preferences three levels down under "Settings". The tests pass every preference as text,
// numbers included, and channel_overrides is itself JSON held in a string.
json thermal_record(json prefs) {
    return {{"Gauge Type", {{"gauge", "Thermal Image"}}},
            {"Settings", {{"thermalimage", {{"thermalimage_prefs", std::move(prefs)}}}}}};
}

// Builds one channel's answer for a source. An empty optional in values stands for a missing
// sample. The series name is fixed to "Practice", and the title checks further down rely on it.
ChannelData series(const std::string& name, std::vector<std::optional<double>> values,
                   const SourceRef& source) {
    ChannelData d;
    d.channel = name;
    d.values = std::move(values);
    d.source = source;
    d.name = "Practice";
    return d;
}

// Packs bytes into one number with the first byte lowest, the order in which the gauge hands out
// pixels. packed({1, 2, 3, 4}) is 1 + 2*256 + 3*65536 + 4*16777216 = 67305985. A double holds this
// exactly for up to six bytes; beyond that, low bytes could be lost to rounding.
double packed(std::initializer_list<int> bytes) {
    double value = 0, scale = 1;
    for (int b : bytes) {
        value += b * scale;
        scale *= 256;
    }
    return value;
}

// Colours as 8-bit pixels, the way the images hold them.
QRgb rgb(const Rgba& color) { return ui::to_qcolor(color).rgb(); }
// No colour becomes 0, whose alpha is 0 too. QColor::rgb() always sets full alpha, so an absent
// pixel can never equal an expected colour by accident, not even black.
QRgb rgb(const std::optional<QColor>& color) { return color ? color->rgb() : 0; }
QRgb rgb(const QColor& color) { return color.rgb(); }

// Creates the gauge through the factory, as a widget that needs the GUI application to exist
// first. A new configuration takes effect in the views only after the rebuild delay, so the clock
// is moved on by that much before the gauge is returned and tests start from settled views.
std::unique_ptr<ThermalImageGauge> make_thermal(const json& config, int w = 360, int h = 200) {
    test::gui_app();
    std::unique_ptr<ThermalImageGauge> g(
        dynamic_cast<ThermalImageGauge*>(ui::gauge_factory_create("Thermal Image")));
    EXPECT_TRUE(g);
    g->set_gauge_config(config);
    g->resize(w, h);
    advance_gui(ThermalImageGauge::REBUILD_DELAY_MS);
    return g;
}

void add(ThermalImageGauge& g, const std::vector<std::string>& channels,
         const BaseGauge::Results& results) {
    g.add_results(channels, results);
}

TEST(ThermalImageGauge, EightByOneAtFourPixelsPerChannelDrawnTopLeftFirst) {
    // Range 0..8 so that pixels 1 to 8 run through the whole heat scale.
    auto g = make_thermal(
        thermal_record({{"rows", "1"},
                        {"cols", "8"},
                        {"pixels_per_channel", "4"},
                        {"channel_overrides", R"({"min_value": 0, "max_value": 8})"}}));
    ASSERT_TRUE(g->settings());
    // Eight pixels at four per channel need 8 / 4 = 2 channels, and their numbering starts at 1.
    EXPECT_EQ(g->settings()->channel_names(), (std::vector<std::string>{"Therm1", "Therm2"}));
    const SourceRef lap(1, std::int64_t{2});
    // Each channel carries two samples. Index 0 holds the ramp 1 to 8; index 1 holds 8 in the
    // first four pixels and 0 in the last four, so a gauge stuck on the old index would show the
    // wrong colours at both ends.
    add(*g, {"Therm1", "Therm2"},
        {{"Therm1", series("Therm1", {packed({1, 2, 3, 4}), packed({8, 8, 8, 8})}, lap)},
         {"Therm2", series("Therm2", {packed({5, 6, 7, 8}), packed({0, 0, 0, 0})}, lap)}});
    g->update_data_index(lap, 0);
    ASSERT_EQ(g->views().size(), 1u);
    EXPECT_EQ(g->views()[0].title, QStringLiteral("1 : Practice"));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(rgb(g->pixel_color(0, x, 0)), rgb(thermal_pixel_color(x + 1, 0, 8))) << x;
    test::save_picture(*g, "thermal_8x1_ramp.png");
    // The frame is stretched over the view: the leftmost pixel (1) is on the left.
    const QImage image = g->grab().toImage();
    // Eight columns over a 360 pixel wide gauge are about 45 pixels each, so x = 10 falls in the
    // first column and x = 350 in the last.
    EXPECT_EQ(rgb(image.pixelColor(10, 150)), rgb(thermal_pixel_color(1, 0, 8)));
    EXPECT_EQ(rgb(image.pixelColor(350, 150)), rgb(thermal_pixel_color(8, 0, 8)));
    g->update_data_index(lap, 1);
    EXPECT_EQ(rgb(g->pixel_color(0, 0, 0)), rgb(thermal_pixel_color(8, 0, 8)));
    EXPECT_EQ(rgb(g->pixel_color(0, 7, 0)), rgb(thermal_pixel_color(0, 0, 8)));
}

TEST(ThermalImageGauge, TenPixelsUseThreeChannelsRowByRow) {
    auto g = make_thermal(
        thermal_record({{"rows", "2"},
                        {"cols", "5"},
                        {"pixels_per_channel", "4"},
                        {"channel_overrides", R"({"min_value": 0, "max_value": 10})"}}));
    // Ten pixels at four per channel do not divide evenly: the count is rounded up to three
    // channels, the last one only half used.
    EXPECT_EQ(g->settings()->channel_names(),
              (std::vector<std::string>{"Therm1", "Therm2", "Therm3"}));
    // The channels are also collected from the saved record alone, without asking the gauge. That
    // works on settings that with_thermal_channel_list has filled in, and must give the same names
    // as the gauge's own settings, or the host would request other channels than the gauge
    // unpacks.
    json record = g->gauge_config();
    record["Settings"] = with_thermal_channel_list(record["Settings"]);
    EXPECT_EQ(ui::collect_gauge_channels(record, "Thermal Image", GaugeChannelRoles::dashboard()),
              (std::vector<std::string>{"Therm1", "Therm2", "Therm3"}));
    const SourceRef lap(3, std::int64_t{2});
    add(*g, {"Therm1", "Therm2", "Therm3"},
        {{"Therm1", series("Therm1", {packed({1, 2, 3, 4})}, lap)},
         {"Therm2", series("Therm2", {packed({5, 6, 7, 8})}, lap)},
         {"Therm3", series("Therm3", {packed({9, 10, 99, 99})},
                           lap)}});  // bytes beyond the tenth pixel unused
    g->update_data_index(lap, 0);
    ASSERT_EQ(g->views().size(), 1u);
    EXPECT_EQ(g->views()[0].frame.size(), QSize(5, 2));
    // Pixels run along a row before moving down, so the column is p % 5 and the row p / 5. Pixel 7
    // sits at column 2, row 1 and holds the value 8, the last byte of Therm2.
    for (int p = 0; p < 10; ++p)
        EXPECT_EQ(rgb(g->pixel_color(0, p % 5, p / 5)), rgb(thermal_pixel_color(p + 1, 0, 10)))
            << p;
    test::save_picture(*g, "thermal_2x5.png");
}

TEST(ThermalImageGauge, MissingChannelsAreNamed) {
    // Two rows of eight are 16 pixels, and at two per channel that makes the eight channels Therm1
    // to Therm8.
    auto g =
        make_thermal(thermal_record({{"rows", "2"}, {"cols", "8"}, {"pixels_per_channel", "2"}}));
    const SourceRef lap(1, std::int64_t{7});
    // Eight channels wanted; the source has Therm1 and Therm3 only.
    add(*g, g->settings()->channel_names(),
        {{"Therm1", series("Therm1", {1.0}, lap)}, {"Therm3", series("Therm3", {1.0}, lap)}});
    ASSERT_EQ(g->views().size(), 1u);
    // Six channels are absent: Therm2 and Therm4 to Therm8. Only the first is named and the other
    // five are counted, which keeps the message short however many are missing.
    EXPECT_EQ(g->views()[0].missing,
              QStringLiteral("Missing channels:\r\nTherm2\r\n...and 5 more"));
    g->update_data_index(lap, 0);  // nothing is drawn, nothing breaks
    EXPECT_TRUE(g->views()[0].frame.isNull());
    test::save_picture(*g, "thermal_missing_channels.png");

    auto one =
        make_thermal(thermal_record({{"rows", "1"}, {"cols", "2"}, {"pixels_per_channel", "1"}}));
    add(*one, {"Therm1", "Therm2"}, {{"Therm1", series("Therm1", {1.0}, lap)}});
    ASSERT_EQ(one->views().size(), 1u);
    // With a single channel absent there is nothing left to count, so the "...and" line is
    // dropped.
    EXPECT_EQ(one->views()[0].missing, QStringLiteral("Missing channels:\r\nTherm2"));
    // An answer with none of the channels: no source to name them for.
    add(*one, {"Therm1", "Therm2"}, {});
    EXPECT_TRUE(one->showing_no_data());
}

TEST(ThermalImageGauge, FullScaleIsRedZeroIsBlueAndBadSamplesAreMissing) {
    // One pixel per channel means each sample is the pixel value itself. No overrides are given,
    // so this also pins the default range: 0 is the blue end and 255 the red end.
    auto g = make_thermal(
        thermal_record({{"rows", "1"}, {"cols", "4"}, {"pixels_per_channel", "1"}}), 240, 120);
    const SourceRef live = SourceRef::live();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    add(*g, g->settings()->channel_names(),
        {{"Therm1", series("Therm1", {255.0}, live)},
         {"Therm2", series("Therm2", {0.0}, live)},
         {"Therm3", series("Therm3", {-7.0}, live)},
         {"Therm4", series("Therm4", {nan}, live)}});
    g->update_data_index(live, 0);
    EXPECT_EQ(rgb(g->pixel_color(0, 0, 0)), qRgb(255, 0, 0));
    EXPECT_EQ(rgb(g->pixel_color(0, 1, 0)), qRgb(0, 0, 255));
    EXPECT_EQ(rgb(g->pixel_color(0, 2, 0)), qRgb(0, 0, 255))
        << "a negative sample is a missing pixel";
    EXPECT_EQ(rgb(g->pixel_color(0, 3, 0)), qRgb(0, 0, 255)) << "NaN is a missing pixel";
    const QImage image = g->grab().toImage();
    // Four columns over 240 pixels are about 60 pixels each: x = 20 is in the first (255, red) and
    // x = 90 in the second (0, blue).
    EXPECT_EQ(rgb(image.pixelColor(20, 100)), qRgb(255, 0, 0));
    EXPECT_EQ(rgb(image.pixelColor(90, 100)), qRgb(0, 0, 255));
    test::save_picture(*g, "thermal_red_blue.png");
}

TEST(ThermalImageGauge, LiveDataShowsTheNewestFrame) {
    auto g =
        make_thermal(thermal_record({{"rows", "2"}, {"cols", "1"}, {"pixels_per_channel", "2"}}));
    const SourceRef live = SourceRef::live();
    auto ring = std::make_shared<RingSeries>(4);
    ChannelData d = series("Therm1", {}, live);
    // A live channel has no stored values and is read through its view instead. The gauge and the
    // test share the ring, so later pushes reach the gauge without another add_results.
    d.values.reset();
    d.view = ring;
    ring->push(packed({0, 255}));
    add(*g, {"Therm1"}, {{"Therm1", d}});
    g->update_data(live, 1, 0);
    // Pixel 0 (top) is the low byte, pixel 1 (bottom) the next one.
    EXPECT_EQ(rgb(g->pixel_color(0, 0, 0)), qRgb(0, 0, 255));
    EXPECT_EQ(rgb(g->pixel_color(0, 0, 1)), qRgb(255, 0, 0));
    // Five more pushes into a ring of four overwrite the first sample and leave four equal ones.
    // The two colours must swap; a gauge reading by a position from before the wrap could not be
    // relied on to show that.
    for (int i = 0; i < 5; ++i) ring->push(packed({255, 0}));  // the ring wraps
    g->update_data(live, 5, 5);
    EXPECT_EQ(rgb(g->pixel_color(0, 0, 0)), qRgb(255, 0, 0));
    EXPECT_EQ(rgb(g->pixel_color(0, 0, 1)), qRgb(0, 0, 255));
}

TEST(ThermalImageGauge, BadSettingsAreToldInTheGaugeAndNewOnesWaitForTheDelay) {
    struct Case {
        json prefs;
        const char* picture;
    };
    // Three kinds of refusal: too many pixels in one channel, an image of 1000 * 1000 = 1,000,000
    // pixels, and text where a number belongs.
    const Case cases[] = {
        {{{"pixels_per_channel", "9"}}, "thermal_bad_pixels_per_channel.png"},
        {{{"rows", "1000"}, {"cols", "1000"}}, nullptr},
        {{{"cols", "wide"}}, nullptr},
    };
    const SourceRef lap(1, std::int64_t{2});
    for (const auto& c : cases) {
        auto g = make_thermal(thermal_record(c.prefs));
        EXPECT_FALSE(g->settings()) << c.prefs.dump();
        EXPECT_FALSE(g->message().isEmpty()) << c.prefs.dump();
        // Data may still arrive while the settings are bad. It must not create a view, as there is
        // no layout to unpack it with.
        add(*g, {"Therm1"}, {{"Therm1", series("Therm1", {1.0}, lap)}});
        g->update_data_index(lap, 0);
        EXPECT_TRUE(g->views().empty());
        // Cases without a picture are still painted once, so drawing the message is exercised for
        // each of them.
        if (c.picture)
            test::save_picture(*g, c.picture);
        else
            (void)g->grab();
    }
    // A new configuration rebuilds the views a tenth of a second later.
    auto g = make_thermal(thermal_record({{"cols", "2"}}));
    add(*g, {"Therm1", "Therm2"},
        {{"Therm1", series("Therm1", {1.0}, lap)}, {"Therm2", series("Therm2", {2.0}, lap)}});
    ASSERT_EQ(g->views().size(), 1u);
    EXPECT_TRUE(g->views()[0].missing.isEmpty());
    // Two changes within one delay end in a single result, that of the last one. Four columns lack
    // Therm3 and Therm4, hence "1 more" below; three columns would have lacked Therm3 alone.
    // Therm1 and Therm2 are not listed, so data added earlier is kept across the rebuild.
    g->set_gauge_config(thermal_record({{"cols", "3"}}));
    g->set_gauge_config(thermal_record({{"cols", "4"}}));
    EXPECT_TRUE(g->views()[0].missing.isEmpty()) << "not rebuilt yet";
    advance_gui(ThermalImageGauge::REBUILD_DELAY_MS);
    EXPECT_EQ(g->views()[0].missing,
              QStringLiteral("Missing channels:\r\nTherm3\r\n...and 1 more"));
}

// ---- Raw Channels ----

// Answers "*" with every series it has, on the next frame.
struct EveryChannelStore : ui::PageDataStore {
    std::map<std::string, ChannelData> series;
    std::vector<std::vector<std::string>> requests;
    std::vector<ChannelMeta> get_channel_list(const SourceRef*) const override { return {}; }
    void get_channel_data(const SourceRef& source, const std::vector<std::string>& channels,
                          std::function<void(const Results&)> callback) override {
        requests.push_back(channels);
        Results results;
        for (const auto& [name, data] : series)
            if (channels == std::vector<std::string>{"*"} ||
                std::count(channels.begin(), channels.end(), name)) {
                results[name] = data;
                // The series are stored once and stamped with whichever source was asked for, so
                // the same data can answer for a second lap.
                results[name].source = source;
            }
        // The answer is posted rather than given inside the call, so a test must advance the clock
        // to receive it. The lambda copies the callback and results because both are gone from
        // this scope by then.
        ui::ui_clock().post([callback, results] { callback(results); });
    }
    bool is_open() const override { return true; }
};

TEST(RawChannelsGauge, AsksForEveryChannelAndFormatsEachByItsType) {
    test::gui_app();
    SystemChannels catalogue{test::resource_base()};
    ColorSequence colors;
    ui::GaugeContext context;
    context.catalogue = &catalogue;
    context.color_sequence = &colors;
    EveryChannelStore store;
    const SourceRef lap(2, std::int64_t{11});
    auto add_series = [&](const std::string& name, std::vector<std::optional<double>> values,
                          int precision) {
        ChannelData d = series(name, std::move(values), lap);
        d.precision = precision;
        store.series[name] = d;
    };
    add_series("LapTime", {1.5, 1.25}, 3);          // lap time, in minutes
    add_series("Latitude", {47.2, 47.3}, 6);        // position: never shown as a number
    add_series("Speed", {88.44, std::nullopt}, 1);  // a missing value keeps the last text
    add_series("RPM", {6250.4}, 0);                 // shorter: keeps its last text
    add_series("Utc", {1.7e12, 1.7e12 + 1000}, 0);  // time of day

    ui::GaugeHost host(&store, context, false);
    host.resize(360, 240);
    ASSERT_TRUE(host.update_gauge({{"Gauge Type", {{"gauge", "Raw Channels"}}}}));
    EXPECT_EQ(host.channels(), std::vector<std::string>{"*"});
    host.add_lap(lap);
    ASSERT_EQ(store.requests.size(), 1u);
    EXPECT_EQ(store.requests[0], std::vector<std::string>{"*"});
    advance_gui(0);  // the answer
    auto* g = dynamic_cast<RawChannelsGauge*>(host.gauge());
    ASSERT_TRUE(g);
    // Two waits are needed: one for the posted answer, and another for the delayed rebuild that
    // turns it into lists.
    EXPECT_TRUE(g->lists().empty()) << "rebuilt after the delay";
    advance_gui(RawChannelsGauge::REBUILD_DELAY_MS);
    ASSERT_EQ(g->lists().size(), 1u);
    EXPECT_EQ(g->lists()[0].rows.size(), 5u);
    EXPECT_TRUE(g->lists()[0].title.isEmpty());

    host.update_data_index(lap, 0);
    // Lap times are in minutes: 1.5 is 1 minute 30 seconds. The text has two decimals although the
    // series asks for a precision of 3.
    EXPECT_EQ(g->text_of(lap, "LapTime"), QStringLiteral("1:30.00"));
    EXPECT_EQ(g->text_of(lap, "Latitude"), QStringLiteral("---"));
    EXPECT_EQ(g->text_of(lap, "Speed"), QStringLiteral("88.4"));
    EXPECT_EQ(g->text_of(lap, "RPM"), QStringLiteral("6250"));
    // The exact time is not pinned, only that it has a colon and that it changes at the next
    // index.
    const QString time_of_day = g->text_of(lap, "Utc");
    EXPECT_TRUE(time_of_day.contains(QLatin1Char(':'))) << time_of_day.toStdString();
    test::save_picture(*g, "raw_channels.png");

    host.update_data_index(lap, 1);
    EXPECT_EQ(g->text_of(lap, "LapTime"), QStringLiteral("1:15.00"));
    EXPECT_EQ(g->text_of(lap, "Speed"), QStringLiteral("88.4"));
    // RPM has one sample, so index 1 is past its end; like the missing Speed value, this leaves
    // the previous text standing.
    EXPECT_EQ(g->text_of(lap, "RPM"), QStringLiteral("6250"));
    EXPECT_NE(g->text_of(lap, "Utc"), time_of_day);

    // A second lap: one list each, titled with lap and series name.
    const SourceRef other(3, std::int64_t{11});
    host.add_lap(other);
    advance_gui(0);
    advance_gui(RawChannelsGauge::REBUILD_DELAY_MS);
    ASSERT_EQ(g->lists().size(), 2u);
    EXPECT_EQ(g->lists()[0].title, QStringLiteral("2:Practice"));
    EXPECT_EQ(g->lists()[1].title, QStringLiteral("3:Practice"));
    EXPECT_EQ(g->text_of(lap, "LapTime"), QStringLiteral("1:15.00"))
        << "the shown index survives the rebuild";
    // Neither RPM nor Speed has a value at index 1, so reading the data again could not produce
    // these texts. They have to be carried over from the lists that the rebuild replaced.
    EXPECT_EQ(g->text_of(lap, "RPM"), QStringLiteral("6250")) << "and so do kept texts";
    EXPECT_EQ(g->text_of(lap, "Speed"), QStringLiteral("88.4"));
    host.update_data_index(other, 0);
    test::save_picture(*g, "raw_channels_two_laps.png");
}

}  // namespace
}  // namespace dravik
