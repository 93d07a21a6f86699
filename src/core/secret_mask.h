#pragma once
// Masks the secret members of device JSON before it reaches a log line: the
// Bluetooth passcode (`pass` inside `btCfg`), the APN password `apnPass`, the
// telemetry streaming key `deviceId` and every WiFi `password`. (A `pass`
// elsewhere, such as an OBD-II channel's passive flag, is no secret.)
#include <nlohmann/json.hpp>
#include <string>

namespace dravik {

inline constexpr const char* kMaskedSecret = "********";

// A copy of the value with every secret member's value replaced by asterisks.
nlohmann::ordered_json mask_secrets(const nlohmann::ordered_json& value);
// The compact text of the masked value, for log lines.
std::string masked_dump(const nlohmann::ordered_json& value);
// Masks a raw line of text; a line that is not JSON is returned unchanged.
std::string mask_secrets_in_line(const std::string& line);

}  // namespace dravik
