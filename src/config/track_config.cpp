/*
 * Reads and writes the track records and builds a track from a TrackMap. read_point() returns the
 * coordinates and also keeps the numbers as read; write_point() sends those numbers again as long
 * as the coordinates still equal them. The track type decides which line keys are used and how
 * many sectors are filled, so it is settled before the points are read. TrackConfig and TracksDb
 * read into fresh tracks and move them in afterwards, so a track that throws leaves the old ones
 * in place.
 */
#include "config/track_config.h"

#include "library/track_map.h"

namespace dravik {
namespace {

// Non-empty text counts as true whatever it says, so the string "0" is true while the number 0 is
// false. Null and empty lists or objects are false.
bool truth(const ConfigJson& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.is_null() && !v.empty();
}

}  // namespace

GeoPoint Track::read_point(const ConfigJson& json, const char* what, PointForm& form) {
    // Cleared first, so a null or short point can't keep the numbers of an earlier read.
    form.reset();
    GeoPoint point;
    if (json.is_null()) return point;
    if (!json.is_array())
        throw std::invalid_argument(std::string(what) + ": expected a [latitude, longitude] point");
    std::array<JsonNumber, 2> numbers{JsonNumber(0.0), JsonNumber(0.0)};
    // Missing coordinates stay at their defaults and extra ones are ignored. [51.5] sets the
    // latitude alone and keeps no form, so it is written back as two numbers.
    for (std::size_t i = 0; i < std::min<std::size_t>(json.size(), 2); ++i) {
        numbers[i] = JsonNumber::from_json(json[i], what);
        (i == 0 ? point.latitude : point.longitude) = numbers[i].value();
    }
    if (json.size() >= 2) form = numbers;
    return point;
}

ConfigJson Track::write_point(const GeoPoint& point, const PointForm& form) {
    // Exact comparison works because the coordinates were copied from these same numbers. Moving
    // either coordinate gives up the kept form of both.
    if (form && (*form)[0].value() == point.latitude && (*form)[1].value() == point.longitude)
        return ConfigJson::array({(*form)[0].to_json(), (*form)[1].to_json()});
    return ConfigJson::array({point.latitude, point.longitude});
}

void Track::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    if (!json.is_object()) throw std::invalid_argument("a track is not an object");
    // A missing id keeps the present one; an explicit null clears it.
    if (auto it = json.find("id"); it != json.end()) {
        if (it->is_null())
            trackId.reset();
        else
            trackId = JsonNumber::from_json(*it, "id");
    }
    merge_member(json, "type", trackType, [](const ConfigJson& v) { return json_int(v, "type"); });
    int count;
    // A missing key reads as null, so the line falls back to a default point instead of keeping
    // its former value.
    auto point_at = [&json](const char* key, PointForm& form) {
        auto it = json.find(key);
        return read_point(it == json.end() ? ConfigJson() : *it, key, form);
    };
    if (trackType == TRACK_TYPE_STAGE) {
        startLine = point_at("st", start_form_);
        finishLine = point_at("fin", finish_form_);
        count = CONFIG_SECTOR_COUNT_STAGE;
    } else {
        startLine = point_at("sf", start_form_);
        count = CONFIG_SECTOR_COUNT_CIRCUIT;
        // Whatever isn't a stage becomes a circuit: a type of 7 is stored, and later written, as
        // 0.
        trackType = TRACK_TYPE_CIRCUIT;
    }
    // Cleared even when "sec" is absent, so such a track ends up with no sectors rather than those
    // of the previous read.
    sectors.clear();
    sector_forms_.clear();
    if (auto it = json.find("sec"); it != json.end() && json_present(*it)) {
        if (!it->is_array()) throw std::invalid_argument("sec: expected a list of points");
        // Fills the list to exactly `count`: a circuit sent with 3 points gets 16 default ones,
        // and points beyond 19 are dropped.
        for (int i = 0; i < count; ++i) {
            PointForm form;
            const auto index = static_cast<std::size_t>(i);
            sectors.push_back(index < it->size() ? read_point((*it)[index], "sec", form)
                                                 : GeoPoint());
            // Padding points get an empty form too, which keeps both lists in step by index.
            sector_forms_.push_back(form);
        }
    }
    sectorCount = count;
    stale = false;
}

ConfigJson Track::toJson() const {
    ConfigJson sec = ConfigJson::array();
    // `sectors` is public and import_trackmap() empties the forms, so there can be fewer forms
    // than sectors; those without one are written from their coordinates.
    for (std::size_t i = 0; i < sectors.size(); ++i)
        sec.push_back(
            write_point(sectors[i], i < sector_forms_.size() ? sector_forms_[i] : PointForm()));
    ConfigJson out = ConfigJson::object();
    out["id"] = trackId ? trackId->to_json() : ConfigJson();
    out["type"] = trackType;
    out["sec"] = std::move(sec);
    if (trackType == TRACK_TYPE_STAGE) {
        out["st"] = write_point(startLine, start_form_);
        out["fin"] = write_point(finishLine, finish_form_);
    } else {
        out["sf"] = write_point(startLine, start_form_);
    }
    return out;
}

void Track::import_trackmap(const TrackMap& track_map) {
    trackId = JsonNumber(static_cast<long long>(track_map.short_id()));
    // A stage needs a finish that is set: a finish at (0, 0) leaves a circuit.
    const bool stage = GeoPoint::is_valid(track_map.finish_point);
    trackType = stage ? TRACK_TYPE_STAGE : TRACK_TYPE_CIRCUIT;
    startLine = track_map.start_finish_point.value_or(GeoPoint());
    finishLine = stage ? *track_map.finish_point : GeoPoint();
    const std::size_t limit = stage ? CONFIG_SECTOR_COUNT_STAGE : CONFIG_SECTOR_COUNT_CIRCUIT;
    sectors.clear();
    for (const GeoPoint& p : track_map.sector_points) {
        if (sectors.size() == limit) break;
        sectors.push_back(p);
    }
    // Pads a short list with default points, so an imported circuit has 19 sectors and a stage 18,
    // the same as after fromJson() with a "sec" list.
    sectors.resize(limit);
    // These numbers belong to the track that was replaced; the imported points are written from
    // their own coordinates.
    start_form_.reset();
    finish_form_.reset();
    sector_forms_.clear();
    stale = true;
}

Track Track::fromTrackMap(const TrackMap& track_map) {
    Track t;
    t.import_trackmap(track_map);
    return t;
}

void TrackConfig::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    if (!json.is_object()) throw std::invalid_argument("expected an object");
    merge_member(json, "rad", radius,
                 [](const ConfigJson& v) { return JsonNumber::from_json(v, "rad"); });
    merge_member(json, "autoDetect", autoDetect,
                 [](const ConfigJson& v) { return truth(v) ? 1 : 0; });
    if (auto it = json.find("track"); it != json.end() && json_present(*it)) {
        // Read into a new track because Track::fromJson() merges: reading over the old one would
        // keep its id where the JSON has none.
        Track fresh;
        fresh.fromJson(*it);
        track = std::move(fresh);
    }
    stale = false;
    validate();
}

// fromJson() ends with this, so a record read with "rad" 0 or below holds 0.0001.
void TrackConfig::validate() {
    if (radius.value() <= 0) radius = JsonNumber(DEFAULT_DETECT_RADIUS);
}

ConfigJson TrackConfig::toJson() const {
    ConfigJson inner = ConfigJson::object();
    inner["rad"] = radius.to_json();
    // Writes a plain 0 or 1, whatever non-zero value the public member holds.
    inner["autoDetect"] = autoDetect ? 1 : 0;
    inner["track"] = track.toJson();
    return ConfigJson{{"trackCfg", inner}};
}

void TracksDb::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    if (!json.is_object()) throw std::invalid_argument("expected an object");
    std::vector<Track> fresh;
    if (auto it = json.find("tracks"); it != json.end() && json_present(*it)) {
        if (!it->is_array()) throw std::invalid_argument("tracks: expected a list");
        for (const auto& t : *it) {
            Track track;
            track.fromJson(t);
            fresh.push_back(std::move(track));
        }
    }
    // Replaces the whole list, so an object without "tracks" empties the database.
    tracks = std::move(fresh);
    stale = false;
}

ConfigJson TracksDb::toJson() const {
    ConfigJson list = ConfigJson::array();
    for (const auto& t : tracks) list.push_back(t.toJson());
    ConfigJson inner = ConfigJson::object();
    // Taken from the list at writing time; fromJson() doesn't read "size", so the two can't
    // disagree.
    inner["size"] = tracks.size();
    inner["tracks"] = std::move(list);
    return ConfigJson{{"trackDb", inner}};
}

}  // namespace dravik
