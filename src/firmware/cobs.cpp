/*
 * Turns message bodies into frames with no zero byte inside, and cuts a received stream back into
 * bodies at the zeros. The splitter keeps a partial frame between feed() calls, so a frame may
 * arrive in pieces.
 */
#include "firmware/cobs.h"

namespace dravik::firmware {

Bytes cobs_encode(ByteView data) {
    Bytes out;
    out.reserve(data.size() + data.size() / 254 + 2);
    std::size_t code_pos = out.size();
    out.push_back(0);  // placeholder for the block's code byte
    // The code counts itself plus the data bytes after it, hence the start at 1: 11 00 22 encodes
    // to 02 11 02 22.
    std::uint8_t code = 1;
    for (std::uint8_t byte : data) {
        if (byte == 0) {
            out[code_pos] = code;
            code_pos = out.size();
            out.push_back(0);
            code = 1;
            continue;
        }
        out.push_back(byte);
        ++code;
        // The block now holds 254 data bytes, the most one code can count, so it closes without
        // standing for a zero.
        if (code == 0xFF) {
            out[code_pos] = code;
            code_pos = out.size();
            out.push_back(0);
            code = 1;
        }
    }
    out[code_pos] = code;
    return out;
}

std::optional<Bytes> cobs_decode(ByteView encoded) {
    Bytes out;
    out.reserve(encoded.size());
    std::size_t i = 0;
    while (i < encoded.size()) {
        const std::uint8_t code = encoded[i];
        if (code == 0) return std::nullopt;
        const std::size_t end = i + code;
        if (end > encoded.size()) return std::nullopt;
        for (std::size_t j = i + 1; j < end; ++j) {
            if (encoded[j] == 0) return std::nullopt;
            out.push_back(encoded[j]);
        }
        i = end;
        // A short block stands for its data plus a zero, except at the very end
        // where that zero is the frame's implicit one.
        if (code != 0xFF && i < encoded.size()) out.push_back(0);
    }
    return out;
}

Bytes cobs_frame(ByteView data) {
    Bytes out = cobs_encode(data);
    out.push_back(0);
    return out;
}

void CobsFrameSplitter::feed(ByteView bytes, const FrameHandler& on_frame) {
    for (std::uint8_t byte : bytes) {
        if (byte != 0) {
            if (overflowed_) continue;
            if (buffer_.size() >= max_size_) {
                // The flag skips the rest of this frame up to its delimiter; otherwise its tail
                // would be decoded as a frame.
                overflowed_ = true;
                buffer_.clear();
                continue;
            }
            buffer_.push_back(byte);
            continue;
        }
        if (overflowed_) {
            ++dropped_;
            overflowed_ = false;
            continue;
        }
        if (buffer_.empty()) continue;  // flush bytes and back-to-back delimiters
        std::optional<Bytes> body = cobs_decode(buffer_);
        // Emptied before on_frame runs, so a handler that throws leaves no old bytes in front of
        // the next frame.
        buffer_.clear();
        if (!body || body->empty()) {
            ++dropped_;
            continue;
        }
        on_frame(*body);
    }
}

void CobsFrameSplitter::reset() {
    buffer_.clear();
    overflowed_ = false;
}

}  // namespace dravik::firmware
