/*
 * Checks coordinate parsing, validity, distances and point-in-polygon lookups on plain values; the
 * tests share no state.
 */
#include "geo/geo_point.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

TEST(GeoPoint, ValidityTextAndParsing) {
    // A zero latitude counts as no position, so the point is invalid even with a usable longitude.
    EXPECT_FALSE(GeoPoint(0, 12.5).valid());
    EXPECT_TRUE(GeoPoint(47.2, -122.1).valid());
    EXPECT_FALSE(GeoPoint::is_valid(std::nullopt));
    EXPECT_EQ(GeoPoint::from_string("47.25,-122.5"), GeoPoint(47.25, -122.5));
    for (const char* bad : {"47.25", "a,b", "1,2x"})
        EXPECT_THROW(GeoPoint::from_string(bad), std::invalid_argument) << bad;
    EXPECT_THROW(GeoPoint::fromPoint(1.0, std::nullopt), std::invalid_argument);
    EXPECT_EQ(GeoPoint(1.5, -2.0).to_string(), "1.5,-2.0");
    EXPECT_FALSE(GeoPoint::fromPointJson(nlohmann::json::array()).has_value());
    GeoPoint p(1, 2);
    // The array has one element, so only the latitude is replaced and the longitude stays 2.
    p.fromJson(nlohmann::json::array({5}));
    EXPECT_EQ(p, GeoPoint(5, 2));
}

TEST(GeoPoint, DistancesAndCircles) {
    EXPECT_NEAR(GeoPoint(0, 0).dist_pythag(GeoPoint(0, 1)), 111194.9, 0.05);
    EXPECT_EQ(GeoPoint(45, 7).dist_pythag(GeoPoint(45, 7)), 0);
    const GeoPoint centre(10, 10);
    // The radius is in degrees: offsets of 0.05 and 0.05 are 0.071 away, inside 0.1, while 0.1 and
    // 0.01 are 0.1005 away, just outside.
    EXPECT_TRUE(centre.withinCircle(GeoPoint(10.05, 10.05), 0.1));
    EXPECT_FALSE(centre.withinCircle(GeoPoint(10.1, 10.01), 0.1));
    // 10000 m at 111194.93 m per degree is 0.0899322, with no widening for the cosine of latitude
    // 45.
    EXPECT_NEAR(GeoPoint(45, 7).metersToDegrees(10000, 360), 0.0899322, 1e-6);
}

TEST(Region, PointInPolygon) {
    Region square;
    square.fromJson(
        nlohmann::json::parse(R"({"name": "sq", "points": [[0,0],[0,10],[10,10],[10,0]]})"));
    EXPECT_EQ(square.name, "sq");
    EXPECT_TRUE(square.withinRegion(GeoPoint(5, 5)));
    EXPECT_FALSE(square.withinRegion(GeoPoint(15, 5)));
    EXPECT_FALSE(square.withinRegion(std::nullopt));
    Region empty;
    empty.fromJson(nlohmann::json::parse(R"({"points": []})"));
    EXPECT_TRUE(empty.points.empty());
    EXPECT_EQ(empty.name, "");
}

}  // namespace
}  // namespace dravik
