#pragma once
// The "d" list of a sample message: the values of the channels present in this
// sample, in channel order, followed by the presence bitmask words (bit k of
// word w stands for channel 32 w + k).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace dravik::sim {

// Number of bitmask words for a channel count: one for 0 to 32 channels, two
// for 33 to 64, and so on.
std::size_t bitmask_word_count(std::size_t channels);

// `values` holds one entry per channel of the metadata, empty where the
// channel is not part of this sample.
nlohmann::ordered_json encode_sample_data(const std::vector<std::optional<double>>& values);

// The bitmask words alone, for the given presence flags.
std::vector<std::uint32_t> presence_words(const std::vector<bool>& present);

}  // namespace dravik::sim
