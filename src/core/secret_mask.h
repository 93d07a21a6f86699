#pragma once
// Masks the secret members of device JSON before it reaches a log line: the
// Bluetooth passcode (`pass` inside `btCfg`), the APN password `apnPass`, the
// telemetry streaming key `deviceId` and every WiFi `password`. (A `pass`
// elsewhere, such as an OBD-II channel's passive flag, is no secret.)
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dravik {

inline constexpr const char* kMaskedSecret = "********";

// A copy of the value with every secret member's value replaced by asterisks.
nlohmann::ordered_json mask_secrets(const nlohmann::ordered_json& value);
// The compact text of the masked value, for log lines.
std::string masked_dump(const nlohmann::ordered_json& value);
// Masks a raw line of text: a JSON line as mask_secrets does, anything else
// as mask_secrets_in_text does.
std::string mask_secrets_in_line(const std::string& line);

// Masks text that may not be JSON at all (a line cut short, say): after every
// quoted member name that looks secret (one of the names above, or any name
// holding "pass", "secret", "token" or "key" in any letter case) and its
// colon, the value up to its closing quote, or to the end of the text when
// the quote is missing, becomes asterisks. Nothing is masked less than by
// mask_secrets.
std::string mask_secrets_in_text(std::string_view text);

// For a log line about text that could not be understood: its length and
// at most max_bytes of its start, secrets masked and bytes outside printable
// ASCII written as \xNN, e.g. `83 bytes: {"wifiCfg":{"password":"********`.
std::string describe_unparsed(std::string_view text, std::size_t max_bytes = 64);

}  // namespace dravik
