#pragma once
// Decoder of the logger's live sample message:
//   {"s": {"t": tick, "meta": [channel, ...], "d": [values..., bitmask words]}}
// The trailing bitmask words say which channels of the metadata carry a value
// in this message; the values come first, in channel order.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "live/channel_meta.h"

namespace dravik {

// The sample does not fit the current metadata: the caller should ask the
// logger for fresh metadata.
class SampleMetaException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SampleValue {
    double value = 0;
    // Shared with the collection, not copied.
    std::shared_ptr<const ChannelMeta> channelMeta;
};

class Sample {
  public:
    std::int64_t tick = 0;
    std::vector<SampleValue> samples;
    ChannelMetaCollection metas;
    bool updated_meta = false;

    Sample() = default;
    Sample(std::int64_t tick_, std::vector<SampleValue> samples_,
           ChannelMetaCollection channelMetas);

    // Decodes one whole message. Throws SampleMetaException when the values do
    // not fit the metadata, std::invalid_argument for an entry that is not a
    // number (a plain decoding error, not a sign of stale metadata).
    void fromJson(const nlohmann::ordered_json& message);
    // Decodes the "d" list against metas. On SampleMetaException, samples holds
    // the values decoded before the failure.
    void processData(const nlohmann::ordered_json& data);

    // Number of bitmask words for n channels: one per started group of 32, at least one.
    static std::size_t bitmask_words(std::size_t channel_count) {
        return channel_count == 0 ? 1 : (channel_count - 1) / 32 + 1;
    }

  private:
    std::vector<std::uint32_t> masks_;  // reused between messages
};

}  // namespace dravik
