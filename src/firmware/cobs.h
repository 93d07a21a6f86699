#pragma once
// Consistent Overhead Byte Stuffing, the framing of the bootloader link: a frame
// is the COBS encoding of a message body followed by one 0x00 delimiter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace dravik::firmware {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Encodes `data` (without the delimiter). Blocks hold at most 254 data bytes
// (code 0xFF); when the data ends exactly after a full block one more code
// byte 0x01 follows, so every encoding ends with a short block.
Bytes cobs_encode(ByteView data);

// Decodes one encoded frame (without the delimiter). Accepts both ways of
// ending after a full block (with or without the final 0x01). Returns nullopt
// for a zero byte inside the frame or a code byte that points past the end.
std::optional<Bytes> cobs_decode(ByteView encoded);

// cobs_encode(data) followed by the 0x00 delimiter.
Bytes cobs_frame(ByteView data);

// Cuts a byte stream into frames at each 0x00 and decodes them. Frames longer
// than the cap are dropped whole (the splitter resynchronises at the next
// delimiter), as are empty and malformed frames.
class CobsFrameSplitter {
  public:
    using FrameHandler = std::function<void(const Bytes& body)>;

    explicit CobsFrameSplitter(std::size_t max_encoded_size = 1024) : max_size_(max_encoded_size) {}

    // Feeds received bytes; calls `on_frame` with every decoded body.
    void feed(ByteView bytes, const FrameHandler& on_frame);
    // Forgets a partial frame.
    void reset();

    std::size_t dropped_frames() const { return dropped_; }
    std::size_t buffered() const { return buffer_.size(); }

  private:
    std::size_t max_size_;
    Bytes buffer_;
    bool overflowed_ = false;
    std::size_t dropped_ = 0;
};

}  // namespace dravik::firmware
