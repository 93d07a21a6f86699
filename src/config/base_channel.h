#pragma once
// The common channel record of every configurable channel, and the section
// base that lists channels.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/json_number.h"
#include "live/channel_meta.h"

namespace dravik {

using ConfigJson = nlohmann::ordered_json;

class BaseChannel {
  public:
    BaseChannel() = default;
    BaseChannel(std::string name, std::string units = "", JsonNumber min = 0, JsonNumber max = 100,
                int precision = 0, int sample_rate = 0)
        : name(std::move(name)),
          units(std::move(units)),
          min(min),
          max(max),
          precision(precision),
          sampleRate(sample_rate) {}
    virtual ~BaseChannel() = default;

    std::string name = "Unknown";
    std::string units;
    JsonNumber min = 0;
    JsonNumber max = 100;
    int precision = 0;
    int sampleRate = 0;
    bool stale = false;

    // Merges nm, ut, min, max, prec, sr; absent keys keep their values.
    void fromJson(const ConfigJson& json);
    // Sets all six keys in the object.
    void appendJson(ConfigJson& json) const;
    ConfigJson toBaseJson() const;
    // Name, units, min, max and sample rate equal (precision is not compared).
    bool equals(const BaseChannel* other) const;
    ChannelMetaPtr to_channel_meta() const;
};

// Enabled channels (sample rate above 0) by name, in list order; a later
// channel with the same name replaces the earlier one's metadata.
template <typename ChannelPtrList>
ChannelMetaMap enabled_channel_metas(const ChannelPtrList& channels) {
    ChannelMetaMap metas;
    for (const auto& channel : channels)
        if (channel->sampleRate > 0)
            metas.insert_or_assign(channel->name, *channel->to_channel_meta());
    return metas;
}

}  // namespace dravik
