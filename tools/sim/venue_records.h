#pragma once
// The venue record of each simulated circuit, as the cloud stand-in serves it
// and as the application's default track library ships it: both are made
// here, so their ids, times and points always agree with the simulator's.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/circuit.h"

namespace dravik::sim {

// Venue ids are fixed: 9001 for the first circuit of the index, then on.
inline constexpr std::int64_t kFirstVenueId = 9001;

// "%Y-%m-%dT%H:%M:%SZ" of seconds since 1970 UTC.
std::string venue_time_text(std::int64_t seconds);

// The venue of the circuit at `index` of the library: the keys of a track
// file (without URI), with `created` and `updated` at the circuit's track id,
// start/finish and two sector points exactly as the simulated logger holds
// them, and the outline as `track_map_array`.
nlohmann::json venue_record(const Circuit& circuit, std::size_t index);

}  // namespace dravik::sim
