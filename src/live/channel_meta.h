#pragma once
// One channel's description as the logger reports it ("meta" messages) and as
// the system catalogue lists it, plus the ordered collection that fixes the
// bit order of the sample message.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "live/ordered_map.h"

namespace dravik {

// Channel type codes; the numbering has no 3.
inline constexpr int CHANNEL_TYPE_UNKNOWN = 0;
inline constexpr int CHANNEL_TYPE_SENSOR = 1;
inline constexpr int CHANNEL_TYPE_IMU = 2;
inline constexpr int CHANNEL_TYPE_TIME = 4;
inline constexpr int CHANNEL_TYPE_STATS = 5;
inline constexpr int CHANNEL_TYPE_UTC = 6;
inline constexpr int CHANNEL_TYPE_GPS = 7;

class ChannelMeta {
  public:
    std::string name;
    std::string units;
    double min = 0;
    double max = 100;
    int precision = 0;
    int sampleRate = 1;
    int type = CHANNEL_TYPE_UNKNOWN;

    ChannelMeta() = default;
    explicit ChannelMeta(std::string name_) : name(std::move(name_)) {}

    // Merges a device channel object: present keys overwrite, absent keys keep
    // the current value. "sr" and "type" become whole numbers (truncated).
    // Throws std::invalid_argument for a value that is not a number.
    void from_json(const nlohmann::ordered_json& json);
    // All seven keys, always.
    nlohmann::ordered_json to_dict() const;
    // "ChannelMeta - name(units) min/max (0/100) prec: 0 sr: 1"
    std::string to_string() const;

    // The name without any character other than letters and digits (of any
    // script), blanks and underscores.
    static std::string filter_name(const std::string& name);

    // The shared record named "Unknown" with default fields: what lookups
    // return when they find nothing and no default is given.
    static const std::shared_ptr<const ChannelMeta>& unknown();

    bool operator==(const ChannelMeta& other) const = default;
};

using ChannelMetaPtr = std::shared_ptr<ChannelMeta>;
// Channel descriptions by name, in device (or catalogue) order.
using ChannelMetaMap = OrderedMap<ChannelMeta>;

class ChannelMetaCollection {
  public:
    // Device order: also the bit order of the sample message.
    std::vector<ChannelMetaPtr> channel_metas;

    // Empties the list in place and appends one fresh record per element.
    void fromJson(const nlohmann::ordered_json& list);
    std::size_t size() const { return channel_metas.size(); }
};

}  // namespace dravik
