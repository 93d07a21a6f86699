#pragma once
// Unsigned little-endian base-128 integers (ULEB128, the "varint"): seven bits
// per byte, least significant group first, bit 7 set on every byte but the last.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dravik::firmware {

// Appends the minimal encoding of `value` (0 is the single byte 0x00).
void uleb128_append(std::vector<std::uint8_t>& out, std::uint64_t value);
std::vector<std::uint8_t> uleb128_encode(std::uint64_t value);
// Number of bytes of the minimal encoding.
std::size_t uleb128_size(std::uint64_t value);

enum class VarintError { none, truncated, overflow };

// Reads successive ULEB128 values from a byte buffer. Padded (non-minimal)
// encodings are accepted. A value wider than 64 bits is an overflow; the
// reader still consumes it whole, so the next value can be read.
class VarintReader {
  public:
    explicit VarintReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::optional<std::uint64_t> read();
    VarintError error() const { return error_; }
    std::size_t position() const { return pos_; }
    bool at_end() const { return pos_ >= data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    VarintError error_ = VarintError::none;
};

}  // namespace dravik::firmware
