// The numeric gauges over real series: values, formats, colours from alerts,
// several sources, "No Data", and a picture of each.
#include "ui/gauges/numeric_gauges.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "dash/gauge_types.h"
#include "gui_test_app.h"
#include "live/system_channels.h"
#include "support/series_data.h"
#include "support/test_support.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_factory.h"

namespace dravik {
namespace {

using nlohmann::json;
using ui::BaseGauge;
using ui::NumericGauge;

// A stored series with the precision its value is shown at.
ChannelData series(const char* channel, std::vector<std::optional<double>> values, SourceRef source,
                   double min = 0, double max = 100, int precision = 0, const char* name = "") {
    ChannelData d = test::stored_series(channel, std::move(values), source, min, max, name);
    // Set afterwards because stored_series is not given a precision. It is the number of decimals
    // for channels shown as plain numbers.
    d.precision = precision;
    return d;
}

// Owns what the gauges refer to through their context: the catalogue, the colour sequence and the
// alert table. Gauges made here must be gone before the fixture is, which holds in the tests
// because they declare the fixture first.
struct GaugeFixture {
    bool app = (test::gui_app(), true);
    SystemChannels catalogue{test::resource_base()};
    ColorSequence colors;
    std::map<std::string, Rgba> alerts;
    ui::GaugeContext context() {
        ui::GaugeContext c;
        c.catalogue = &catalogue;
        c.color_sequence = &colors;
        // Looks in the table at each call, so a test can change alerts and see the effect at the
        // gauge's next update without setting a new context. A channel without an entry yields
        // nothing, which leaves the gauge its own colour.
        c.alert_color = [this](const std::string& channel) -> std::optional<Rgba> {
            auto it = alerts.find(channel);
            // The second branch spells out the optional type, because nullopt and a bare colour
            // have no common type for the conditional.
            return it == alerts.end() ? std::nullopt : std::optional<Rgba>(it->second);
        };
        return c;
    }
    // Configures the gauge and gives it its context before any data can arrive. Types that are not
    // numeric gauges fail the cast, so this helper serves the numeric ones only.
    std::unique_ptr<NumericGauge> make(const char* type, const json& config) {
        auto* gauge = dynamic_cast<NumericGauge*>(ui::gauge_factory_create(type));
        EXPECT_TRUE(gauge) << type;
        gauge->set_gauge_config(config);
        gauge->set_context(context());
        gauge->resize(260, 220);
        return std::unique_ptr<NumericGauge>(gauge);
    }
};

// The channels a gauge of the type shows with "RPM" as its user channel.
std::vector<std::string> collect_channels(const std::string& type) {
    std::vector<std::string> out =
        gauge_factory_get_preset_channels(type, GaugeChannelRoles::dashboard());
    // The user channel goes in front of the presets, and only for types that have a key for one;
    // the others get their presets alone.
    if (!gauge_factory_get_user_channel_keys(type).empty()) out.insert(out.begin(), "RPM");
    return out;
}

// The channel is JSON and not a string, so a test can pass either one name or a list of names.
json config(const char* type, json channel) {
    return {{"Gauge Type", {{"gauge", type}}}, {"Channel", {{"channel", channel}}}};
}

TEST(NumericGauges, ShowTheValueAtTheIndexInTheChannelsFormat) {
    GaugeFixture f;
    const SourceRef live = SourceRef::live();
    struct Case {
        const char* type;
        const char* channel;
        ChannelData data;
        std::size_t index;
        const char* text;
    };
    // 12.5 lies exactly between two whole numbers and goes to the even one, so precision 0 gives
    // 12, not 13. LapTime is formatted as a time whatever its precision: 1.5 minutes is 1:30.00.
    // The Analog gauge shows dashes for Latitude although a value is there.
    const Case cases[] = {
        {"Digital", "RPM", series("RPM", {1000, 12.5}, live, 0, 9000, 2), 1, "12.50"},
        {"Digital", "RPM", series("RPM", {1000, 12.5}, live, 0, 9000, 0), 1, "12"},
        {"Tiny Digital", "LapTime", series("LapTime", {1.5}, live, 0, 0, 4), 0, "1:30.00"},
        {"Analog", "Latitude", series("Latitude", {47.2}, live, -90, 90, 6), 0, "---"},
        {"Bargraph", "Speed", series("Speed", {87.4}, live, 0, 150, 0), 0, "87"},
    };
    for (const auto& c : cases) {
        auto gauge = f.make(c.type, config(c.type, c.channel));
        gauge->add_results({c.channel}, {{c.channel, c.data}});
        gauge->update_data_index(live, c.index);
        // A fatal check, because the lines below read element 0.
        ASSERT_EQ(gauge->elements().size(), 1u) << c.type;
        EXPECT_EQ(gauge->elements()[0].text.toStdString(), c.text) << c.type << " " << c.channel;
        EXPECT_EQ(gauge->elements()[0].title.toStdString(), c.channel);
        gauge->update_data_index(live, 99);  // past the end: ignored
        EXPECT_EQ(gauge->elements()[0].text.toStdString(), c.text) << c.type;
    }
}

TEST(NumericGauges, AListedChannelShowsItsFirstNameOnly) {
    GaugeFixture f;
    auto gauge = f.make("Digital", config("Digital", json::array({"RPM", "Speed"})));
    EXPECT_EQ(gauge->channel(), "RPM");
}

TEST(NumericGauges, AMissingChannelShowsNoData) {
    GaugeFixture f;
    auto gauge = f.make("Digital", config("Digital", "RPM"));
    // The answer carries a different channel from the one requested. The gauge goes by its own
    // channel name and does not take whatever arrived.
    gauge->add_results({"RPM"}, {{"Speed", series("Speed", {1}, SourceRef::live())}});
    EXPECT_TRUE(gauge->showing_no_data());
    test::save_picture(*gauge, "gauge_digital_no_data.png");
    // The no-data state is not final: a later answer with the right channel ends it.
    gauge->add_results({"RPM"}, {{"RPM", series("RPM", {1}, SourceRef::live())}});
    EXPECT_FALSE(gauge->showing_no_data());
}

TEST(NumericGauges, AlertColoursWinAndTextContrasts) {
    GaugeFixture f;
    const SourceRef live = SourceRef::live();
    auto gauge = f.make("Digital", config("Digital", "OilTemp"));
    gauge->add_results({"OilTemp"}, {{"OilTemp", series("OilTemp", {120, 135}, live, 0, 150)}});
    gauge->update_data_index(live, 0);
    // Without an alert the active colour is the element's normal colour; it is kept to check that
    // the gauge returns to it.
    const Rgba own = gauge->elements()[0].active_color;
    EXPECT_EQ(own, gauge->elements()[0].color);
    f.alerts["OilTemp"] = ColorScheme::get_alert();  // yellow
    // Changing the table alone is not relied on; the expected colour is read after an update.
    gauge->update_data_index(live, 1);
    EXPECT_EQ(gauge->elements()[0].active_color, ColorScheme::get_alert());
    test::save_picture(*gauge, "gauge_digital_alert.png");
    const QImage image = gauge->grab().toImage();
    // Samples the background near the top edge at mid-width. rgb() drops the alert colour's alpha,
    // so two opaque colours are compared.
    EXPECT_EQ(image.pixelColor(gauge->width() / 2, 8),
              ui::to_qcolor(ColorScheme::get_alert()).rgb());
    f.alerts.clear();
    // Same index as before, so the return to the normal colour comes from the cleared alert and
    // not from a different value.
    gauge->update_data_index(live, 1);
    EXPECT_EQ(gauge->elements()[0].active_color, own);
}

// The largest difference of any colour channel between two pictures.
int largest_difference(const QImage& a, const QImage& b) {
    // Walks over the size of the first picture, so both must have the same size. Alpha is left out
    // of the comparison.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    return worst;
}

TEST(NumericGauges, AnOpaqueGaugeLooksTheSameAsOneDrawnOverThePage) {
    // On the dashboard a gauge fills its own background and blends its
    // translucent colours itself. Whatever it shows must match the same gauge
    // drawn translucent over the black page: track, tile, bar area and
    // half-transparent alert colours.
    GaugeFixture f;
    const SourceRef live = SourceRef::live();
    struct Case {
        const char* type;
        std::optional<Rgba> alert;
    };
    const Case cases[] = {{"Analog", std::nullopt},          {"Analog", Rgba{1, 0, 0, 0.6}},
                          {"Digital", Rgba{0, 0.4, 1, 0.5}}, {"Tiny Digital", std::nullopt},
                          {"Bargraph", std::nullopt},        {"Bargraph", Rgba{1, 0.8, 0, 0.4}}};
    for (const auto& c : cases) {
        // The fixture is shared by all cases, so the alert of the case before has to be replaced
        // or removed.
        if (c.alert)
            f.alerts["RPM"] = *c.alert;
        else
            f.alerts.clear();
        QImage pictures[2];
        // The flag doubles as the array index: picture 0 is the translucent gauge, picture 1 the
        // opaque one.
        for (bool opaque : {false, true}) {
            // Has to be declared before the gauge. The gauge is then destroyed first and takes
            // itself off the page; the other way round, the page would delete a child that the
            // unique_ptr also owns.
            QWidget page;
            ui::fill_background(page, Qt::black);
            page.resize(260, 220);
            auto gauge = f.make(c.type, config(c.type, "RPM"));
            gauge->setParent(&page);
            gauge->set_opaque_background(opaque);
            gauge->add_results({"RPM"}, {{"RPM", series("RPM", {2000, 6400}, live, 0, 9000)}});
            gauge->update_data_index(live, 1);
            // Grabs the page and not the gauge, so translucent parts are blended over black. RGB32
            // has no alpha, which leaves only the visible colours to compare.
            pictures[opaque] = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        }
        // Blending twice in 8 bits may round a step or two apart on the arc's edges.
        EXPECT_LE(largest_difference(pictures[0], pictures[1]), 3)
            << c.type << (c.alert ? " with alert" : "");
    }
}

TEST(NumericGauges, TheValueShowsAtEverySize) {
    // Large type is where text rendering changes paths inside the paint
    // engine: two values must give visibly different pictures at any size.
    GaugeFixture f;
    const SourceRef live = SourceRef::live();
    const QSize sizes[] = {{160, 120}, {400, 300}, {1000, 700}};
    for (const char* type : {"Analog", "Digital", "Tiny Digital", "Bargraph"}) {
        for (const QSize& size : sizes) {
            auto gauge = f.make(type, config(type, "RPM"));
            gauge->set_opaque_background(true);
            gauge->resize(size);
            // Both values have four digits, so the text keeps its length and the glyphs are what
            // changes in it.
            gauge->add_results({"RPM"}, {{"RPM", series("RPM", {1111, 8888}, live, 0, 100000)}});
            gauge->update_data_index(live, 0);
            // Must be taken before the index moves on, since a grab paints the gauge's present
            // state.
            const QImage ones = gauge->grab().toImage();
            gauge->update_data_index(live, 1);
            const QImage eights = gauge->grab().toImage();
            int changed = 0;
            for (int y = 0; y < ones.height(); ++y)
                for (int x = 0; x < ones.width(); ++x)
                    if (ones.pixel(x, y) != eights.pixel(x, y)) ++changed;
            // "8888" has far more ink than "1111": at least 1 % of the area changes.
            EXPECT_GT(changed, size.width() * size.height() / 100)
                << type << " " << size.width() << "x" << size.height();
        }
    }
}

TEST(NumericGauges, SeveralSourcesGetOneElementEachColouredBySource) {
    GaugeFixture f;
    // Colour assignments are shared by all ColorSequence objects, so they are reset here for a
    // known start and again at the end to leave nothing behind for other tests.
    ColorSequence::reset();
    const SourceRef lap3(3, std::int64_t{12}), lap5(5, std::int64_t{12}), lap7(7, std::int64_t{12});
    auto analog = f.make("Analog", config("Analog", "Speed"));
    // Three answers for the same channel but different sources: each adds an element and none
    // replaces an earlier one.
    analog->add_results({"Speed"}, {{"Speed", series("Speed", {40, 90}, lap3, 0, 150, 0, "Race")}});
    analog->add_results({"Speed"},
                        {{"Speed", series("Speed", {50, 100}, lap5, 0, 150, 0, "Race")}});
    analog->add_results({"Speed"},
                        {{"Speed", series("Speed", {60, 140}, lap7, 0, 150, 0, "Race")}});
    // The index is kept per source, so each one has to be updated separately.
    for (const auto& s : {lap3, lap5, lap7}) analog->update_data_index(s, 1);
    ASSERT_EQ(analog->elements().size(), 3u);
    EXPECT_FALSE(analog->simple_view());
    // With several sources the channel name no longer tells the elements apart, so the title is
    // made of the source's first number and the name of the series.
    EXPECT_EQ(analog->elements()[0].title.toStdString(), "3 : Race");
    // A new sequence object gives the same colour for the same key because of the shared
    // assignments; the key is the source's text, not the channel.
    EXPECT_EQ(analog->elements()[0].color, ColorSequence().get_color(lap3.to_string()));
    EXPECT_NE(analog->elements()[0].color, analog->elements()[1].color);
    test::save_picture(*analog, "gauge_analog_three_laps.png");
    // Removes the element of this source only; the other two laps stay.
    analog->clear_data(lap5);
    EXPECT_EQ(analog->elements().size(), 2u);
    ColorSequence::reset();
}

TEST(NumericGauges, BargraphSettingsAndPictures) {
    GaugeFixture f;
    const SourceRef live = SourceRef::live();
    json record = config("Bargraph", "Throttle");
    auto plain = f.make("Bargraph", record);
    // A plain view of the gauge for the bargraph accessors; the unique_ptr keeps ownership.
    auto* bar = dynamic_cast<ui::BarGraphGauge*>(plain.get());
    ASSERT_TRUE(bar);
    // The record has no Settings at this point, so these are the defaults that malformed settings
    // must also lead to.
    EXPECT_EQ(bar->style(), "plain");
    EXPECT_EQ(bar->orientation(), BarOrientation::left_right);
    // Added after the first gauge was configured, so only the second one sees it. The settings use
    // display names, while style() reports its value in lower case.
    record["Settings"] = {
        {"bargraph", {{"bargraph_prefs", {{"style", "Triangle"}, {"orientation", "Right-Left"}}}}}};
    auto wedge = f.make("Bargraph", record);
    auto* wedge_bar = dynamic_cast<ui::BarGraphGauge*>(wedge.get());
    EXPECT_EQ(wedge_bar->style(), "triangle");
    EXPECT_EQ(wedge_bar->orientation(), BarOrientation::right_left);
    for (auto* g : {plain.get(), wedge.get()}) {
        g->resize(300, 90);
        g->add_results({"Throttle"}, {{"Throttle", series("Throttle", {65}, live, 0, 100)}});
        g->update_data_index(live, 0);
    }
    test::save_picture(*plain, "gauge_bargraph_plain.png");
    test::save_picture(*wedge, "gauge_bargraph_triangle.png");

    // Settings of the wrong shape fall back to the defaults.
    for (const json& bad :
         {json("Triangle"), json{{"bargraph", 5}},
          json{{"bargraph", {{"bargraph_prefs", json::array()}}}},
          json{{"bargraph", {{"bargraph_prefs", {{"style", 3}, {"orientation", nullptr}}}}}}}) {
        // The same gauge is configured again, and on the first pass it is still a right-to-left
        // triangle, so bad settings must reset both values instead of keeping the old ones.
        // Reading JSON as the wrong type throws, so the shape has to be checked at each level.
        record["Settings"] = bad;
        wedge->set_gauge_config(record);
        EXPECT_EQ(wedge_bar->style(), "plain") << bad.dump();
        EXPECT_EQ(wedge_bar->orientation(), BarOrientation::left_right) << bad.dump();
    }
}

TEST(NumericGauges, EveryBuildableTypePictured) {
    GaugeFixture f;
    const SourceRef live = SourceRef::live();
    const auto types = ui::gauge_factory_buildable_types();
    // Compares order as well as content, so a type that is added, removed or moved in the factory
    // needs the same change here.
    EXPECT_EQ(types, (std::vector<std::string>{"Line Chart", "Time Gap", "Heat Chart",
                                               "Thermal Image", "Analog", "Digital", "Lap Time",
                                               "Tiny Digital", "Time Delta", "Raw Channels",
                                               "Bargraph", "Scatter Plot", "Histogram", "Track Map",
                                               "Overview", "Time Slip", "Sector Times"}));
    for (const auto& type : types) {
        // Held as the base type, since charts and maps are built here as well and
        // GaugeFixture::make accepts numeric gauges only.
        std::unique_ptr<BaseGauge> gauge(ui::gauge_factory_create(type));
        ASSERT_TRUE(gauge) << type;
        gauge->set_gauge_config(config(type.c_str(), "RPM"));
        gauge->set_context(f.context());
        gauge->resize(260, 220);
        std::vector<std::string> channels = collect_channels(type);
        BaseGauge::Results results;
        // Gives each channel a value just under 0.9, except LapCount: a count above 0 would make
        // the Lap Time gauge start with its flash.
        for (const auto& c : channels)
            results[c] = series(c.c_str(), {c == "LapCount" ? 0.0 : 6250.0 / 7000}, live, 0, 9000);
        // Comes after the loop, which may already have stored the small value under RPM for types
        // that take a user channel.
        results["RPM"] = series("RPM", {6250}, live, 0, 9000);
        gauge->add_results(channels, results);
        gauge->update_data_index(live, 0);
        std::string file = type;
        std::replace(file.begin(), file.end(), ' ', '_');
        test::save_picture(*gauge, "gauge_" + file + "_generic.png");
    }
    // An unknown name is answered with null instead of an exception or a default gauge.
    EXPECT_EQ(ui::gauge_factory_create("No Such Gauge"), nullptr);
}

}  // namespace
}  // namespace dravik
