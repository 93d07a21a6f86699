#pragma once
// The rules of the CAN mapping and OBD-II editors that need no widgets: how a
// row shows a channel, which offsets and lengths a mapping offers, how
// channels from a preset or a CAN database join a section, and the notice
// when a list holds more than the logger takes.
#include <optional>
#include <string>
#include <vector>

#include "config/can_config.h"

namespace dravik {

inline constexpr int DEFAULT_CAN_SAMPLE_RATE = 1;
inline constexpr int DEFAULT_OBD2_SAMPLE_RATE = 1;
inline constexpr long long OBD2_PID_MAX = 4294967295LL;

// "× 0.1 ÷ 1.0 - 40.0": multiplier, divider, then the adder's sign and size.
std::string can_formula_text(const CANMapping& mapping);
// "2(2)": the offset, then the length in parentheses.
std::string can_offset_length_text(const CANMapping& mapping);
// "10Hz".
std::string rate_text(int rate);

// Bit mode: offsets 0..63 and lengths 1..32; byte mode: 0..7 and 1..4.
std::vector<int> can_offset_choices(bool bit_mode);
std::vector<int> can_length_choices(bool bit_mode);

// The OBD-II request modes an editor offers (01h, 02h, 03h, 04h, 05h, 09h, 22h).
const std::vector<int>& obd2_modes();

// An `en` flag as the logger gives it (true/false or 1/0).
inline bool config_flag_on(const ConfigJson& v) {
    return v.is_boolean() ? v.get<bool>() : v.is_number() && v.get<double>() != 0;
}

// A divider of 0 would divide by zero on the logger: it is stored as 1.0.
inline double stored_divider(double typed) { return typed == 0 ? 1.0 : typed; }
// "29 bit mode" is on exactly when the mapping answers on the 29-bit id.
inline bool obd2_29_bit_mode(const CANMapping& mapping) {
    return mapping.can_id == OBDII_MODE_29_BIT_CAN_ID_RESPONSE;
}
inline void set_obd2_29_bit_mode(CANMapping& mapping, bool on) {
    mapping.can_id = on ? OBDII_MODE_29_BIT_CAN_ID_RESPONSE : OBDII_MODE_11_BIT_CAN_ID_RESPONSE;
}

// A whole number typed into an id or mask field: nullopt for empty text, a
// lone "-", or anything else that is not a whole number.
std::optional<long long> typed_whole(const std::string& text);
// A real typed into a formula field: nullopt for empty text, "-", or no number.
std::optional<double> typed_real(const std::string& text);

// Reads every channel of a preset's or a converted file's "chans" list (CAN)
// or "pids" list (OBD-II) and adds them to the section, after emptying it
// when `overwrite`; marks the section stale. All or nothing: a preset that
// cannot be read throws std::runtime_error naming what was wrong and leaves
// the section as it was. The logger's limit is not applied here.
void import_can_channels(CANChannels& section, const ConfigJson& preset, bool overwrite);
void import_obd2_pids(Obd2Config& section, const ConfigJson& preset, bool overwrite);

// "The logger holds at most {} of these channels; the rest will not be
// written" when `count` exceeds `limit`, else "".
std::string channel_limit_notice(std::size_t count, std::size_t limit);

}  // namespace dravik
