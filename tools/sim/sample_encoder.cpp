/*
 * Builds the list for one sample in a single pass: present values are appended as they are met,
 * and the mask words from presence_words() come last.
 */
#include "sim/sample_encoder.h"

#include <cmath>

namespace dravik::sim {

std::size_t bitmask_word_count(std::size_t channels) {
    // Zero is split off because channels - 1 would wrap round. 32 gives 31 / 32 + 1 = 1, 33 gives
    // 2.
    return channels == 0 ? 1 : (channels - 1) / 32 + 1;
}

std::vector<std::uint32_t> presence_words(const std::vector<bool>& present) {
    std::vector<std::uint32_t> words(bitmask_word_count(present.size()), 0);
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (present[i]) words[i / 32] |= std::uint32_t{1} << (i % 32);
    }
    return words;
}

nlohmann::ordered_json encode_sample_data(const std::vector<std::optional<double>>& values) {
    nlohmann::ordered_json d = nlohmann::ordered_json::array();
    std::vector<bool> present(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        present[i] = values[i].has_value();
        if (!present[i]) continue;
        // Whole values go out as integers: shorter lines, as the logger sends them.
        const double v = *values[i];
        // Below 9e15 the cast is exact and cannot overflow; NaN and infinities fail the test and
        // stay doubles.
        if (v == std::floor(v) && std::abs(v) < 9e15)
            d.push_back(static_cast<std::int64_t>(v));
        else
            d.push_back(v);
    }
    for (std::uint32_t word : presence_words(present)) d.push_back(word);
    return d;
}

}  // namespace dravik::sim
