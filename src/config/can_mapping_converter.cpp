/*
 * Turns the signals of a parsed DBC database into a JSON list of CAN channels, one for each signal
 * of an accepted frame. Both public entries hand a reader to the same guard, which runs it, passes
 * the result to the conversion, and logs and rethrows a standard exception from either step. No
 * state is kept between calls.
 */
#include "config/can_mapping_converter.h"

#include <cstdint>

#include "config/can_config.h"
#include "config/dbc_reader.h"
#include "core/logging.h"

namespace dravik {
namespace {

constexpr std::size_t kMaxChannelNameLength = 11;
constexpr std::uint32_t kExtendedFrameFlag = 0x80000000u;
constexpr std::uint32_t kMaxCanId = 0x1FFFFFFFu;  // 29 bits

// DBC editors keep signals that belong to no frame in a pseudo-frame of this
// name, on an identifier no bus can carry.
bool holds_independent_signals(const DbcFrame& frame) {
    // 0xC0000000 is 0x40000000 with the extended flag set, so the identifier matches in both forms
    // whatever the frame is called.
    return frame.name == "VECTOR__INDEPENDENT_SIG_MSG" || frame.raw_id == 0x40000000u ||
           frame.raw_id == 0xC0000000u;
}

// Some files write 29-bit identifiers without the extended flag, so any value
// of at most 29 bits is taken; bits 29 and 30 are never part of one.
bool has_valid_can_id(const DbcFrame& frame) {
    // Bit 31 alone is masked out: 0x9FFFFFFF becomes 0x1FFFFFFF and passes, while 0x20000000 keeps
    // bit 29 and fails.
    return (frame.raw_id & ~kExtendedFrameFlag) <= kMaxCanId;
}

ConfigJson convert(const DbcDatabase& db) {
    ConfigJson chans = ConfigJson::array();
    for (const auto& frame : db.frames) {
        // Must precede the identifier check: the pseudo-frame has bit 30 set, would fail there
        // too, and would log a warning on ordinary files.
        if (holds_independent_signals(frame)) continue;
        if (!has_valid_can_id(frame)) {
            log::warning(
                "DBC import: skipped frame {} (line {}): identifier {} is not a valid 11-bit or "
                "29-bit CAN identifier",
                frame.name, frame.line, frame.raw_id);
            continue;
        }
        if (frame.id() == 0) continue;
        for (const auto& sig : frame.signals) {
            CANChannel ch;
            ch.name = sig.name.substr(0, kMaxChannelNameLength);
            ch.units = "";
            ch.min = JsonNumber(sig.minimum);
            ch.max = JsonNumber(sig.maximum);
            ch.precision = 0;
            ch.sampleRate = 10;
            CANMapping& m = ch.mapping;
            m.bit_mode = true;
            m.offset = sig.start_bit;
            m.length = sig.size;
            // Byte addressing needs both position and size on byte boundaries. Start 16, size 16
            // becomes offset 2, length 2; start 12, size 8 stays in bits.
            if (sig.start_bit % 8 == 0 && sig.size % 8 == 0) {
                m.bit_mode = false;
                m.offset /= 8;
                m.length /= 8;
            }
            m.multiplier = sig.factor;
            // The signal's offset is the amount added after scaling, unlike the mapping's offset,
            // which is the position set above.
            m.adder = sig.offset;
            m.divider = 1.0;
            m.endian = !sig.little_endian;
            m.type = sig.is_signed ? CAN_MAPPING_TYPE_SIGNED : CAN_MAPPING_TYPE_UNSIGNED;
            m.can_bus = 0;
            m.can_id = frame.id();
            m.sub_id = SUB_ID_DISABLED;
            m.can_mask = ID_MASK_DISABLED;
            m.conversion_filter_id = CONVERSION_FILTER_DISABLED;
            chans.push_back(ch.to_json_dict());
        }
    }
    if (chans.empty())
        throw std::runtime_error("Error importing DBC; no importable channels found");
    return ConfigJson{{"chans", chans}};
}

template <typename Read>
ConfigJson guarded(Read read) {
    try {
        return convert(read());
    } catch (const std::exception& e) {
        log::error("Error importing DBC: {}", e.what());
        throw;
    }
}

}  // namespace

ConfigJson CANMappingConverter::convert_dbc(const std::string& file_name) {
    return guarded([&] { return read_dbc_file(file_name); });
}

ConfigJson CANMappingConverter::convert_dbc_text(const std::string& text) {
    return guarded([&] { return parse_dbc(text); });
}

}  // namespace dravik
