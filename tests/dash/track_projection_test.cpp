// The track picture's geometry: projection, fit (north up), thinning along
// the path, heat runs and the sizes that follow the widget's height.
#include "dash/track_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/logging.h"
#include "dash/heat_gradient.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Records warnings for the test's life (the test programs log errors only).
struct WarningLog {
    WarningLog() {
        test::ensure_qt_app();
        log::set_level(log::Level::warning);
        // The recent messages are shared by the whole process, so a warning left by an earlier
        // test could otherwise satisfy a check in this one.
        log::clear_recent();
    }
    // Runs on an early return from a failed ASSERT too. It sets the level to error outright rather
    // than restoring the one found at the start.
    ~WarningLog() { log::set_level(log::Level::error); }
};

using test::logged;

TEST(TrackProjection, MercatorOfLatitudeAndLongitude) {
    struct Case {
        double lat, lon, x, y;
    };
    const double pi = std::numbers::pi;
    // The projection is x = longitude in radians and y = ln(tan(pi/4 + latitude/2)). At 45 degrees
    // the angle is pi/4 + pi/8 = 3 pi/8, and a southern latitude gives the same y negated.
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0},
                                           {45, 90, pi / 2, std::log(std::tan(3 * pi / 8))},
                                           {-45, -180, -pi, -std::log(std::tan(3 * pi / 8))},
                                           {50.4372, 5.9714, 5.9714 * pi / 180, 1.022609}}) {
        const ProjectedPoint p = project_point(GeoPoint(c.lat, c.lon));
        EXPECT_NEAR(p.x, c.x, 1e-9) << c.lat << " " << c.lon;
        // The tolerance is wider than for x because the last expected y is written to six decimals
        // only.
        EXPECT_NEAR(p.y, c.y, 1e-6) << c.lat << " " << c.lon;
    }
}

TEST(TrackProjection, ALatitudeThatCannotBeProjectedIsLoggedAndGetsYZero) {
    WarningLog warnings;
    // At the poles the true y is infinite, yet in floating point tan(pi/2) comes out huge but
    // finite, so testing only for a finite result would let 90 through. Beyond 90 the tangent
    // turns negative and has no logarithm. The longitude is unaffected, so x keeps its value.
    for (double lat : {90.0, -90.0, 91.0, std::nan("")}) {
        // Cleared for each latitude, so that each must log its own warning.
        log::clear_recent();
        const ProjectedPoint p = project_point(GeoPoint(lat, 10));
        EXPECT_EQ(p.y, 0) << lat;
        EXPECT_NEAR(p.x, 10 * std::numbers::pi / 180, 1e-12);
        EXPECT_TRUE(logged("TrackMapView: Failed to project point")) << lat;
    }
    log::clear_recent();
    // Close to the pole but still projectable, so the refusal must not start early.
    project_point(GeoPoint(89.9, 10));
    EXPECT_FALSE(logged("Failed to project point"));
}

ProjectedBounds bounds_of(std::vector<ProjectedPoint> points) {
    ProjectedBounds b;
    b.widen(points);
    return b;
}

TEST(TrackFitting, ScalesByTheTighterSideAndCentres) {
    // 2 x 1 projected units into 202 x 202: the width decides, 100 px per unit.
    const TrackFit f = TrackFit::fit(bounds_of({{10, 20}, {12, 21}}), 202, 202);
    EXPECT_DOUBLE_EQ(f.scale, 100);
    EXPECT_DOUBLE_EQ(f.pad_x, 1);
    EXPECT_DOUBLE_EQ(f.pad_y, 51);
    // Screen y grows downwards while projected y grows northwards, so y is flipped: 202 - 51 = 151
    // for the southern edge.
    EXPECT_EQ(f.to_screen({10, 20}), (ScreenPoint{1, 151}));   // south-west: bottom left
    EXPECT_EQ(f.to_screen({12, 21}), (ScreenPoint{201, 51}));  // north-east: top right
    EXPECT_EQ(f.to_screen({11, 20.5}), (ScreenPoint{101, 101}));
}

TEST(TrackFitting, NorthIsAtTheTop) {
    // A lap outline; the point with the largest latitude is drawn with the smallest y.
    const std::vector<GeoPoint> outline = {
        {50.43, 5.96}, {50.445, 5.97}, {50.4462, 5.965}, {50.4277, 5.975}};
    const auto projected = project_points(outline);
    const TrackFit f = TrackFit::fit(bounds_of(projected), 300, 200);
    // The northernmost point is found from latitudes and the topmost from screen positions,
    // independently, so a missing flip would make them differ.
    std::size_t north = 0, top = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        if (outline[i].latitude > outline[north].latitude) north = i;
        if (f.to_screen(projected[i]).y < f.to_screen(projected[top]).y) top = i;
    }
    EXPECT_EQ(top, north);
    // The exact padding is expected because this outline is taller than it is wide once projected,
    // so the height sets the scale and the top point touches the padding.
    EXPECT_EQ(f.to_screen(projected[north]).y, MIN_PADDING);
}

TEST(TrackFitting, ATrackOnOneMeridianIsAPointAtTheCentre) {
    const auto projected = project_points({{50.0, 6.0}, {50.1, 6.0}, {50.2, 6.0}});
    const TrackFit f = TrackFit::fit(bounds_of(projected), 300, 200);
    // Measured from the smallest x, not from longitude 0: the points themselves lie at about
    // 0.105. A zero width cannot be divided by, so the scale becomes 0 and each point falls on the
    // centre of the 300 x 200 widget.
    EXPECT_EQ(f.largest_x, 0);
    EXPECT_EQ(f.scale, 0);
    for (const auto& p : projected) EXPECT_EQ(f.to_screen(p), (ScreenPoint{150, 100}));
}

TEST(TrackFitting, APathInsideTheOutlineKeepsThePlacementOneBeyondItRefits) {
    ProjectedBounds b = bounds_of({{0, 0}, {1, 1}});
    const TrackFit before = TrackFit::fit(b, 100, 100);
    b.widen(std::vector<ProjectedPoint>{{0.5, 0.5}, {0.2, 0.9}});
    const TrackFit inside = TrackFit::fit(b, 100, 100);
    EXPECT_EQ(inside.to_screen({0.3, 0.3}), before.to_screen({0.3, 0.3}));
    // Bounds only grow, so this adds to what was widened before. The width goes from 1 to 2 units
    // and the scale halves, from 98 to 49 px per unit.
    b.widen(ProjectedPoint{2, 0.5});
    const TrackFit beyond = TrackFit::fit(b, 100, 100);
    EXPECT_LT(beyond.scale, before.scale);
    EXPECT_NE(beyond.to_screen({0.3, 0.3}), before.to_screen({0.3, 0.3}));
}

TEST(PathThinning, DropsPointsCloserAlongThePathThanTheMinimum) {
    {
        ThinnedPath path;
        path.append({{0, 0}, {1e-06, 0}});
        ASSERT_EQ(path.kept().size(), 1u);
        EXPECT_EQ(path.kept()[0], (ProjectedPoint{0, 0}));
        // The scale is points given per point kept, here 2 / 1. heat_runs uses it to get from a
        // kept point back to its value.
        EXPECT_DOUBLE_EQ(path.scale(), 2.0);
    }
    {
        // Steps of 1.01e-06: every second point has travelled 2.02e-06 since the last kept one.
        ThinnedPath path;
        std::vector<ProjectedPoint> line;
        // Of eleven points, numbers 0, 2, 4, 6, 8 and 10 are kept, which makes the scale 11 / 6.
        for (int i = 0; i <= 10; ++i) line.push_back({i * 1.01e-06, 0});
        path.append(line);
        EXPECT_EQ(path.kept().size(), 6u);
        EXPECT_DOUBLE_EQ(path.scale(), 11.0 / 6.0);
    }
    {
        // Out 1.5e-06 and straight back: near the kept point as the crow flies,
        // but 3e-06 along the path, so it is kept.
        ThinnedPath path;
        // A dropped point still adds its distance: 1.5e-06 out plus 1.4e-06 back is enough for the
        // third point to be kept.
        path.append({{0, 0}, {1.5e-06, 0}, {0.1e-06, 0}});
        ASSERT_EQ(path.kept().size(), 2u);
        EXPECT_EQ(path.kept()[1], (ProjectedPoint{0.1e-06, 0}));
    }
    {
        // An append continues measuring from where the path ended.
        ThinnedPath path;
        // append returns how many points were kept before the call, which is the index of the
        // first new one. The last append returns 1 and the count then becomes 2.
        EXPECT_EQ(path.append({{0, 0}}), 0u);
        EXPECT_EQ(path.append({{1.2e-06, 0}}), 1u);
        EXPECT_EQ(path.kept().size(), 1u);
        EXPECT_EQ(path.append({{2.4e-06, 0}}), 1u);
        EXPECT_EQ(path.kept().size(), 2u);
        EXPECT_EQ(path.given(), 3u);
    }
    ThinnedPath empty;
    // Nothing kept means a scale of 0, not a division by zero.
    EXPECT_EQ(empty.scale(), 0);
}

// Packs a colour as 0xRRGGBB, so colours are compared at 8 bits a channel and alpha is ignored.
std::uint32_t key(const Rgba& c) {
    return std::uint32_t(std::lround(c.r * 255)) << 16 |
           std::uint32_t(std::lround(c.g * 255)) << 8 | std::uint32_t(std::lround(c.b * 255));
}

TEST(HeatRuns, EqualValuesAreOneRunInTheirColour) {
    const std::vector<std::optional<double>> values(50, 40.0);
    const auto runs = heat_runs(50, 1.0, values, 0, 100);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 0u);
    EXPECT_EQ(runs[0].last, 49u);
    EXPECT_EQ(key(runs[0].color), key(HeatColorGradient::color_at(0.4)));
}

TEST(HeatRuns, ARunEndsWhereTheColourChangesAndTheNextStartsAtThePointBefore) {
    // The colour changes at points 2 and 6. Each new run starts one point earlier, at 1 and 5, so
    // the drawn line has no gap and the joining segment takes the new colour.
    const std::vector<std::optional<double>> values = {10, 10, 90, 90, std::nullopt, 90, 10};
    const auto runs = heat_runs(values.size(), 1.0, values, 0, 100);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, 0u);
    EXPECT_EQ(runs[0].last, 1u);
    EXPECT_EQ(key(runs[0].color), key(HeatColorGradient::color_at(0.1)));
    EXPECT_EQ(runs[1].first, 1u);  // joined to the previous run
    EXPECT_EQ(runs[1].last, 5u);   // the null value continues the run
    EXPECT_EQ(key(runs[1].color), key(HeatColorGradient::color_at(0.9)));
    EXPECT_EQ(runs[2].first, 5u);
    EXPECT_EQ(runs[2].last, 6u);

    // Kept point k reads the value at floor(k x scale): with scale 2 the odd values are never read.
    const std::vector<std::optional<double>> thinned = {0, 100, 0, 100, 0, 100};
    // Points 0, 1 and 2 read values 0, 2 and 4, which are all 0, hence a single run.
    const auto every_other = heat_runs(3, 2.0, thinned, 0, 100);
    ASSERT_EQ(every_other.size(), 1u);
    EXPECT_EQ(key(every_other[0].color), key(HeatColorGradient::color_at(0)));

    // Drawing from an appended point on covers only that stretch.
    const auto tail = heat_runs(values.size(), 1.0, values, 0, 100, 4);
    // The null at point 4 opens the stretch without adding a run of its own; the second run comes
    // from the change at point 6.
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].first, 4u);
    EXPECT_TRUE(heat_runs(3, 1.0, {}, 0, 100).empty());
}

TEST(HeatRuns, AZeroRangeGivesFractionZero) {
    EXPECT_EQ(track_heat_fraction(55, 20, 20), 0);
    EXPECT_DOUBLE_EQ(track_heat_fraction(30, 20, 40), 0.5);
    // 5, 50 and 500 all become fraction 0, so they share one blue run.
    const auto runs = heat_runs(3, 1.0, {5, 50, 500}, 7, 7);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(key(runs[0].color), key(Rgba{0, 0, 1, 1}));
}

TEST(TrackSizes, FollowTheHeightAndHeatWidthsNeverDropBelowOnePixel) {
    struct Case {
        double h;
        std::size_t paths, order;
        double width;
    };
    // With several paths the first is the widest: at height 400 three paths get 14, 9 and 4, a
    // step of 5 each, and the last has the width of a single path. The small heights check the
    // floor of one pixel.
    for (const Case& c : std::vector<Case>{{400, 1, 0, 4},
                                           {400, 3, 0, 14},
                                           {400, 3, 1, 9},
                                           {400, 3, 2, 4},
                                           {50, 2, 1, 1},
                                           {50, 8, 7, 1},
                                           {10, 1, 0, 1}})
        EXPECT_DOUBLE_EQ(heat_path_line_width(c.h, c.paths, c.order), c.width)
            << c.h << " " << c.paths << " " << c.order;
    EXPECT_DOUBLE_EQ(outline_line_width(400), 4);
    // At the ratio of the line above, 40 would give 0.4, so the minimum of 1 applies.
    EXPECT_DOUBLE_EQ(outline_line_width(40), 1);
    EXPECT_DOUBLE_EQ(plain_path_line_width(1000), 2);
    EXPECT_DOUBLE_EQ(plain_path_line_width(100), 1);
    // The second argument multiplies the size, so 2 doubles the icon.
    EXPECT_DOUBLE_EQ(target_icon_size(500, 1), 20);
    EXPECT_DOUBLE_EQ(target_icon_size(500, 2), 40);
    EXPECT_DOUBLE_EQ(marker_size(200, 1), 3);
}

TEST(TrackMedian, IsTheUpperMedian) {
    // Sorted, these are 1, 2, 3, 4, and the element at index 4 / 2 = 2 is taken; the two middle
    // values are not averaged.
    EXPECT_EQ(upper_median({3, 1, 2, 4}), 3);
    EXPECT_EQ(upper_median({5, 1, 3}), 3);
    EXPECT_EQ(upper_median({7}), 7);
    EXPECT_FALSE(upper_median({}));
}

}  // namespace
}  // namespace dravik
