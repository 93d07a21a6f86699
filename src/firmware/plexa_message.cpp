/*
 * Converts messages to and from their wire form, driven by one table that lists each message's id
 * and its fields in order. A message holds its values in one flat array laid out in that field
 * order; the encoder and the decoder walk the same table, so no field names, tags or lengths are
 * sent. Changing the order, type or count of a field therefore changes the protocol for both ends.
 * An outgoing body gets its COBS framing last, while decoding expects a body whose framing is
 * already removed.
 */
#include "firmware/plexa_message.h"

#include <stdexcept>

#include "firmware/cobs.h"
#include "firmware/varint.h"

namespace dravik::firmware {
namespace {

// Built on first use and never changed afterwards, which lets messages keep plain pointers to its
// entries.
const std::vector<PlexaMessageSpec>& specs() {
    static const std::vector<PlexaMessageSpec> table = {
        {FLASH_COMMAND_ID,
         "flash_command",
         {{"offset", PlexaType::u32, 1},
          {"data_len", PlexaType::u32, 1},
          {"data", PlexaType::u32, FLASH_BLOCK_WORDS}}},
        {FLASH_RESPONSE_ID, "flash_response", {{"error", PlexaType::u32, 1}}},
        {VERIFY_COMMAND_ID, "verify_command", {}},
        {VERIFY_RESPONSE_ID, "verify_response", {{"error", PlexaType::u32, 1}}},
        {RUN_COMMAND_ID, "run_command", {}},
        {RUN_RESPONSE_ID, "run_response", {{"error", PlexaType::u32, 1}}},
        {PING_COMMAND_ID, "ping_command", {}},
        {PING_RESPONSE_ID, "ping_response", {}},
        {GET_VERSION_COMMAND_ID, "get_version_command", {}},
        {GET_VERSION_RESPONSE_ID,
         "get_version_response",
         {{"major", PlexaType::u32, 1},
          {"minor", PlexaType::u32, 1},
          {"bugfix", PlexaType::u32, 1}}},
    };
    return table;
}

int width_bits(PlexaType type) {
    switch (type) {
        case PlexaType::u8:
        case PlexaType::s8:
            return 8;
        case PlexaType::u16:
        case PlexaType::s16:
            return 16;
        case PlexaType::u32:
        case PlexaType::s32:
            return 32;
    }
    return 32;
}

bool is_signed(PlexaType type) {
    return type == PlexaType::s8 || type == PlexaType::s16 || type == PlexaType::s32;
}

// Truncates a raw value to the type's width and reads it with the type's sign.
std::int64_t narrow(PlexaType type, std::uint64_t raw) {
    const int bits = width_bits(type);
    // Widths stop at 32 bits, so the 64-bit shift stays defined.
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    raw &= mask;
    // A set top bit means a negative value: for s8, raw 0xFF gives 255 - 255 - 1 = -1, and 0x80
    // gives 128 - 255 - 1 = -128.
    if (is_signed(type) && (raw >> (bits - 1)) != 0) {
        return static_cast<std::int64_t>(raw) - static_cast<std::int64_t>(mask) - 1;
    }
    return static_cast<std::int64_t>(raw);
}

}  // namespace

std::size_t PlexaMessageSpec::value_count() const {
    std::size_t n = 0;
    for (const auto& f : fields) n += static_cast<std::size_t>(f.count);
    return n;
}

const PlexaMessageSpec* plexa_spec(std::uint32_t id) {
    for (const auto& s : specs()) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

// An unknown id throws, so every constructed message has a spec; its values start at 0.
PlexaMessage::PlexaMessage(std::uint32_t id) : id_(id), spec_(plexa_spec(id)) {
    if (!spec_) throw std::invalid_argument("unknown message id " + std::to_string(id));
    values_.assign(spec_->value_count(), 0);
}

// Adds up the counts of the fields before the wanted one. In flash_command, data[3] lies behind
// offset and data_len, at 1 + 1 + 3 = 5.
std::size_t PlexaMessage::offset_of(const std::string& field, int index) const {
    std::size_t offset = 0;
    for (const auto& f : spec_->fields) {
        if (field == f.name) {
            if (index < 0 || index >= f.count) {
                throw std::out_of_range("index " + std::to_string(index) + " of " + field);
            }
            return offset + static_cast<std::size_t>(index);
        }
        offset += static_cast<std::size_t>(f.count);
    }
    throw std::out_of_range(std::string("no field ") + field + " in " + spec_->name);
}

std::int64_t PlexaMessage::get(const std::string& field, int index) const {
    return values_[offset_of(field, index)];
}

// The value is stored as given and cut to the field's width only when encoded: a u32 set to -1
// reads back as -1 here but arrives as 4294967295.
void PlexaMessage::set(const std::string& field, std::int64_t value, int index) {
    values_[offset_of(field, index)] = value;
}

void plexa_encode_value(std::vector<std::uint8_t>& out, PlexaType type, std::int64_t value) {
    const int bits = width_bits(type);
    // Negative values travel as two's complement of the field's width, without zigzag: s16 -2
    // becomes 0xFFFE, sent as FE FF 03. Eight-bit fields are one raw byte, since a varint would
    // need two from 128 up.
    const std::uint64_t raw = static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << bits) - 1);
    if (bits == 8) {
        out.push_back(static_cast<std::uint8_t>(raw));
    } else {
        uleb128_append(out, raw);
    }
}

std::vector<std::uint8_t> plexa_encode_body(const PlexaMessage& message) {
    std::vector<std::uint8_t> out;
    uleb128_append(out, message.id());
    std::size_t i = 0;
    for (const auto& f : message.spec().fields) {
        // Every element of an array field is written, so flash_command carries all its data words
        // whatever data_len says.
        for (int k = 0; k < f.count; ++k) plexa_encode_value(out, f.type, message.values()[i++]);
    }
    return out;
}

std::optional<PlexaMessage> plexa_decode_body(std::span<const std::uint8_t> body) {
    VarintReader reader(body);
    const std::optional<std::uint64_t> id = reader.read();
    // The range is checked before the cast; otherwise an id such as 0x100000001 would wrap to 1
    // and could pass for another message.
    if (!id || *id > 0xFFFFFFFFu || !plexa_spec(static_cast<std::uint32_t>(*id))) {
        return std::nullopt;
    }
    PlexaMessage message(static_cast<std::uint32_t>(*id));
    std::size_t pos = reader.position();
    std::size_t i = 0;
    for (const auto& f : message.spec().fields) {
        for (int k = 0; k < f.count; ++k, ++i) {
            std::uint64_t raw = 0;
            if (width_bits(f.type) == 8) {
                if (pos >= body.size()) return std::nullopt;
                raw = body[pos++];
            } else {
                // Raw bytes and varints can alternate, so `pos` is tracked by hand. Each reader
                // starts afresh on the rest of the body, and its position is the length of that
                // one field.
                VarintReader field_reader(body.subspan(pos));
                const std::optional<std::uint64_t> v = field_reader.read();
                if (!v) return std::nullopt;
                raw = *v;
                pos += field_reader.position();
            }
            // Oversized varints are not refused but lose their upper bits: 0x10005 in a u16 field
            // reads as 5.
            message.set(f.name, narrow(f.type, raw), k);
        }
    }
    return message;
}

std::vector<std::uint8_t> plexa_encode_frame(const PlexaMessage& message) {
    return cobs_frame(plexa_encode_body(message));
}

}  // namespace dravik::firmware
