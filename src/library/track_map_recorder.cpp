/*
 * Builds a borrowed TrackMap from a stream of positions and decides which recording steps are
 * allowed at each moment. A position first becomes the current point, and starting, adding a
 * sector and finishing all work on that point, so positions must keep arriving for the steps to
 * make sense. The distance helpers feed both the checks and the messages. Separately, a simulated
 * lap is read from JSON and its points are handed out in a cycle.
 */
#include "library/track_map_recorder.h"

#include <cmath>
#include <limits>

#include "core/file_util.h"
#include "core/json_reader.h"

namespace dravik {

namespace {
constexpr std::size_t kMaxSimulationLapBytes = 1 << 20;
// An infinite distance stands for an unknown one, so tests for being too close to the start are
// false while there is no start.
constexpr double kNowhere = std::numeric_limits<double>::infinity();
}  // namespace

bool TrackMapRecorder::add_position(const GeoPoint& point) {
    current_ = point;
    // The current point is already stored here, because start() needs one before any recording
    // runs.
    if (!has_start() || finished_) return false;
    auto& points = track_.map_points;
    // Measured from the last stored point, not the last position, so slow movement adds up: steps
    // of 0.4 m along a line are appended at the third, 1.2 m away.
    if (!points.empty() &&
        points.back().dist_pythag(point) < DEFAULT_MINIMUM_TRAVEL_DISTANCE_METERS)
        return false;
    points.push_back(point);
    return true;
}

std::string TrackMapRecorder::start_label() const {
    // start() stores the start as the first map point, so one point means that nothing was
    // recorded after it.
    return track_.map_points.size() > 1 ? "Re-start" : "Start";
}

void TrackMapRecorder::start() {
    if (!current_) return;
    track_.map_points.clear();
    track_.sector_points.clear();
    track_.finish_point.reset();
    track_.start_finish_point = *current_;
    // The start also opens the point list; finish() relies on this when it closes a circuit with
    // the first point.
    track_.map_points.push_back(*current_);
    finished_ = false;
}

double TrackMapRecorder::from_start() const {
    if (!current_ || !has_start()) return kNowhere;
    return current_->dist_pythag(*track_.start_finish_point);
}

// From the last sector point, or from the start when there is none.
double TrackMapRecorder::from_last_target() const {
    if (!current_) return kNowhere;
    if (track_.sector_points.empty()) return from_start();
    return current_->dist_pythag(track_.sector_points.back());
}

bool TrackMapRecorder::can_add_sector() const {
    return has_start() && !finished_ && !GeoPoint::is_valid(track_.finish_point) &&
           from_last_target() >= MINIMUM_TARGET_SEPARATION_METERS;
}

void TrackMapRecorder::add_sector() {
    if (can_add_sector()) track_.sector_points.push_back(*current_);
}

bool TrackMapRecorder::can_finish() const {
    if (!has_start() || !current_) return false;
    if (finished_) return true;  // "Next >"
    // A circuit without sectors may finish at any distance, even at the start, which is the
    // minimal track.
    if (type_ == TrackMapType::circuit && track_.sector_points.empty()) return true;
    // Both distances count: 60 m from the start but 30 m from the last sector is refused.
    return from_start() >= MINIMUM_TARGET_SEPARATION_METERS &&
           from_last_target() >= MINIMUM_TARGET_SEPARATION_METERS;
}

bool TrackMapRecorder::finish_makes_minimal_track() const {
    return type_ == TrackMapType::circuit && from_start() < MINIMUM_TARGET_SEPARATION_METERS;
}

void TrackMapRecorder::finish() {
    if (finished_ || !can_finish()) return;
    // Stored without the travel distance test, so the map ends exactly at the current point. A
    // circuit leaves finish_point empty, which is what makes is_circuit_track() true.
    track_.map_points.push_back(*current_);
    if (type_ == TrackMapType::circuit)
        track_.map_points.push_back(track_.map_points.front());
    else
        track_.finish_point = *current_;
    finished_ = true;
}

std::string TrackMapRecorder::message() const {
    if (!current_) return "Waiting for GPS";
    if (!has_start()) return "Go to start line and press Start!";
    if (!finished_ && from_start() < MINIMUM_TARGET_SEPARATION_METERS)
        return "Now start your track walk. You can optionally mark sector points as you go";
    return {};
}

SimulationLap SimulationLap::load(const std::string& path, std::string& error) {
    SimulationLap lap;
    const auto text = read_text_file(path, kMaxSimulationLapBytes, error);
    if (!text) return lap;
    try {
        const nlohmann::json doc = read_json(*text);
        const auto points = doc.find("points");
        if (!doc.is_object() || points == doc.end() || !points->is_array())
            throw std::invalid_argument("no \"points\" list");
        for (const auto& p : *points) {
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
                throw std::invalid_argument("a point is not [latitude, longitude]");
            const GeoPoint point(p[0].get<double>(), p[1].get<double>());
            if (!point.valid() || std::abs(point.latitude) > 90 || std::abs(point.longitude) > 180)
                throw std::invalid_argument("a point is out of range: " + point.to_string());
            lap.points_.push_back(point);
        }
        if (lap.points_.empty()) throw std::invalid_argument("no points");
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        // Points read before the bad one are dropped, so a lap is either complete or empty.
        lap.points_.clear();
    }
    return lap;
}

// An empty lap makes at() throw std::out_of_range, before the remainder by size zero is reached.
// With three points the index runs 0, 1, 2, 0.
const GeoPoint& SimulationLap::next() {
    const GeoPoint& point = points_.at(next_);
    next_ = (next_ + 1) % points_.size();
    return point;
}

}  // namespace dravik
