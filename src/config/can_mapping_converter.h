#pragma once
// CAN channels from a CAN database file, in the shape of a CAN preset.
#include <string>

#include "config/base_channel.h"

namespace dravik {

struct CANMappingConverter {
    // {"chans": [channel objects]}. Throws std::runtime_error with
    // "Error importing DBC; no importable channels found" when nothing is
    // importable, or with the reader's error.
    static ConfigJson convert_dbc(const std::string& file_name);
    static ConfigJson convert_dbc_text(const std::string& text);
};

}  // namespace dravik
