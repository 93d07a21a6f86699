#pragma once
// A race circuit for the simulated car: a closed outline in latitude and
// longitude, smoothed into a centre line sampled every couple of metres with
// its curvature, so the car can be placed at any distance along the lap.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dravik::sim {

struct LatLon {
    double lat = 0;
    double lon = 0;
};

// Converts between latitude/longitude and metres on a local flat plane around
// an origin (good to centimetres over a circuit's extent).
class LocalProjection {
  public:
    LocalProjection() = default;
    explicit LocalProjection(LatLon origin);
    void to_xy(LatLon p, double& x, double& y) const;
    LatLon to_latlon(double x, double y) const;

  private:
    LatLon origin_;
    double metres_per_deg_lat_ = 111195.0;
    double metres_per_deg_lon_ = 111195.0;
};

class Circuit {
  public:
    struct Point {
        double s = 0;          // distance from the start of the outline, metres
        double x = 0, y = 0;   // metres on the local plane
        double heading = 0;    // radians, counter-clockwise from east
        double curvature = 0;  // 1/metres, positive turning left
    };

    // Builds a circuit from a GeoJSON FeatureCollection holding one LineString
    // of [longitude, latitude] points. Returns nullptr and an error text when
    // the text is not such a document.
    static std::unique_ptr<Circuit> from_geojson(const std::string& text, std::string& error);

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::string& location() const { return location_; }
    double altitude() const { return altitude_; }
    std::int64_t track_id() const { return track_id_; }
    void set_track_id(std::int64_t id) { track_id_ = id; }

    // Length of the smoothed centre line in metres.
    double length() const { return length_; }
    // The centre line at a distance (taken modulo the length), interpolated.
    Point at(double s) const;
    LatLon latlon_at(double s) const;
    // Elevation above sea level at a distance: the outline has none, so a
    // gentle profile around the circuit's published altitude is made up.
    double elevation_at(double s) const;
    const std::vector<Point>& samples() const { return samples_; }
    const LocalProjection& projection() const { return projection_; }

    // The start/finish point (the start of the outline) and evenly spread
    // sector points, as the logger's track configuration holds them.
    LatLon start_finish() const { return latlon_at(0); }
    std::vector<LatLon> sector_points(int sectors) const;

    static constexpr double kSampleSpacing = 2.0;

  private:
    Circuit() = default;
    void build(const std::vector<LatLon>& outline);

    std::string id_, name_, location_;
    double altitude_ = 0;
    std::int64_t track_id_ = 0;
    double length_ = 0;
    double elevation_amplitude_ = 0;
    double elevation_phase_ = 0;
    LocalProjection projection_;
    std::vector<Point> samples_;
};

// The circuits in resource/sim/tracks, listed by index.json.
class CircuitLibrary {
  public:
    // Loads every circuit of the folder's index. Returns false with an error
    // text when the index cannot be read or lists no usable circuit.
    bool load(const std::string& dir, std::string& error);

    // By circuit id ("at-1969"), name or location, ignoring letter case; then
    // by a part of the name. nullptr when nothing matches.
    const Circuit* find(const std::string& name) const;
    const Circuit* find_by_track_id(std::int64_t id) const;
    const Circuit& default_circuit() const { return *circuits_.at(default_index_); }
    std::vector<const Circuit*> all() const;

  private:
    std::vector<std::unique_ptr<Circuit>> circuits_;
    std::size_t default_index_ = 0;
};

}  // namespace dravik::sim
