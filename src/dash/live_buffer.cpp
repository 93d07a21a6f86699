/*
 * Keeps a ring of recent values per channel and hands the rings out as series. update_meta decides
 * which channels exist and carries the rings of kept ones over; append then adds one row per call
 * and reports how the row count changed. The rings of sampled channels are kept equally long, so
 * an index means the same row in each of them. channel_data shares the ring instead of copying
 * values.
 */
#include "dash/live_buffer.h"

#include <fmt/format.h>

#include <algorithm>

namespace dravik {

LiveBuffer::LiveBuffer(GaugeChannelRoles roles) : roles_(std::move(roles)) {}

void LiveBuffer::update_meta(const ChannelMetaMap& meta) {
    std::vector<Channel> next;
    next.reserve(meta.size());
    for (const auto& [name, m] : meta) {
        Channel channel{name, m, nullptr};
        // find searches the old channels_, so the new list is built apart and swapped in
        // afterwards. Keeping the same ring means series already handed out go on receiving
        // values.
        if (const Channel* old = find(name)) channel.ring = old->ring;
        if (!channel.ring) channel.ring = std::make_shared<RingSeries>(MAX_LENGTH);
        next.push_back(std::move(channel));
    }
    channels_ = std::move(next);
    // Counted afresh, because the longest channel may have been dropped.
    length_ = 0;
    for (const auto& c : channels_) length_ = std::max(length_, c.ring->size());
}

LiveBuffer::Append LiveBuffer::append(const ChannelValueMap& sample) {
    // Taken before the pushes, while length_ still tells whether this row pushes an old one out.
    const bool full = length_ >= MAX_LENGTH;
    bool any = false;
    for (auto& c : channels_) {
        if (const double* value = sample.find(c.name)) {
            c.ring->push(*value);
            any = true;
        } else if (c.ring->size() > 0) {
            c.ring->push(
                c.ring->at(c.ring->size() - 1));  // repeat the last value: rows stay aligned
            any = true;
        }
    }
    Append result;
    // No channel received a value, so no row was added and both change counts stay 0.
    if (!any) {
        result.length = length_;
        return result;
    }
    // If the others hold 120 rows, a channel that just got its first value is filled with 119 more
    // copies of it.
    std::size_t longest = 0;
    for (const auto& c : channels_) longest = std::max(longest, c.ring->size());
    // A channel sampled for the first time is padded with its value up to the
    // others' length, so the newest row is the same index in every series.
    for (auto& c : channels_)
        while (c.ring->size() > 0 && c.ring->size() < longest)
            c.ring->push(c.ring->at(c.ring->size() - 1));
    length_ = longest;
    result.length = length_;
    result.appended = 1;
    result.removed = full ? 1 : 0;
    return result;
}

const LiveBuffer::Channel* LiveBuffer::find(const std::string& name) const {
    for (const auto& c : channels_)
        if (c.name == name) return &c;
    return nullptr;
}

std::optional<ChannelData> LiveBuffer::channel_data(const std::string& channel) const {
    const Channel* c = find(channel);
    if (!c) return std::nullopt;
    ChannelData data;
    data.channel = channel;
    data.units = c->meta.units;
    data.min = c->meta.min;
    data.max = c->meta.max;
    data.precision = c->meta.precision;
    data.source = SourceRef::live();
    data.name = "";
    // Units, range and precision are copies from this moment, while values read through the view
    // follow later appends.
    data.view = c->ring;
    return data;
}

std::vector<std::string> LiveBuffer::channels() const {
    std::vector<std::string> names;
    for (const auto& c : channels_) names.push_back(c.name);
    return names;
}

std::optional<double> LiveBuffer::first_of(const std::string& name) const {
    const Channel* c = find(name);
    return c && c->ring->size() ? c->ring->at(0) : std::nullopt;
}

std::optional<double> LiveBuffer::last_of(const std::string& name) const {
    const Channel* c = find(name);
    return c && c->ring->size() ? c->ring->at(c->ring->size() - 1) : std::nullopt;
}

std::string channel_meta_signature(const ChannelMetaMap& meta) {
    std::string text;
    // The text follows the map's iteration order, so the same channels visited in another order
    // give a different text.
    for (const auto& [name, m] : meta)
        text += fmt::format("{}|{}|{}|{}|{}|{};", name, m.units, m.min, m.max, m.precision,
                            m.sampleRate);
    return text;
}

}  // namespace dravik
