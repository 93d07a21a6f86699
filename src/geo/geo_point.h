#pragma once
// A geographic point in decimal degrees and a polygon region. A coordinate of
// exactly 0 means "no position" everywhere in the application.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravik {

inline constexpr double RADIUS_EARTH_KM = 6371;

class GeoPoint {
  public:
    double latitude = 0;
    double longitude = 0;

    GeoPoint() = default;
    GeoPoint(double lat, double lon) : latitude(lat), longitude(lon) {}

    // Throws std::invalid_argument("Latitude and Longitude must be provided") when either is
    // absent.
    static GeoPoint fromPoint(std::optional<double> latitude, std::optional<double> longitude);
    // From [latitude, longitude]; nullopt for absent or empty input.
    static std::optional<GeoPoint> fromPointJson(const nlohmann::json& array);
    // Parses "lat,lon"; throws std::invalid_argument with "GeoPoint: Invalid point string specified
    // ...".
    static GeoPoint from_string(const std::string& text);

    // Sets the coordinates from [latitude, longitude]; missing elements leave them.
    void fromJson(const nlohmann::json& array);
    nlohmann::json toJson() const { return nlohmann::json::array({latitude, longitude}); }
    std::string to_string() const;

    bool valid() const { return latitude != 0 && longitude != 0; }
    static bool is_valid(const std::optional<GeoPoint>& point) { return point && point->valid(); }

    // Short-distance (equirectangular) distance in metres.
    double dist_pythag(const GeoPoint& other) const;
    // Planar test in degrees; the boundary counts as inside.
    bool withinCircle(const GeoPoint& point, double radius_deg) const;
    // The angular length, in degrees, of `meters` travelled along the bearing.
    double metersToDegrees(double meters, double bearing_deg) const;

    bool operator==(const GeoPoint&) const = default;
};

class Region {
  public:
    std::string name;
    std::vector<GeoPoint> points;

    void fromJson(const nlohmann::json& json);
    // Even-odd ray casting with x = longitude, y = latitude.
    bool withinRegion(const std::optional<GeoPoint>& point) const;
};

}  // namespace dravik
