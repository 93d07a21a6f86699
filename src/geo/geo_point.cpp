/*
 * Builds points from JSON or text and does the distance and area tests on them. Distances in
 * metres use a spherical earth, while the circle and polygon tests treat degrees as flat x/y
 * coordinates. metersToDegrees() links the two by turning a length in metres into a radius that
 * withinCircle() can take.
 */
#include "geo/geo_point.h"

#include <cmath>

#include "core/number_format.h"

namespace dravik {
namespace {

constexpr double kPi = 3.14159265358979323846;
double radians(double deg) { return deg * kPi / 180.0; }
double degrees(double rad) { return rad * 180.0 / kPi; }

}  // namespace

GeoPoint GeoPoint::fromPoint(std::optional<double> latitude, std::optional<double> longitude) {
    if (!latitude || !longitude)
        throw std::invalid_argument("Latitude and Longitude must be provided");
    return GeoPoint(*latitude, *longitude);
}

// A short or non-numeric array still gives a point: [45.5] yields longitude 0, which valid()
// rejects.
std::optional<GeoPoint> GeoPoint::fromPointJson(const nlohmann::json& array) {
    if (!array.is_array() || array.empty()) return std::nullopt;
    GeoPoint p;
    p.fromJson(array);
    return p;
}

// Spaces and tabs around either number are accepted, as in "51.5, -0.12 ". "1,2,3" fails, because
// ",3" is left after the second number. Errors from std::stod, including out-of-range ones, are
// rethrown with the same prefix.
GeoPoint GeoPoint::from_string(const std::string& text) {
    const auto comma = text.find(',');
    auto fail = [&text](const std::string& why) {
        return std::invalid_argument("GeoPoint: Invalid point string specified " + text + " " +
                                     why);
    };
    if (comma == std::string::npos) throw fail("no comma");
    try {
        std::size_t used1 = 0, used2 = 0;
        const std::string a = text.substr(0, comma), b = text.substr(comma + 1);
        const double lat = std::stod(a, &used1);
        const double lon = std::stod(b, &used2);
        if (a.find_first_not_of(" \t", used1) != std::string::npos ||
            b.find_first_not_of(" \t", used2) != std::string::npos)
            throw std::invalid_argument("trailing text");
        return GeoPoint(lat, lon);
    } catch (const std::exception& e) {
        throw fail(e.what());
    }
}

void GeoPoint::fromJson(const nlohmann::json& array) {
    if (!array.is_array()) return;
    if (array.size() > 0 && array[0].is_number()) latitude = array[0].get<double>();
    if (array.size() > 1 && array[1].is_number()) longitude = array[1].get<double>();
}

std::string GeoPoint::to_string() const {
    return format_real(latitude) + "," + format_real(longitude);
}

double GeoPoint::dist_pythag(const GeoPoint& other) const {
    const double lat1 = radians(latitude), lat2 = radians(other.latitude);
    const double dlat = lat2 - lat1;
    const double dlon = radians(other.longitude - longitude);
    // Meridians converge towards the poles, so the longitude difference is scaled by the cosine of
    // the mean latitude: one degree is about 111.2 km at the equator but 55.6 km at latitude 60.
    const double x = dlon * std::cos((lat1 + lat2) / 2);
    return std::sqrt(x * x + dlat * dlat) * RADIUS_EARTH_KM * 1000.0;
}

bool GeoPoint::withinCircle(const GeoPoint& point, double radius_deg) const {
    const double dlon = point.longitude - longitude, dlat = point.latitude - latitude;
    return dlon * dlon + dlat * dlat <= radius_deg * radius_deg;
}

double GeoPoint::metersToDegrees(double meters, double bearing_deg) const {
    const double d = meters / 1000.0;
    const double bearing = radians(bearing_deg);
    // The new latitude comes first because the longitude step depends on it. From latitude 60,
    // 1000 m gives about 0.0090 degrees due north, but 0.0180 due east.
    const double lat2 = latitude + degrees(d / RADIUS_EARTH_KM * std::cos(bearing));
    const double lon2 =
        longitude + degrees(d / (RADIUS_EARTH_KM * std::cos(radians(lat2))) * std::sin(bearing));
    const double dlat = lat2 - latitude, dlon = lon2 - longitude;
    return std::sqrt(dlat * dlat + dlon * dlon);
}

// A non-object changes nothing. An object replaces the points, leaving none if it has no "points"
// array, but keeps the old name if it brings none.
void Region::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return;
    if (auto it = json.find("name"); it != json.end() && it->is_string())
        name = it->get<std::string>();
    points.clear();
    if (auto it = json.find("points"); it != json.end() && it->is_array())
        for (const auto& p : *it)
            if (auto point = GeoPoint::fromPointJson(p)) points.push_back(*point);
}

bool Region::withinRegion(const std::optional<GeoPoint>& point) const {
    if (!point || points.empty()) return false;
    const double x = point->longitude, y = point->latitude;
    bool inside = false;
    const std::size_t n = points.size();
    double p1x = points[0].longitude, p1y = points[0].latitude;
    // The first pass compares points[0] with itself and can't count; the last one, at i == n,
    // closes the polygon.
    for (std::size_t i = 0; i <= n; ++i) {
        const GeoPoint& p2 = points[i % n];
        const double p2x = p2.longitude, p2y = p2.latitude;
        // Excluding the lower end and including the upper one keeps a vertex shared by two rising
        // edges from counting twice. Horizontal edges never pass. For (5,5) in a square from 0 to
        // 10, only the side x = 10 toggles, so the result is inside.
        if (y > std::min(p1y, p2y) && y <= std::max(p1y, p2y) && x <= std::max(p1x, p2x)) {
            double xints = 0;
            if (p1y != p2y) xints = (y - p1y) * (p2x - p1x) / (p2y - p1y) + p1x;
            if (p1x == p2x || x <= xints) inside = !inside;
        }
        p1x = p2x;
        p1y = p2y;
    }
    return inside;
}

}  // namespace dravik
