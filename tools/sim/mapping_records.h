#pragma once
// The system presets (the cloud service's "mappings") that the local cloud
// stand-in serves and that the application ships as its default preset
// library: both are made here, so their ids, times and contents agree and a
// fresh library is already up to date with the stand-in.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/circuit.h"

namespace dravik::sim {

// Preset ids are fixed: 7001 for the first, then on.
inline constexpr std::int64_t kFirstMappingId = 7001;
// `created` and `updated` of every generated preset.
inline constexpr const char* kMappingTime = "2024-03-01T12:00:00Z";

// The presets in id order, each in the preset-file form without "URI": at
// least one of every type key, each "mapping" in the form its type names
// (page records, channel sections, a script, whole configurations of the
// simulated models). `resource_dir` holds settings/obd2_channels.json.
// Throws std::runtime_error when a resource cannot be read.
// A dashboard page record: lap time and gap above, speed and RPM below.
nlohmann::json lap_timing_page(const std::string& name);

std::vector<nlohmann::json> mapping_records(const std::string& resource_dir,
                                            const CircuitLibrary& circuits);

}  // namespace dravik::sim
