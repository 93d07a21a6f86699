// The Track Map gauge over a small track library: picking the track near the
// driven path, the saved choices, live paths far from any track, heat, zoom
// and the inputs it must refuse without a crash.
#include "ui/gauges/trackmap_gauge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "core/dravik_user_prefs.h"
#include "gui_test_app.h"
#include "live/series.h"
#include "support/series_data.h"
#include "support/test_support.h"
#include "track_test_data.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_factory.h"
#include "ui/pages/gauge_host.h"
#include "ui/pages/page_data_store.h"
#include "ui/trackmap/race_track_view.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::circuit;
using test::WarningLog;
using ui::TrackmapGauge;

using test::stored_series;

// A lap around the points: Latitude, Longitude and a Speed that climbs along it.
ui::BaseGauge::Results lap(const std::vector<GeoPoint>& points, SourceRef source,
                           double speed_max = 200) {
    // The samples run from 0 up to speed_max * (n - 1) / n, so none of them reaches speed_max. The
    // bounds 0 and speed_max go to stored_series on their own, which is why the heat tests can
    // expect a maximum of exactly 240 or 180.
    std::vector<std::optional<double>> lat, lon, speed;
    for (std::size_t i = 0; i < points.size(); ++i) {
        lat.push_back(points[i].latitude);
        lon.push_back(points[i].longitude);
        speed.push_back(speed_max * double(i) / double(points.size()));
    }
    // The three series share one source. A test that needs a mismatch changes the source of one
    // entry afterwards.
    return {{"Latitude", stored_series("Latitude", lat, source)},
            {"Longitude", stored_series("Longitude", lon, source)},
            {"Speed", stored_series("Speed", speed, source, 0, speed_max)}};
}

// The library: Spa, an older "Club" layout starting 500 m away, and Silverstone.
struct Fixture {
    // Members are initialised in the order they are declared, so this one comes first: the
    // QApplication must exist before a test creates its first widget. The comma operator drops the
    // returned reference and leaves true.
    bool app = (test::gui_app(), true);
    // Stands before the preferences and the track manager, which take paths inside it: it is
    // created before them and destroyed after them.
    test::TempDir dir;
    DravikUserPrefs prefs{dir.file("prefs"), dir.file("prefs")};
    TrackManager tracks{dir.file("data"), dir.file("base"), "http://127.0.0.1:1"};
    ColorSequence colors;
    // Serves as the library outline of "spa" and as the driven path, so a lap made from it lies
    // exactly on that track.
    const std::vector<GeoPoint> spa = circuit("be-1925");
    // Two laps of the same session. As text they read 1_7 and 2_7, the form used as the key for
    // paths and markers and in the logged message.
    const SourceRef lap1{1, std::int64_t{7}}, lap2{2, std::int64_t{7}};

    Fixture() {
        prefs.load();
        // The creation dates decide between tracks that are both near: "spa" of 2015 is newer than
        // "spa-club" of 2012, so it wins when no choice has been made.
        add("spa", "Spa", "", "2015-03-01T10:00:00Z", spa);
        std::vector<GeoPoint> club(spa.begin(), spa.begin() + long(spa.size() / 2));
        // A degree of latitude is about 111 km, so 0.0045 moves the layout about 500 m north. That
        // is still near enough for both layouts to be candidates for the same lap.
        for (auto& p : club) p.latitude += 0.0045;
        add("spa-club", "Spa", "Club", "2012-03-01T10:00:00Z", club);
        add("silverstone", "Silverstone", "", "2016-03-01T10:00:00Z", circuit("gb-1948"));
    }
    // Needs an outline with at least one point, since the start/finish point is its first. The
    // sectors end at one third and two thirds of the points: for 300 points, at indexes 100 and
    // 200.
    void add(const std::string& id, const std::string& name, const std::string& config,
             const std::string& created, const std::vector<GeoPoint>& outline) {
        TrackMap t;
        t.track_id = id;
        t.name = name;
        t.configuration = config;
        t.created = created;
        t.map_points = outline;
        t.start_finish_point = outline.front();
        t.sector_points = {outline[outline.size() / 3], outline[2 * outline.size() / 3]};
        tracks.add_track(t);
    }
    // Builds the gauge through the factory as a page would, then gives it its record, its context
    // and its size before any data. The gauge keeps pointers into this fixture, so a test declares
    // it after the fixture and it is destroyed first.
    std::unique_ptr<TrackmapGauge> gauge(json extra = json::object(), bool with_prefs = true) {
        std::unique_ptr<TrackmapGauge> g(
            dynamic_cast<TrackmapGauge*>(ui::gauge_factory_create("Track Map")));
        EXPECT_TRUE(g);
        json config = {{"Gauge Type", {{"gauge", "Track Map"}}}};
        // Merges at the top level: {"Track": ...} lands beside "Gauge Type", while a key present
        // in both would be replaced as a whole.
        config.update(extra);
        g->set_gauge_config(config);
        ui::GaugeContext c;
        c.color_sequence = &colors;
        c.track_manager = &tracks;
        if (with_prefs) c.prefs = &prefs;
        g->set_context(c);
        // The size matters to the zoom test: its wheel events hit the middle of 400x320, and its
        // pinch formula uses the width of 400.
        g->resize(400, 320);
        g->show();
        return g;
    }
    static std::vector<std::string> names(const ui::BaseGauge::Results& r) {
        std::vector<std::string> out;
        for (const auto& [k, v] : r) out.push_back(k);
        return out;
    }
    // Asks for exactly the channels that are delivered. A test of a requested channel that has no
    // data has to call add_results itself.
    void feed(TrackmapGauge& g, const ui::BaseGauge::Results& r) { g.add_results(names(r), r); }
};

TEST(TrackmapGauge, ALapAtALibraryTrackShowsThatTrackAndItsName) {
    Fixture f;
    auto g = f.gauge();
    f.feed(*g, lap(f.spa, f.lap1));
    // An ASSERT, because the next line dereferences the track and a plain EXPECT would go on after
    // a failure.
    ASSERT_TRUE(g->current_track());
    EXPECT_EQ(*g->current_track()->track_id,
              "spa");  // both layouts are near: the newest comes first
    EXPECT_EQ(g->title(), QString("Spa"));
    EXPECT_EQ(g->track_view()->view()->get_path(f.lap1.to_string())->points.given(), f.spa.size());
    // The centre is kept in the record as [latitude, longitude].
    const auto centre = g->gauge_config()["Track"]["last_center"];
    ASSERT_TRUE(centre.is_array());
    // A hundredth of a degree of latitude is about 1.1 km, so this checks that the centre lies at
    // the circuit, not its exact value.
    EXPECT_NEAR(centre[0].get<double>(), 50.437, 0.01);
    EXPECT_NEAR(centre[1].get<double>(), 5.97, 0.01);
    // One source: path and marker in the colour of "Position".
    EXPECT_EQ(g->track_view()->view()->get_path(f.lap1.to_string())->color,
              ui::to_qcolor(f.colors.get_color("Position")));

    g->update_data_index(f.lap1, 100);
    const auto marker = g->track_view()->view()->marker_position(f.lap1.to_string());
    ASSERT_TRUE(marker);
    // The expected position comes from the view's own projection of the same point, so the check
    // holds for whatever scale and offset the view has chosen.
    const ScreenPoint expected = g->track_view()->view()->screen_point(f.spa[100]);
    EXPECT_NEAR(marker->x(), expected.x, 0.5);
    EXPECT_NEAR(marker->y(), expected.y, 0.5);
    // Valid indexes end at size() - 1. The marker must stay where index 100 put it, neither
    // vanishing nor jumping to the last point.
    g->update_data_index(f.lap1, f.spa.size() + 5);  // beyond the end: ignored
    EXPECT_EQ(g->track_view()->view()->marker_position(f.lap1.to_string()), marker);
    // Redraws wait on the manual clock, so it must move by the redraw delay before the picture
    // shows the new state.
    test::advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    test::save_picture(*g, "trackmap_gauge_lap.png");
}

TEST(TrackmapGauge, ChoosingATrackReplacesTheSavedChoicesNearItForTheNextLap) {
    Fixture f;
    f.prefs.init_pref_section(TrackmapGauge::PREFS_SECTION);
    // One saved choice near the path, one empty entry and one far away, to show which of them
    // survive a new choice.
    f.prefs.set_pref_list(TrackmapGauge::PREFS_SECTION, TrackmapGauge::PREFS_SELECTIONS,
                          {"spa", "", "silverstone"});
    {
        // The record names a track, and that wins over the newer "spa". The inner scope destroys
        // this gauge before the next one is made, so the choice can reach it through the
        // preferences alone.
        auto g = f.gauge({{"Track", {{"track_id", "spa-club"}}}});
        f.feed(*g, lap(f.spa, f.lap1));
        EXPECT_EQ(*g->current_track()->track_id, "spa-club");
        EXPECT_EQ(g->title(), QString("Spa (Club)"));
    }
    // "spa" goes because it is near the newly chosen track, the empty entry is dropped,
    // "silverstone" stays because it is elsewhere, and the new choice is added at the end.
    EXPECT_EQ(f.prefs.get_pref_list(TrackmapGauge::PREFS_SECTION, TrackmapGauge::PREFS_SELECTIONS),
              (std::vector<std::string>{"silverstone", "spa-club"}));
    // The next lap recorded there, on a gauge with no choice of its own.
    auto next = f.gauge();
    // The same path without a saved choice gives "spa", as the first test shows, so "spa-club"
    // here can only come from the preferences.
    f.feed(*next, lap(f.spa, f.lap2));
    EXPECT_EQ(*next->current_track()->track_id, "spa-club");
}

TEST(TrackmapGauge, LiveDataFarFromAnyTrackSearchesUntilItFindsNoneThenStops) {
    // Declared ahead of the code under test so that it catches the warnings from the first sample
    // on.
    WarningLog log;
    Fixture f;
    auto g = f.gauge();
    // The dashboard's live ring, read through ChannelData::view.
    auto lat = std::make_shared<RingSeries>(500), lon = std::make_shared<RingSeries>(500);
    // Wraps a ring as a channel that is read through its view instead of stored values. The ring
    // is shared, so samples pushed later are visible to the gauge without handing over the channel
    // again.
    auto live = [&](const char* name, std::shared_ptr<RingSeries> ring) {
        ChannelData d;
        d.channel = name;
        d.view = ring;
        d.source = SourceRef::live();
        return d;
    };
    ui::BaseGauge::Results r = {{"Latitude", live("Latitude", lat)},
                                {"Longitude", live("Longitude", lon)}};
    // The channels are handed over while both rings are empty: no position yet, so no track may be
    // picked.
    f.feed(*g, r);  // nothing yet
    EXPECT_FALSE(g->current_track());
    std::size_t removed_total = 0;
    for (int i = 0; i < 600; ++i) {
        // push reports whether the full ring dropped its oldest sample. Both rings have the same
        // capacity and are pushed in step, so the answer for latitude also holds for longitude.
        const bool dropped = lat->push(-33.0 + i * 1e-5);
        lon->push(151.0 + i * 1e-5);
        removed_total += dropped;
        // Tells the gauge of one new sample and of how many left the front of the ring, so that it
        // can follow a ring whose indexes shift.
        g->update_data(SourceRef::live(), 1, dropped ? 1 : 0);
        // The index counts within the ring, not from the start of the drive: once the ring is
        // full, the newest sample stays at 499.
        g->update_data_index(SourceRef::live(), lat->size() - 1);
    }
    // 600 samples into room for 500: the pushes from i = 500 to 599 each drop one.
    EXPECT_EQ(removed_total, 100u);
    EXPECT_TRUE(g->unknown_track());
    EXPECT_FALSE(g->current_track());
    // One warning for 600 updates: the search is not reported again for every sample. The text
    // names the position at i = 0.
    EXPECT_EQ(log.count("TrackmapGauge: unknown track for lat / lon -33 151"),
              1);  // the first fix: nothing near
    // The path keeps every sample, including those the ring dropped.
    EXPECT_EQ(g->track_view()->view()->get_path(SourceRef::live().to_string())->points.given(),
              600u);
    test::advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    test::save_picture(*g, "trackmap_gauge_live_unknown.png");
}

TEST(TrackmapGauge, LiveDataArrivingAtALibraryTrackFindsIt) {
    Fixture f;
    auto g = f.gauge();
    auto lat = std::make_shared<RingSeries>(500), lon = std::make_shared<RingSeries>(500);
    ChannelData la, lo;
    la.channel = "Latitude", la.view = lat, la.source = SourceRef::live();
    lo.channel = "Longitude", lo.view = lon, lo.source = SourceRef::live();
    f.feed(*g, {{"Latitude", la}, {"Longitude", lo}});
    // 40 samples fit into a ring of 500, so nothing is dropped and the removed count stays 0.
    for (std::size_t i = 0; i < 40; ++i) {
        lat->push(f.spa[i].latitude);
        lon->push(f.spa[i].longitude);
        g->update_data(SourceRef::live(), 1, 0);
    }
    // The rings were empty when the channels were handed over, so the track must have been found
    // during the updates.
    ASSERT_TRUE(g->current_track());
    EXPECT_FALSE(g->unknown_track());
    EXPECT_EQ(g->title(), QString("Spa"));
}

TEST(TrackmapGauge, RefusesBadInputWithoutACrash) {
    Fixture f;
    {
        // Latitude and Longitude from different sources: logged, nothing drawn.
        WarningLog log;
        auto g = f.gauge();
        auto r = lap(f.spa, f.lap1);
        // The entry keeps its key and its values and only its source changes, so the gauge has to
        // compare the sources to notice. The message names the latitude's source first, then the
        // longitude's.
        r["Longitude"].source = f.lap2;
        f.feed(*g, r);
        EXPECT_EQ(log.count("TrackMapGauge: inconsistent source ref for Latitude / Longitude "
                            "channels! 1_7 2_7"),
                  1);
        EXPECT_EQ(g->source_count(), 0u);
        EXPECT_FALSE(g->track_view()->view()->get_path(f.lap1.to_string()));
    }
    {
        // No position channels: "No Data".
        WarningLog log;
        auto g = f.gauge();
        auto r = lap(f.spa, f.lap1);
        // feed takes the names from what is left, which is why the message lists Longitude and
        // Speed only.
        r.erase("Latitude");
        f.feed(*g, r);
        EXPECT_EQ(log.count("TrackmapGauge: Could not find Position or Lat/Lon in channel data. "
                            "Channels: Longitude, Speed"),
                  1);
        EXPECT_TRUE(g->showing_no_data());
        test::save_picture(*g, "trackmap_gauge_no_data.png");
    }
    {
        // A chosen heat channel without data: logged, the path drawn plain.
        WarningLog log;
        auto g = f.gauge({{"Heat", {{"channel", "TireTemp"}}}});
        auto r = lap(f.spa, f.lap1);
        // Called directly, not through feed: TireTemp has to be among the requested names while it
        // is missing from the results.
        g->add_results({"Latitude", "Longitude", "TireTemp"}, r);
        EXPECT_EQ(log.count("Did not get channel data values for heat channel TireTemp"), 1);
        EXPECT_FALSE(g->showing_no_data());
        // With no values to colour by there is no range either, so neither a legend nor coloured
        // runs may appear.
        EXPECT_TRUE(g->legend_rect().isEmpty());
        EXPECT_TRUE(g->track_view()->view()->heat_runs_of(f.lap1.to_string()).empty());
    }
    {
        // Samples without a fix (null, NaN, 0) are left out; a lap of only those draws nothing and
        // picks nothing.
        auto g = f.gauge();
        // The bad samples sit at three different indexes, 5 to 7, and across both channels. One
        // bad coordinate is enough to leave out the whole point, so the path has three points
        // fewer than the lap.
        auto r = lap(f.spa, f.lap1);
        (*r["Latitude"].values)[5] = std::nullopt;
        (*r["Latitude"].values)[6] = std::nan("");
        (*r["Longitude"].values)[7] = 0.0;
        f.feed(*g, r);
        EXPECT_EQ(g->track_view()->view()->get_path(f.lap1.to_string())->points.given(),
                  f.spa.size() - 3);
        auto empty = f.gauge();
        // Both points are 0, 0, which counts as having no fix. Without a usable point there is
        // nothing to search near, so the title stays empty.
        f.feed(*empty, lap({{0.0, 0.0}, {0.0, 0.0}}, f.lap1));
        EXPECT_FALSE(empty->current_track());
        EXPECT_EQ(empty->title(), QString());
    }
}

TEST(TrackmapGauge, HeatColoursEverySourceOverOneRangeWithALegend) {
    Fixture f;
    auto g = f.gauge({{"Heat", {{"channel", "Speed"}}}});
    f.feed(*g, lap(f.spa, f.lap1, 180));
    std::vector<GeoPoint> second = f.spa;
    // At this latitude 0.0004 degrees of longitude is about 28 m, so the second path runs beside
    // the first and not on top of it.
    for (auto& p : second) p.longitude += 0.0004;
    f.feed(*g, lap(second, f.lap2, 240));
    EXPECT_EQ(g->source_count(), 2u);
    // The range spans both laps: 0 to 180 and 0 to 240 give 0 to 240. With a range per lap, the
    // same colour would mean different speeds on the two paths.
    EXPECT_DOUBLE_EQ(g->track_view()->view()->heat_min(), 0);
    EXPECT_DOUBLE_EQ(g->track_view()->view()->heat_max(), 240);
    EXPECT_FALSE(g->legend_rect().isEmpty());
    // The legend takes its room from the map's right side, and the two must not overlap.
    EXPECT_LE(g->map_rect().right(), g->legend_rect().left());
    const auto runs = g->track_view()->view()->heat_runs_of(f.lap2.to_string());
    // Guards front() below, and shows that the climbing speed is split into several colours.
    ASSERT_GT(runs.size(), 5u);
    // The lap starts at speed 0, the bottom of the range, which is drawn in blue.
    EXPECT_EQ(runs.front().color, (Rgba{0, 0, 1, 1}));
    // Two sources: each path and marker in its source's colour.
    EXPECT_EQ(g->track_view()->view()->get_marker(f.lap2.to_string())->color,
              ui::to_qcolor(f.colors.get_color(f.lap2.to_string())));
    test::advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    test::save_picture(*g, "trackmap_gauge_heat.png");
}

TEST(TrackmapGauge, ZoomStaysAtLeastOneAndFollowsTheMarker) {
    Fixture f;
    auto g = f.gauge();
    f.feed(*g, lap(f.spa, f.lap1));
    // Taken at scale 1.0, where the map fills its frame. The sizes further down are measured
    // against it.
    const QRect area = g->map_rect();
    EXPECT_FALSE(g->zoom_out());  // below 1.0: refused
    EXPECT_DOUBLE_EQ(g->zoom_scale(), 1.0);
    EXPECT_EQ(g->track_view()->size(), area.size());

    // The button and the method do the same step of 0.1: 1.0 becomes 1.1, then 1.2. The tolerance
    // allows for the rounding of added decimals.
    g->zoom_in_button()->click();
    g->zoom_in();
    EXPECT_NEAR(g->zoom_scale(), 1.2, 1e-9);
    // Widget sizes are whole pixels, so the width may differ from the exact product by up to one.
    EXPECT_NEAR(g->track_view()->width(), area.width() * 1.2, 1);
    EXPECT_TRUE(g->zoom_out());
    EXPECT_NEAR(g->zoom_scale(), 1.1, 1e-9);

    // Zoomed in, the marker is brought to the centre on the next frame.
    test::advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    g->update_data_index(f.lap1, 30);
    // Moves the clock by nothing and runs what is already due, so the centring must not wait for
    // the redraw delay.
    test::advance_gui(0);
    const auto at = g->track_view()->view()->marker_position(f.lap1.to_string());
    ASSERT_TRUE(at);
    // The marker's position is relative to the map, which is larger than its frame and shifted
    // within it. Adding the map's offset gives the place on the frame: x = 250 on a map that
    // starts at -50 is 200.
    const QPointF on_frame = *at + QPointF(g->track_view()->geometry().topLeft());
    EXPECT_NEAR(on_frame.x(), area.width() / 2.0, 1.5);
    EXPECT_NEAR(on_frame.y(), area.height() / 2.0, 1.5);
    test::advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    // Zoomed in, the map is larger than its frame, which shows a part of it.
    test::save_picture(*g, "trackmap_gauge_zoomed.png", {g->track_view()});

    // The wheel: away from the user zooms in, towards the user out.
    auto wheel = [&](int dy) {
        const QPointF pos(200, 160);
        // 120 is the angle delta of one notch on a common mouse wheel. The pixel delta stays
        // empty, so the zoom has to come from the angle.
        QWheelEvent e(pos, pos, QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // Delivered at once, so the scale can be checked on the next line, and the event may live
        // on the stack.
        QCoreApplication::sendEvent(g.get(), &e);
    };
    wheel(120);
    EXPECT_NEAR(g->zoom_scale(), 1.2, 1e-9);
    wheel(-120);
    EXPECT_NEAR(g->zoom_scale(), 1.1, 1e-9);

    g->center_button()->click();
    EXPECT_DOUBLE_EQ(g->zoom_scale(), 1.0);
    // The button resets the position as well as the scale: the map is back at the frame's origin
    // in its full size.
    EXPECT_EQ(g->track_view()->geometry(), QRect(QPoint(0, 0), area.size()));
    // Outward steps at 1.0 must be refused, not saved up to hold back a later zoom in.
    for (int i = 0; i < 3; ++i) wheel(-120);
    EXPECT_DOUBLE_EQ(g->zoom_scale(), 1.0);

    // Two fingers: the change of their distance x width x width x 5e-09, never below 1.0.
    static QPointingDevice* const touch =
        QTest::createTouchDevice();  // registered with Qt for the program's life
    // The temporary sends its touch points when it is destroyed at the end of the statement. The
    // fingers start 100 px apart.
    QTest::touchEvent(g.get(), touch).press(0, QPoint(150, 160)).press(1, QPoint(250, 160));
    QTest::touchEvent(g.get(), touch)
        .move(0, QPoint(100, 160))
        .move(1, QPoint(300, 160));  // 100 px further apart
    // The distance grows from 100 to 200 px: 100 x 400 x 400 x 5e-09 = 0.08, so the scale is 1.08.
    EXPECT_NEAR(g->zoom_scale(), 1.0 + 100 * 400.0 * 400.0 * 5e-09, 1e-9);
    // The distance falls from 200 to 20 px: -180 gives -0.144, and 1.08 - 0.144 = 0.936 is held at
    // 1.0.
    QTest::touchEvent(g.get(), touch)
        .move(0, QPoint(190, 160))
        .move(1, QPoint(210, 160));  // 180 px closer
    EXPECT_DOUBLE_EQ(g->zoom_scale(), 1.0);
    QTest::touchEvent(g.get(), touch).release(0, QPoint(190, 160)).release(1, QPoint(210, 160));
}

TEST(TrackmapGauge, KeepsItsChoicesWithoutAPreferenceStore) {
    Fixture f;
    // The last argument leaves the preferences out of the context, so the list of choices has to
    // live in the gauge itself.
    auto g = f.gauge({{"Track", {{"track_id", "spa-club"}}}}, false);
    f.feed(*g, lap(f.spa, f.lap1));
    EXPECT_EQ(g->saved_selections(), (std::vector<std::string>{"spa-club"}));
    EXPECT_EQ(*g->current_track()->track_id, "spa-club");
    // The track belongs to the data shown: once the last source is gone, no track stays current,
    // although the record still names one.
    g->clear_data(f.lap1);
    EXPECT_EQ(g->source_count(), 0u);
    EXPECT_FALSE(g->current_track());
}

// Stored laps by source, answered on the next frame as the caching datastore does.
struct LapStore : ui::PageDataStore {
    // Keyed by the text form of the source, then by channel name within each lap.
    std::map<std::string, Results> laps;
    std::vector<ChannelMeta> get_channel_list(const SourceRef*) const override { return {}; }
    void get_channel_data(const SourceRef& source, const std::vector<std::string>& channels,
                          std::function<void(const Results&)> callback) override {
        // An unknown lap gives an empty answer, and a channel the lap lacks is left out of it. The
        // callback is called in both cases, so the caller is not left waiting.
        Results answer;
        if (auto lap = laps.find(source.to_string()); lap != laps.end())
            for (const auto& c : channels)
                if (auto it = lap->second.find(c); it != lap->second.end()) answer[c] = it->second;
        // Both captures are copies: the clock runs this after the function has returned, when
        // references to its arguments and locals would no longer be valid.
        ui::ui_clock().post([callback, answer] { callback(answer); });
    }
    bool is_open() const override { return true; }
};

TEST(TrackmapGauge, HostedOnAPageOverTwoStoredLaps) {
    Fixture f;
    LapStore store;
    store.laps[f.lap1.to_string()] = lap(f.spa, f.lap1, 180);
    std::vector<GeoPoint> second = f.spa;
    // About 33 m further north, so the two laps can be told apart in the picture while both stay
    // near "spa".
    for (auto& p : second) p.latitude += 0.0003;
    store.laps[f.lap2.to_string()] = lap(second, f.lap2, 220);
    ui::GaugeContext c;
    c.roles = GaugeChannelRoles::dashboard();
    c.color_sequence = &f.colors;
    c.track_manager = &f.tracks;
    c.prefs = &f.prefs;
    // Declared after the store and the fixture, whose addresses it is given, so it is destroyed
    // before them.
    ui::GaugeHost host(&store, c, false);
    host.resize(480, 360);
    host.show();
    ASSERT_TRUE(host.update_gauge(
        {{"Gauge Type", {{"gauge", "Track Map"}}}, {"Heat", {{"channel", "Speed"}}}}));
    // The heat channel comes first, then the two position channels that the gauge needs whatever
    // its record says.
    EXPECT_EQ(host.channels(), (std::vector<std::string>{"Speed", "Latitude", "Longitude"}));
    host.add_lap(f.lap1);
    host.add_lap(f.lap2);
    // The answers for both laps are posted to the clock, and the gauge has no data until the clock
    // runs them.
    test::advance_gui(0);
    auto* g = dynamic_cast<TrackmapGauge*>(host.gauge());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->source_count(), 2u);
    ASSERT_TRUE(g->current_track());
    EXPECT_EQ(*g->current_track()->track_id, "spa");
    EXPECT_DOUBLE_EQ(g->track_view()->view()->heat_max(), 220);
    host.update_data_index(f.lap1, f.spa.size() / 2);
    // Ten samples further on than the first lap's marker, so the two markers stand at different
    // places.
    host.update_data_index(f.lap2, f.spa.size() / 2 + 10);
    EXPECT_TRUE(g->track_view()->view()->marker_position(f.lap2.to_string()));
    test::advance_gui(ui::TrackMapView::REDRAW_TRIGGER_MS);
    test::save_picture(host, "trackmap_gauge_hosted_two_laps.png");

    // Taking away the faster lap must shrink the heat range from 220 back to 180, so the range has
    // to follow the laps that are left.
    host.remove_lap(f.lap2);
    EXPECT_EQ(g->source_count(), 1u);
    EXPECT_FALSE(g->track_view()->view()->get_path(f.lap2.to_string()));
    EXPECT_DOUBLE_EQ(g->track_view()->view()->heat_max(), 180);
}

}  // namespace
}  // namespace dravik
