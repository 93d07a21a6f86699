/*
 * Decodes a telemetry message into a list of channel values. The data array carries values only
 * for the channels that sent one, followed by bitmask words telling which channels those are, so
 * decoding depends on metadata that matches the device's. A mismatch throws SampleMetaException,
 * which the caller can answer by fetching new metadata.
 */
#include "live/sample.h"

#include <fmt/format.h>

namespace dravik {
namespace {

double read_value(const nlohmann::ordered_json& entry, std::size_t index) {
    if (entry.is_number()) return entry.get<double>();
    throw std::invalid_argument(
        fmt::format("sample value {} is not a number: {}", index, entry.dump()));
}

std::uint32_t read_mask(const nlohmann::ordered_json& entry, std::size_t index) {
    if (entry.is_number_unsigned()) return static_cast<std::uint32_t>(entry.get<std::uint64_t>());
    if (entry.is_number_integer()) return static_cast<std::uint32_t>(entry.get<std::int64_t>());
    if (entry.is_number_float())
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(entry.get<double>()));
    throw std::invalid_argument(
        fmt::format("sample bitmask {} is not a number: {}", index, entry.dump()));
}

}  // namespace

Sample::Sample(std::int64_t tick_, std::vector<SampleValue> samples_,
               ChannelMetaCollection channelMetas)
    : tick(tick_), samples(std::move(samples_)), metas(std::move(channelMetas)) {
    updated_meta = metas.size() > 0;
}

void Sample::fromJson(const nlohmann::ordered_json& message) {
    if (!message.is_object()) return;
    const auto s = message.find("s");
    if (s == message.end() || !s->is_object() || s->empty()) return;

    const auto t = s->find("t");
    tick = (t != s->end() && t->is_number()) ? t->get<std::int64_t>() : 0;

    // Metadata in the message is applied before its data, because processData() uses it to size
    // and name the values.
    const auto meta = s->find("meta");
    if (meta != s->end() && meta->is_array() && !meta->empty()) {
        metas.fromJson(*meta);
        updated_meta = true;
    } else {
        updated_meta = false;
    }

    const auto d = s->find("d");
    if (d != s->end() && d->is_array() && !d->empty()) processData(*d);
}

void Sample::processData(const nlohmann::ordered_json& data) {
    const std::size_t n = metas.channel_metas.size();
    const std::size_t words = bitmask_words(n);
    const std::size_t length = data.size();
    // The mask words must be present even when no value is: 40 channels with two mask words allow
    // lengths from 2 to 42.
    if (length > n + words || length < words)
        throw SampleMetaException(fmt::format(
            "Unexpected data packet count {}; channel meta expects between {} and {} channels",
            length, words, n + words));

    const std::size_t value_count = length - words;
    masks_.resize(words);
    for (std::size_t w = 0; w < words; ++w)
        masks_[w] = read_mask(data[value_count + w], value_count + w);

    // The list is refilled in place, so after a throw in the loop it holds only part of the sample
    // and must not be used.
    samples.clear();
    std::size_t position = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The upper bits of i pick the word and the lower five the bit: channel 37 is bit 5 of
        // word 1.
        if (!(masks_[i >> 5] & (std::uint32_t{1} << (i & 31)))) continue;
        if (position >= value_count)
            throw SampleMetaException(
                fmt::format("Error processing field data channel {} ({}) has its bit set but only "
                            "{} values were sent",
                            i, metas.channel_metas[i]->name, value_count));
        samples.push_back(
            SampleValue{read_value(data[position], position), metas.channel_metas[i]});
        // Advances only for channels that are present, since absent ones take no slot in the
        // array.
        ++position;
    }
}

}  // namespace dravik
