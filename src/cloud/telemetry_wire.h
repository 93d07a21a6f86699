#pragma once
// The telemetry server's wire format: one JSON object per line ending in "\n",
// written with ", " and ": " between items, members in the order given and
// every character outside ASCII escaped as \uXXXX. Samples are positional:
// the values of the channels that have one, in channel order, then one 32-bit
// presence mask per started group of 32 channels.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "live/channel_meta.h"

namespace dravik {

// The highest channel rate announced to the server (samples per second).
inline constexpr int TELEMETRY_MAX_CHANNEL_RATE = 10;

// One tick of the telemetry stream: the latest value of each channel the data
// bus had at that moment. `names` is shared by consecutive samples of the same
// channel set; `values` is parallel to it.
struct TelemetrySample {
    std::int64_t tick = 0;
    std::shared_ptr<const std::vector<std::string>> names;
    std::vector<double> values;
};

// A JSON value in the wire's text form (no line feed).
std::string telemetry_dump(const nlohmann::ordered_json& value);
// A whole line: the text form and "\n".
std::string telemetry_line(const nlohmann::ordered_json& value);

// {"cmd": {"auth": {"deviceId": key, "apiVer": 1.1}}}
std::string encode_auth(const std::string& streaming_key);
// {"s": {"meta": [{"nm", "ut", "sr", "min", "max"}, ...]}}; the map's rates
// are written as they are (limit them first, see limit_channel_rates).
std::string encode_meta(const ChannelMetaMap& channels);
// Lowers every rate above TELEMETRY_MAX_CHANNEL_RATE to it; calls `on_limited`
// with the old rate for each channel it changed.
template <typename F>
void limit_channel_rates(ChannelMetaMap& channels, F on_limited) {
    for (auto& [name, meta] : channels) {
        if (meta.sampleRate > TELEMETRY_MAX_CHANNEL_RATE) {
            on_limited(meta.sampleRate);
            meta.sampleRate = TELEMETRY_MAX_CHANNEL_RATE;
        }
    }
}

// Encodes samples against one channel list. It remembers where each channel
// sits in the last sample's name list, so a steady stream costs one pass per
// sample and no lookups.
class TelemetrySampleEncoder {
  public:
    void set_channels(std::vector<std::string> channel_names);
    const std::vector<std::string>& channels() const { return channels_; }
    // {"s": {"d": [values..., masks...], "t": tick}} and "\n". A value that is
    // not finite is written as null (JSON has no NaN); it still counts as present.
    std::string encode(const TelemetrySample& sample);
    // The same, appended to `out` (no allocation once `out` has grown).
    void encode_into(const TelemetrySample& sample, std::string& out);

  private:
    void map_names(const std::shared_ptr<const std::vector<std::string>>& names);

    std::vector<std::string> channels_;
    std::shared_ptr<const std::vector<std::string>> mapped_names_;
    std::vector<int> position_;  // per channel: its index in mapped_names_, or -1
    std::vector<std::uint32_t> masks_;
};

// Appends a number as the wire writes it: whole numbers up to 2^53 as
// integers (the data bus keeps every value as a double, and the logger sends
// whole values that way), others as the shortest text that reads back to the
// same double (1.1, 0.25, 1e+300); not finite: null.
void append_wire_number(std::string& out, double value);

}  // namespace dravik
