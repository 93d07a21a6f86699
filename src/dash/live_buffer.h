#pragma once
// The dashboard's live buffer: the last MAX_LENGTH values of every channel,
// one row per data bus cycle, as series the gauges read through their views.
// Appending never allocates: each channel's ring is sized once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dash/gauge_types.h"
#include "live/channel_data.h"
#include "live/channel_meta.h"
#include "live/data_bus.h"
#include "live/series.h"

namespace dravik {

class LiveBuffer {
  public:
    static constexpr std::size_t MAX_LENGTH = 500;

    explicit LiveBuffer(GaugeChannelRoles roles = GaugeChannelRoles::dashboard());

    // New channels get empty series; kept ones take the new units, range and
    // precision (their values stay); channels no longer listed are dropped.
    void update_meta(const ChannelMetaMap& meta);

    struct Append {
        std::size_t length = 0;    // rows held after the append
        std::size_t appended = 0;  // rows added (1)
        std::size_t removed = 0;   // rows dropped from the start (1 once full)
    };
    // One bus cycle: every channel of the sample gets its value; every other
    // channel that has values repeats its last one, so rows stay aligned; a
    // channel never sampled stays empty.
    Append append(const ChannelValueMap& sample);

    // The channel's series (values read through the ring), or null.
    std::optional<ChannelData> channel_data(const std::string& channel) const;
    std::vector<std::string> channels() const;
    std::size_t length() const { return length_; }

    // First and last values of the time and distance channels; null without them.
    std::optional<double> min_time() const { return first_of(roles_.time_channel); }
    std::optional<double> max_time() const { return last_of(roles_.time_channel); }
    std::optional<double> min_distance() const { return first_of(roles_.distance_channel); }
    std::optional<double> max_distance() const { return last_of(roles_.distance_channel); }

  private:
    struct Channel {
        std::string name;
        ChannelMeta meta;
        std::shared_ptr<RingSeries> ring;
    };
    const Channel* find(const std::string& name) const;
    std::optional<double> first_of(const std::string& name) const;
    std::optional<double> last_of(const std::string& name) const;

    GaugeChannelRoles roles_;
    std::vector<Channel> channels_;  // metadata order
    std::size_t length_ = 0;
};

// The text form two metadata maps are compared by: each channel's name, units,
// range, precision and sample rate, in order.
std::string channel_meta_signature(const ChannelMetaMap& meta);

}  // namespace dravik
