#pragma once
// The bootloader's message set and its body encoding: the message id as a
// u32 varint followed by the fields in declaration order. 8-bit fields are one
// raw byte; wider ones are ULEB128 of the value truncated to the field's width
// (two's complement for the signed types).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dravik::firmware {

enum class PlexaType { u8, s8, u16, s16, u32, s32 };

inline constexpr std::uint32_t FLASH_COMMAND_ID = 0;
inline constexpr std::uint32_t FLASH_RESPONSE_ID = 1;
inline constexpr std::uint32_t VERIFY_COMMAND_ID = 2;
inline constexpr std::uint32_t VERIFY_RESPONSE_ID = 3;
inline constexpr std::uint32_t RUN_COMMAND_ID = 4;
inline constexpr std::uint32_t RUN_RESPONSE_ID = 5;
inline constexpr std::uint32_t PING_COMMAND_ID = 6;
inline constexpr std::uint32_t PING_RESPONSE_ID = 7;
inline constexpr std::uint32_t GET_VERSION_COMMAND_ID = 8;
inline constexpr std::uint32_t GET_VERSION_RESPONSE_ID = 9;

// Words carried by one flash_command.
inline constexpr int FLASH_BLOCK_WORDS = 64;

struct PlexaField {
    const char* name;
    PlexaType type;
    int count;  // 1 for a single value, else the fixed array length
};

struct PlexaMessageSpec {
    std::uint32_t id;
    const char* name;
    std::vector<PlexaField> fields;
    // Number of values when every array is flattened.
    std::size_t value_count() const;
};

// The spec of a message id, or nullptr for an unknown id.
const PlexaMessageSpec* plexa_spec(std::uint32_t id);

// One message: its id and every field value flattened in declaration order
// (array elements in index order). A new message has all values 0.
class PlexaMessage {
  public:
    // A message of a known id with all fields 0; throws std::invalid_argument
    // for an unknown id.
    explicit PlexaMessage(std::uint32_t id);

    std::uint32_t id() const { return id_; }
    const PlexaMessageSpec& spec() const { return *spec_; }
    const std::vector<std::int64_t>& values() const { return values_; }

    // Field access by name (element `index` of an array field). Throws
    // std::out_of_range for an unknown name or index.
    std::int64_t get(const std::string& field, int index = 0) const;
    void set(const std::string& field, std::int64_t value, int index = 0);

  private:
    std::size_t offset_of(const std::string& field, int index) const;

    std::uint32_t id_;
    const PlexaMessageSpec* spec_;
    std::vector<std::int64_t> values_;
};

void plexa_encode_value(std::vector<std::uint8_t>& out, PlexaType type, std::int64_t value);

// The message body (without COBS framing).
std::vector<std::uint8_t> plexa_encode_body(const PlexaMessage& message);
// Decodes a body; nullopt for an unknown id or a body too short for the
// message's fields. Bytes after the last field are ignored.
std::optional<PlexaMessage> plexa_decode_body(std::span<const std::uint8_t> body);

// The framed message: COBS-encoded body followed by the 0x00 delimiter.
std::vector<std::uint8_t> plexa_encode_frame(const PlexaMessage& message);

}  // namespace dravik::firmware
