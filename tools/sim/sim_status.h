#pragma once
// The logger's status message: {"status": {system, GPS, cell, bt, wifi, imu,
// logging, telemetry, track}}. Links the model lacks are left out.
#include <cstdint>
#include <nlohmann/json.hpp>

#include "sim/car_model.h"
#include "sim/config_store.h"
#include "sim/device_models.h"
#include "sim/lap_timing.h"

namespace dravik::sim {

// Track status codes: searching, fixed start/finish, detected, manually set.
enum TrackStatus { kTrackSearching = 0, kTrackFixed = 1, kTrackDetected = 2, kTrackManual = 3 };

struct StatusInputs {
    const Identity& identity;
    const ConfigStore& config;
    const CarState& car;
    const LapStats& lap;
    double uptime_ms = 0;
    bool logging = false;
    double logging_ms = 0;
    int telemetry_status = 0;
    double telemetry_ms = 0;
    int track_status = kTrackSearching;
    std::int64_t track_id = 0;
};

nlohmann::ordered_json build_status(const StatusInputs& in);

}  // namespace dravik::sim
