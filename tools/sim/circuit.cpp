/*
 * Reads race circuits from GeoJSON, turns each outline into an evenly sampled centre line with
 * heading and curvature, and keeps them in a library that can be searched. from_geojson cleans the
 * outline and passes it to build, which projects it to metres, runs a closed spline through it and
 * resamples the result. The position queries interpolate those samples and need build to have run,
 * which the private constructor and from_geojson ensure. CircuitLibrary owns the circuits and
 * hands out plain pointers, which end with the next load.
 */
#include "sim/circuit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/file_util.h"
#include "sim/text_util.h"

namespace dravik::sim {
namespace {

constexpr double kEarthRadius = 6371008.8;
constexpr double kDegToRad = M_PI / 180.0;

// Brings a difference of headings into -pi..pi, the short way round: from -3.1 to 3.1 is 6.2,
// which becomes about -0.083.
double wrap_angle(double a) {
    while (a > M_PI) a -= 2 * M_PI;
    while (a < -M_PI) a += 2 * M_PI;
    return a;
}

// Centripetal Catmull-Rom between p1 and p2: passes through every outline
// vertex without the overshoot the uniform form shows at uneven spacing.
void catmull_rom(const double* p0, const double* p1, const double* p2, const double* p3, double t,
                 double* out) {
    // Knots are spaced by the square root of the distance, so points 100 m apart lie 10 apart. The
    // lower limit keeps the knots of coinciding points distinct; otherwise the divisions below
    // would be by zero.
    auto knot = [](const double* a, const double* b, double t0) {
        const double d = std::hypot(b[0] - a[0], b[1] - a[1]);
        return t0 + std::sqrt(std::max(d, 1e-6));
    };
    const double t0 = 0, t1 = knot(p0, p1, t0), t2 = knot(p1, p2, t1), t3 = knot(p2, p3, t2);
    // Maps t from 0..1 onto the middle span, so 0 yields p1 and 1 yields p2.
    const double u = t1 + (t2 - t1) * t;
    for (int k = 0; k < 2; ++k) {
        // Three blends of neighbouring points are narrowed to two and then to one, for x and y
        // separately.
        const double a1 = (t1 - u) / (t1 - t0) * p0[k] + (u - t0) / (t1 - t0) * p1[k];
        const double a2 = (t2 - u) / (t2 - t1) * p1[k] + (u - t1) / (t2 - t1) * p2[k];
        const double a3 = (t3 - u) / (t3 - t2) * p2[k] + (u - t2) / (t3 - t2) * p3[k];
        const double b1 = (t2 - u) / (t2 - t0) * a1 + (u - t0) / (t2 - t0) * a2;
        const double b2 = (t3 - u) / (t3 - t1) * a2 + (u - t1) / (t3 - t1) * a3;
        out[k] = (t2 - u) / (t2 - t1) * b1 + (u - t1) / (t2 - t1) * b2;
    }
}

}  // namespace

// A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half of the
// 111195 m that a degree of latitude measures. The origin's latitude is used for all points, so
// the plane fits best close to it.
LocalProjection::LocalProjection(LatLon origin) : origin_(origin) {
    metres_per_deg_lat_ = kEarthRadius * kDegToRad;
    metres_per_deg_lon_ = metres_per_deg_lat_ * std::cos(origin.lat * kDegToRad);
}

void LocalProjection::to_xy(LatLon p, double& x, double& y) const {
    x = (p.lon - origin_.lon) * metres_per_deg_lon_;
    y = (p.lat - origin_.lat) * metres_per_deg_lat_;
}

LatLon LocalProjection::to_latlon(double x, double y) const {
    return {origin_.lat + y / metres_per_deg_lat_, origin_.lon + x / metres_per_deg_lon_};
}

// The first LineString decides the result, whether it succeeds or fails; features after it are not
// looked at.
std::unique_ptr<Circuit> Circuit::from_geojson(const std::string& text, std::string& error) {
    // The last argument turns off parse exceptions, so broken text comes back as a discarded value
    // and is reported through error.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON document";
        return nullptr;
    }
    const auto features = doc.value("features", nlohmann::json::array());
    for (const auto& feature : features) {
        const auto& geometry = feature.value("geometry", nlohmann::json::object());
        if (geometry.value("type", "") != "LineString") continue;
        std::vector<LatLon> outline;
        for (const auto& c : geometry.value("coordinates", nlohmann::json::array())) {
            if (!c.is_array() || c.size() < 2 || !c[0].is_number() || !c[1].is_number()) continue;
            // GeoJSON puts the longitude first, LatLon the latitude, hence the swap.
            const LatLon p{c[1].get<double>(), c[0].get<double>()};
            // Consecutive duplicates (and the closing point) add nothing.
            if (!outline.empty() && outline.back().lat == p.lat && outline.back().lon == p.lon) {
                continue;
            }
            outline.push_back(p);
        }
        // build closes the loop itself by wrapping its indices. A repeated first point would add a
        // segment of zero length there.
        if (outline.size() > 1 && outline.front().lat == outline.back().lat &&
            outline.front().lon == outline.back().lon) {
            outline.pop_back();
        }
        // The spline takes four neighbouring vertices at a time, and with fewer the wrapped
        // indices would name the same one twice.
        if (outline.size() < 4) {
            error = "the outline has fewer than four points";
            return nullptr;
        }
        // The constructor is private, which rules out std::make_unique.
        std::unique_ptr<Circuit> circuit(new Circuit());
        const auto props = feature.value("properties", nlohmann::json::object());
        circuit->id_ = props.value("id", doc.value("name", ""));
        circuit->name_ = props.value("Name", circuit->id_);
        circuit->location_ = props.value("Location", "");
        circuit->altitude_ = props.value("altitude", 0.0);
        // Comes after the properties because build derives the elevation profile from id_.
        circuit->build(outline);
        return circuit;
    }
    error = "no LineString feature";
    return nullptr;
}

void Circuit::build(const std::vector<LatLon>& outline) {
    // The first vertex becomes the origin of the plane and distance 0 of the lap.
    projection_ = LocalProjection(outline.front());
    const std::size_t n = outline.size();
    std::vector<std::array<double, 2>> pts(n);
    for (std::size_t i = 0; i < n; ++i) projection_.to_xy(outline[i], pts[i][0], pts[i][1]);

    // Dense spline points (about one per metre), then resampled evenly.
    std::vector<std::array<double, 2>> dense;
    for (std::size_t i = 0; i < n; ++i) {
        // Indices wrap around so that the curve closes smoothly. Adding n before subtracting 1
        // keeps the unsigned index from going below zero.
        const auto& p0 = pts[(i + n - 1) % n];
        const auto& p1 = pts[i];
        const auto& p2 = pts[(i + 1) % n];
        const auto& p3 = pts[(i + 2) % n];
        const double seg = std::hypot(p2[0] - p1[0], p2[1] - p1[1]);
        // A segment of 7.3 m gets 8 steps. The loop stops short of the end vertex, which the next
        // segment adds as its first point.
        const int steps = std::max(2, static_cast<int>(std::ceil(seg)));
        for (int k = 0; k < steps; ++k) {
            std::array<double, 2> out{};
            catmull_rom(p0.data(), p1.data(), p2.data(), p3.data(), static_cast<double>(k) / steps,
                        out.data());
            dense.push_back(out);
        }
    }
    // Holds one entry more than dense: cum[i] is the distance to point i, and the last entry
    // includes the way back to the first point.
    std::vector<double> cum(dense.size() + 1, 0.0);
    for (std::size_t i = 0; i < dense.size(); ++i) {
        const auto& a = dense[i];
        const auto& b = dense[(i + 1) % dense.size()];
        cum[i + 1] = cum[i] + std::hypot(b[0] - a[0], b[1] - a[1]);
    }
    length_ = cum.back();

    const int count = std::max(8, static_cast<int>(std::round(length_ / kSampleSpacing)));
    // Fitting a whole number of samples to the lap leaves no short gap at the end: 4321 m gives
    // 2161 samples 1.9995 m apart. at() works out the same spacing to find its sample.
    const double spacing = length_ / count;
    samples_.assign(static_cast<std::size_t>(count), Point{});
    // Never moves back, since s only grows; the resampling is a single pass over the dense points.
    std::size_t j = 0;
    for (int i = 0; i < count; ++i) {
        const double s = i * spacing;
        while (j + 1 < cum.size() - 1 && cum[j + 1] <= s) ++j;
        const double seg = cum[j + 1] - cum[j];
        const double f = seg > 0 ? (s - cum[j]) / seg : 0;
        const auto& a = dense[j];
        const auto& b = dense[(j + 1) % dense.size()];
        samples_[static_cast<std::size_t>(i)] = {s, a[0] + f * (b[0] - a[0]),
                                                 a[1] + f * (b[1] - a[1]), 0, 0};
    }

    // Heading from neighbours; curvature as the change of heading over about
    // ten metres, then smoothed over about thirty metres so that the corners
    // of the outline do not show as spikes.
    const std::size_t m = samples_.size();
    for (std::size_t i = 0; i < m; ++i) {
        const Point& prev = samples_[(i + m - 1) % m];
        const Point& next = samples_[(i + 1) % m];
        // The direction from the previous to the next sample, which is centred on this one.
        samples_[i].heading = std::atan2(next.y - prev.y, next.x - prev.x);
    }
    // Samples on either side that span about five metres, and at least one. At a spacing of 2 m,
    // 2.5 rounds to 3.
    const std::size_t k =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::round(5.0 / spacing)));
    std::vector<double> raw(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double h0 = samples_[(i + m - k) % m].heading;
        const double h1 = samples_[(i + k) % m].heading;
        // The difference is wrapped before the division; a heading that passes from pi to -pi
        // would otherwise look like a sharp corner. A left turn of 0.24 rad over 12 m gives 0.02,
        // a radius of 50 m.
        raw[i] = wrap_angle(h1 - h0) / (2.0 * k * spacing);
    }
    const std::size_t w =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::round(15.0 / spacing)));
    for (std::size_t i = 0; i < m; ++i) {
        double sum = 0;
        // The window covers w samples on both sides, and adding m lets it reach back across the
        // start of the lap.
        for (std::size_t d = 0; d <= 2 * w; ++d) sum += raw[(i + m + d - w) % m];
        samples_[i].curvature = sum / static_cast<double>(2 * w + 1);
    }

    // A made-up but stable elevation profile: hillier circuits are not known
    // from the outline, so every circuit gets a few metres of rise and fall.
    std::size_t h = 0;
    // The same id gives the same hash, and so the same hills, on every run. The amplitude falls in
    // 4..12 m and the phase in 0..6.27 radians.
    for (char c : id_) h = h * 131 + static_cast<unsigned char>(c);
    elevation_amplitude_ = 4.0 + static_cast<double>(h % 9);
    elevation_phase_ = static_cast<double>(h % 628) / 100.0;
}

Circuit::Point Circuit::at(double s) const {
    s = std::fmod(s, length_);
    // fmod keeps the sign of its argument: -10 on a 4000 m lap becomes 3990.
    if (s < 0) s += length_;
    const double spacing = length_ / static_cast<double>(samples_.size());
    // The remainder catches a quotient that rounds up to the number of samples when s is just
    // below the length.
    const std::size_t i = static_cast<std::size_t>(s / spacing) % samples_.size();
    const Point& a = samples_[i];
    const Point& b = samples_[(i + 1) % samples_.size()];
    const double f = (s - a.s) / spacing;
    Point p;
    p.s = s;
    p.x = a.x + f * (b.x - a.x);
    p.y = a.y + f * (b.y - a.y);
    // Interpolated the short way round, so the result can lie slightly outside -pi..pi.
    p.heading = a.heading + f * wrap_angle(b.heading - a.heading);
    p.curvature = a.curvature + f * (b.curvature - a.curvature);
    return p;
}

LatLon Circuit::latlon_at(double s) const {
    const Point p = at(s);
    return projection_.to_latlon(p.x, p.y);
}

// Subtracting the sines of the bare phase makes the start lie exactly at altitude_. Both waves
// complete whole turns per lap, so the profile closes without a step and s needs no wrapping.
double Circuit::elevation_at(double s) const {
    const double phase = 2 * M_PI * s / length_;
    return altitude_ +
           elevation_amplitude_ *
               (std::sin(phase + elevation_phase_) - std::sin(elevation_phase_)) +
           0.3 * elevation_amplitude_ *
               (std::sin(2 * phase + 2 * elevation_phase_) - std::sin(2 * elevation_phase_));
}

// Three sectors on a 4200 m lap give points at 1400 and 2800 m. The start/finish point is not
// included, so the list is one shorter than the sector count.
std::vector<LatLon> Circuit::sector_points(int sectors) const {
    std::vector<LatLon> out;
    for (int i = 1; i < sectors; ++i) out.push_back(latlon_at(length_ * i / sectors));
    return out;
}

bool CircuitLibrary::load(const std::string& dir, std::string& error) {
    circuits_.clear();
    const auto index_text = read_file(join_path(dir, "index.json"));
    if (!index_text) {
        error = "cannot read " + join_path(dir, "index.json");
        return false;
    }
    const auto index = nlohmann::json::parse(*index_text, nullptr, false);
    if (index.is_discarded() || !index.is_object()) {
        error = "index.json is not a JSON object";
        return false;
    }
    const std::string default_id = index.value("default", "");
    // The first circuit that cannot be read or built ends the load, with its file named in error.
    for (const auto& entry : index.value("circuits", nlohmann::json::array())) {
        const std::string file = entry.value("file", "");
        const auto text = read_file(join_path(dir, file));
        if (!text) {
            error = "cannot read " + join_path(dir, file);
            return false;
        }
        std::string why;
        auto circuit = Circuit::from_geojson(*text, why);
        if (!circuit) {
            error = file + ": " + why;
            return false;
        }
        circuit->set_track_id(entry.value("trackId", std::int64_t{0}));
        // The size before push_back is the index this circuit is about to take.
        if (circuit->id() == default_id) default_index_ = circuits_.size();
        circuits_.push_back(std::move(circuit));
    }
    if (circuits_.empty()) {
        error = "index.json lists no circuit";
        return false;
    }
    return true;
}

// The exact comparison runs over all circuits before partial names are tried, so an exact match
// later in the list beats a partial one earlier.
const Circuit* CircuitLibrary::find(const std::string& name) const {
    const std::string want = to_lower(name);
    for (const auto& c : circuits_) {
        if (to_lower(c->id()) == want || to_lower(c->name()) == want ||
            to_lower(c->location()) == want) {
            return c.get();
        }
    }
    for (const auto& c : circuits_) {
        // An empty text is contained in every name, so without the check an empty search would
        // return the first circuit.
        if (!want.empty() && to_lower(c->name()).find(want) != std::string::npos) return c.get();
    }
    return nullptr;
}

const Circuit* CircuitLibrary::find_by_track_id(std::int64_t id) const {
    // Circuits whose index entry has no trackId carry 0, so looking for 0 finds the first of
    // these.
    for (const auto& c : circuits_) {
        if (c->track_id() == id) return c.get();
    }
    return nullptr;
}

std::vector<const Circuit*> CircuitLibrary::all() const {
    std::vector<const Circuit*> out;
    for (const auto& c : circuits_) out.push_back(c.get());
    return out;
}

}  // namespace dravik::sim
