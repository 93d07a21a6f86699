// The track map view: north up, the 0.2 s redraw trigger, markers over a
// cached picture, paths, heat runs, icons and the simplified view, drawn from
// a real circuit outline.
#include "ui/trackmap/track_map_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <numbers>

#include "gui_test_app.h"
#include "support/test_support.h"
#include "track_test_data.h"
#include "ui/foundation/theme.h"
#include "ui/trackmap/race_track_view.h"

namespace dravik {
namespace {

using test::circuit;
using test::WarningLog;
using ui::TrackMapView;

// The application object must exist before the first widget is made, so gui_app comes first. The
// caller owns the view, which goes with the test.
std::unique_ptr<TrackMapView> make_view(int w = 400, int h = 300) {
    test::gui_app();
    auto v = std::make_unique<TrackMapView>();
    v->resize(w, h);
    v->show();  // resize events reach shown widgets only
    return v;
}

// Reads the cached picture, not the widget's surface, so markers are not part of it. The fixed
// ARGB32 format gives pixel tests plain, unpremultiplied colours.
QImage picture_of(const TrackMapView& v) {
    return v.picture().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The first row holding a drawn pixel.
int top_drawn_row(const QImage& image) {
    // Alpha up to 64 of 255 is passed over, so the faint edge of a smoothed line does not count as
    // its top. An empty picture gives -1.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 64) return y;
    return -1;
}

// Screen y grows downwards, so the point of greatest latitude must have the smallest y. This is
// checked first on the computed points, then on the pixels.
TEST(TrackMapView, NorthIsDrawnAtTheTop) {
    for (const char* name : {"be-1925", "gb-1948", "mc-1929"}) {
        auto v = make_view();
        const auto outline = circuit(name);
        v->setTrackPoints(outline);
        // Draws at once; otherwise the picture would appear only after the redraw trigger has run
        // out.
        v->redraw_track();
        std::size_t north = 0;
        for (std::size_t i = 0; i < outline.size(); ++i)
            if (outline[i].latitude > outline[north].latitude) north = i;
        for (std::size_t i = 0; i < outline.size(); ++i)
            ASSERT_GE(v->screen_point(outline[i]).y, v->screen_point(outline[north]).y)
                << name << " " << i;
        // The picture's topmost drawn pixels are the northern point's, widened by half the line.
        const int north_y = v->screen_point(outline[north]).y;
        // The line is centred on its points, so its upper edge lies half a width above the
        // northern one. The width depends on the view's height, and 2 pixels are allowed for
        // rounding and smoothing.
        const double half = outline_line_width(v->height()) / 2;
        EXPECT_NEAR(top_drawn_row(picture_of(*v)), north_y - half, 2.0) << name;
        test::save_picture(*v, std::string("trackmap_view_north_") + name + ".png");
    }
}

TEST(TrackMapView, RedrawsTwoTenthsOfASecondAfterTheLastChangeOfSize) {
    auto v = make_view();
    // Lets a redraw still waiting from the view's creation and first resize run out, so that the
    // count taken next is a settled base.
    test::advance_gui(TrackMapView::REDRAW_TRIGGER_MS);
    const std::size_t start = v->picture_redraws();
    v->setTrackPoints(circuit("at-1969"));
    // One millisecond short of the trigger: the redraw must still be pending here and happen with
    // the next advance(1).
    test::advance_gui(TrackMapView::REDRAW_TRIGGER_MS - 1);
    EXPECT_EQ(v->picture_redraws(), start);
    EXPECT_TRUE(v->redraw_pending());
    test::advance_gui(1);
    EXPECT_EQ(v->picture_redraws(), start + 1);
    EXPECT_EQ(v->picture().size(), QSize(400, 300));

    // Each change of size restarts the wait.
    v->resize(300, 300);
    // The second resize comes 150 ms into the first wait. After another 150 ms, 300 in all, only
    // 150 have passed since the last change, so nothing is drawn; the final 50 complete the 200.
    // Both resizes thus cost one redraw, at the last size.
    test::advance_gui(150);
    v->resize(320, 240);
    test::advance_gui(150);
    EXPECT_EQ(v->picture_redraws(), start + 1);
    test::advance_gui(50);
    EXPECT_EQ(v->picture_redraws(), start + 2);
    EXPECT_EQ(v->picture().size(), QSize(320, 240));
    EXPECT_FALSE(v->redraw_pending());
}

TEST(TrackMapView, MarkersMoveWithoutRedrawingThePicture) {
    auto v = make_view();
    const auto outline = circuit("be-1925");
    v->setTrackPoints(outline);
    v->add_marker("car", QColor(255, 0, 255));
    v->redraw_track();
    const std::size_t redraws = v->picture_redraws();
    for (std::size_t i : {0u, 40u, 80u}) {
        // The result is empty for an unknown marker, so it is checked before being dereferenced.
        const auto at = v->update_marker("car", outline[i]);
        ASSERT_TRUE(at);
        const ScreenPoint expected = v->screen_point(outline[i]);
        EXPECT_NEAR(at->x(), expected.x, 0.5);
        EXPECT_NEAR(at->y(), expected.y, 0.5);
        // The marker is on screen in its colour; the cached picture has none of it.
        const QImage shown = v->grab().toImage();
        // The marker is magenta: strong red and blue with little green. The loose limits leave
        // room for smoothing at the edges.
        const QColor c = shown.pixelColor(expected.x, expected.y);
        EXPECT_GT(c.red(), 150);
        EXPECT_GT(c.blue(), 150);
        EXPECT_LT(c.green(), 100);
    }
    // Two full trigger periods pass, so a redraw that a marker move had merely scheduled would
    // show up in the count as well.
    test::advance_gui(TrackMapView::REDRAW_TRIGGER_MS * 2);
    EXPECT_EQ(v->picture_redraws(), redraws);
    EXPECT_FALSE(v->update_marker("nobody", outline[0]));
    test::save_picture(*v, "trackmap_view_marker.png");
}

// All longitudes are equal, so the track has no width to scale by. The scale becomes 0 and every
// point falls on the centre, (150, 100) in a 300 x 200 view.
TEST(TrackMapView, ATrackOnOneMeridianIsDrawnAsAPointAtTheCentre) {
    auto v = make_view(300, 200);
    v->setTrackPoints({{50.0, 6.0}, {50.01, 6.0}, {50.02, 6.0}});
    v->redraw_track();
    EXPECT_EQ(v->fit().scale, 0);
    EXPECT_EQ(v->screen_point({50.01, 6.0}), (ScreenPoint{150, 100}));
    const QImage image = picture_of(*v);
    EXPECT_GT(qAlpha(image.pixel(150, 100)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);
}

TEST(TrackMapView, PathsInsideTheOutlineKeepThePlacementAndBeyondItRefit) {
    auto v = make_view();
    const auto outline = circuit("hu-1986");
    v->setTrackPoints(outline);
    const ScreenPoint before = v->screen_point(outline[10]);
    // These are the outline's own first 30 points, so they cannot widen the area to be fitted and
    // the placement stays.
    std::vector<GeoPoint> lap(outline.begin(), outline.begin() + 30);
    v->add_path("lap", lap, Qt::cyan);
    EXPECT_EQ(v->screen_point(outline[10]), before);
    // Runs 0.05 degrees north of the start, about 5.5 km, well outside the circuit. The fit must
    // widen to hold it and return once the path is removed.
    v->add_path("outing", {outline[0], GeoPoint(outline[0].latitude + 0.05, outline[0].longitude)},
                Qt::red);
    EXPECT_NE(v->screen_point(outline[10]), before);
    v->remove_path("outing");
    EXPECT_EQ(v->screen_point(outline[10]), before);

    // Two points 1e-06 apart in projected units keep only the first.
    const double lat = 47.58, lon = 19.25;
    // GeoPoint takes degrees, so the step is converted: 1e-06 radians is about 5.73e-05 degrees.
    const double step = 1e-06 * 180 / std::numbers::pi;  // 1e-06 radians of longitude
    v->add_path("close", {{lat, lon}, {lat, lon + step}}, Qt::yellow);
    ASSERT_TRUE(v->get_path("close"));
    EXPECT_EQ(v->get_path("close")->points.kept().size(), 1u);
    EXPECT_DOUBLE_EQ(v->get_path("close")->points.scale(), 2.0);
    // clear_path empties a path but keeps its entry and colour, so it can be filled again;
    // clear_paths drops the entries themselves.
    v->clear_path("close");
    EXPECT_TRUE(v->get_path("close")->points.kept().empty());
    EXPECT_EQ(v->get_path("close")->color, QColor(Qt::yellow));
    v->clear_paths();
    EXPECT_FALSE(v->get_path("lap"));
}

TEST(TrackMapView, AppendingExtendsTheDrawnLineAtOnceAndUnknownPathsAreLogged) {
    // Set up before the view so that the warning raised further down is recorded.
    WarningLog log;
    auto v = make_view();
    const auto outline = circuit("be-1925");
    v->setTrackPoints(outline);
    v->add_path("live", {outline[0], outline[1]}, QColor(0, 255, 255));
    v->redraw_track();
    const std::size_t redraws = v->picture_redraws();
    const std::size_t mid = outline.size() / 2;
    // The path already holds points 0 and 1, so this adds 2 up to and including mid; the end
    // iterator is one past it. An unchanged redraw count together with cyan at mid shows that the
    // line was added to the existing picture.
    v->append_path("live",
                   std::vector<GeoPoint>(outline.begin() + 2, outline.begin() + long(mid) + 1));
    EXPECT_EQ(v->picture_redraws(), redraws);
    const ScreenPoint end = v->screen_point(outline[mid]);
    const QColor c = picture_of(*v).pixelColor(end.x, end.y);
    EXPECT_GT(c.green(), 150);
    EXPECT_GT(c.blue(), 150);

    // Appending does not create a path: an unknown name leaves one warning and no entry.
    v->append_path("nothing", {outline[0]});
    EXPECT_EQ(log.count("Trackmap: cannot append path for nothing"), 1);
    EXPECT_FALSE(v->get_path("nothing"));
    test::save_picture(*v, "trackmap_view_live_path.png");
}

TEST(TrackMapView, HeatPathsAreDrawnInRunsOfTheirColour) {
    auto v = make_view();
    const auto outline = circuit("gb-1948");
    v->setTrackPoints(outline);
    v->set_heat_range(0, 100);
    v->add_path("even", outline, Qt::white);
    // One value per point, all at the top of the 0 to 100 range, so neighbours never differ in
    // colour and the path forms a single red run.
    v->add_heat_values("even", TrackMapView::HeatValues(outline.size(), 100.0));
    const auto runs = v->heat_runs_of("even");
    ASSERT_EQ(runs.size(), 1u);
    v->redraw_track();
    const ScreenPoint at = v->screen_point(outline[outline.size() / 3]);
    const QColor c = picture_of(*v).pixelColor(at.x, at.y);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 60);
    EXPECT_LT(c.blue(), 60);

    // A ramp along the lap: many runs, blue at the start and red at the end.
    TrackMapView::HeatValues ramp;
    // Dividing by size - 1 makes the first value exactly 0 and the last exactly 100, the two ends
    // of the heat range.
    for (std::size_t i = 0; i < outline.size(); ++i)
        ramp.push_back(100.0 * double(i) / double(outline.size() - 1));
    v->add_heat_values("even", ramp);
    const auto ramp_runs = v->heat_runs_of("even");
    ASSERT_GT(ramp_runs.size(), 10u);
    EXPECT_EQ(ramp_runs.front().color, (Rgba{0, 0, 1, 1}));
    // Runs index the kept points, which can be fewer than those given, so the last run must end at
    // the last kept one.
    EXPECT_EQ(ramp_runs.back().last, v->get_path("even")->points.kept().size() - 1);
    v->redraw_track();
    test::save_picture(*v, "trackmap_view_heat.png");
    v->remove_heat_values("even");
    EXPECT_TRUE(v->heat_runs_of("even").empty());
}

TEST(TrackMapView, IconsAreDrawnUnlessTheViewIsSimplified) {
    auto v = make_view(500, 400);
    const auto outline = circuit("at-1969");
    v->setTrackPoints(outline);
    v->set_start_point(outline[0]);
    v->set_sector_points({outline[outline.size() / 3], outline[2 * outline.size() / 3]});
    v->add_path("lap", outline, Qt::cyan);
    v->redraw_track();
    // One start icon and two sector icons.
    EXPECT_EQ(v->icons_drawn(), 3);
    const ScreenPoint start = v->screen_point(outline[0]);
    bool green = false;
    const QImage image = picture_of(*v);
    // Searches a 17 x 17 pixel square around the start, as the icon need not be green at its very
    // centre. The cyan lap cannot pass for it, because its blue is far above 60.
    for (int dx = -8; dx <= 8 && !green; ++dx)
        for (int dy = -8; dy <= 8 && !green; ++dy) {
            const QColor c = image.pixelColor(start.x + dx, start.y + dy);
            green = c.green() > 200 && c.red() < 60 && c.blue() < 60;
        }
    EXPECT_TRUE(green);
    test::save_picture(*v, "trackmap_view_icons.png");

    // A stage finish is drawn as well; the simplified view shows none of them, nor paths.
    v->set_finish_point(outline[outline.size() / 2]);
    v->redraw_track();
    EXPECT_EQ(v->icons_drawn(), 4);
    v->set_simplified_view(true);
    v->redraw_track();
    // The count describes the last redraw, which is why each change is followed by redraw_track.
    // The lap stays stored and is only marked as not drawn.
    EXPECT_EQ(v->icons_drawn(), 0);
    EXPECT_FALSE(v->get_path("lap")->drawn);
    test::save_picture(*v, "trackmap_view_simplified.png");
}

TEST(RaceTrackView, LoadsALibraryTrackInThePrimaryColourAndClearsOnNull) {
    test::gui_app();
    ui::RaceTrackView view;
    view.resize(400, 300);
    view.show();
    TrackMap track;
    track.track_id = "spa";
    track.map_points = circuit("be-1925");
    track.start_finish_point = track.map_points.front();
    // Indexes 50 and 150 need an outline of at least 151 points.
    track.sector_points = {track.map_points[50], track.map_points[150]};
    view.loadTrack(&track);
    ASSERT_TRUE(view.track());
    // The inner map view has to fill the whole widget, here 400 x 300.
    EXPECT_EQ(view.view()->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(view.track_color(), ui::to_qcolor(ColorScheme::get_primary()));
    EXPECT_EQ(view.view()->sector_points().size(), 2u);
    EXPECT_TRUE(view.view()->start_point());

    view.add_reference_mark("car", Qt::red);
    view.add_reference_mark("car", Qt::blue);  // already there: kept as it was
    EXPECT_EQ(view.view()->get_marker("car")->color, QColor(Qt::red));
    EXPECT_TRUE(view.update_reference_mark("car", track.map_points[10]));
    view.view()->redraw_track();
    test::save_picture(view, "race_track_view.png");

    // Null is a valid argument meaning no track: the sector points and the start point must go
    // with it, or the old track's icons would remain.
    view.loadTrack(nullptr);
    EXPECT_FALSE(view.track());
    EXPECT_TRUE(view.view()->sector_points().empty());
    EXPECT_FALSE(view.view()->start_point());
    view.remove_reference_mark("car");
    EXPECT_FALSE(view.view()->get_marker("car"));
}

}  // namespace
}  // namespace dravik
