#pragma once
// Time-based unique ids (UUID version 1 without dashes): 100 ns ticks since
// 1582-10-15, a random clock sequence and a random node.
#include <cstdint>
#include <string>

namespace dravik {

// 32 lower-case hex digits for the moment given in microseconds since 1970.
std::string time_uuid_hex(std::int64_t micros_since_epoch);
// The same for now.
std::string time_uuid_hex();

}  // namespace dravik
