/*
 * Peels off seven bits at a time, so 300 becomes 0xAC 0x02, and reassembles them on reading. The
 * reader's position carries over between reads. Its error describes the latest read alone.
 */
#include "firmware/varint.h"

namespace dravik::firmware {

void uleb128_append(std::vector<std::uint8_t>& out, std::uint64_t value) {
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
}

std::vector<std::uint8_t> uleb128_encode(std::uint64_t value) {
    std::vector<std::uint8_t> out;
    uleb128_append(out, value);
    return out;
}

std::size_t uleb128_size(std::uint64_t value) {
    std::size_t size = 1;
    while (value >>= 7) ++size;
    return size;
}

std::optional<std::uint64_t> VarintReader::read() {
    error_ = VarintError::none;
    std::uint64_t value = 0;
    unsigned shift = 0;
    bool overflow = false;
    while (pos_ < data_.size()) {
        const std::uint8_t byte = data_[pos_++];
        const std::uint64_t group = byte & 0x7F;
        // Shifts go up in sevens, so the tenth byte arrives at shift 63, where just its lowest bit
        // fits. Shifting by 64 or more would be undefined, so later groups are only checked for
        // being zero.
        if (shift < 64) {
            // Bits that fall beyond bit 63 make the value too wide.
            if (shift > 57 && (group >> (64 - shift)) != 0) overflow = true;
            value |= group << shift;
        } else if (group != 0) {
            overflow = true;
        }
        shift += 7;
        if ((byte & 0x80) == 0) {
            if (overflow) {
                error_ = VarintError::overflow;
                return std::nullopt;
            }
            return value;
        }
    }
    // The data ended before a final byte, or was empty; what was read stays consumed.
    error_ = VarintError::truncated;
    return std::nullopt;
}

}  // namespace dravik::firmware
