#pragma once
// The first content of a new service: two users, a device, an event with an
// event device, laps and an alert message, shared presets, a mapping of every
// type and a venue per circuit of resource/sim/tracks.
#include <string>

#include "cloud/cloud_service.h"
#include "cloud/cloud_store.h"

namespace dravik::cloud {

inline constexpr const char* kDemoEmail = "demo@dravik.local";
inline constexpr const char* kRivalEmail = "rival@dravik.local";

// Gives the demo device (the first device seeded) this streaming key, so
// --demo-streaming-key also works on a kept data folder.
void set_demo_streaming_key(CloudStore& store, const std::string& key);
bool seed_store(CloudStore& store, const CloudOptions& options, std::string& error);

}  // namespace dravik::cloud
