#pragma once
// Intel HEX firmware images: the record reader (`iHexRow`), the address groups
// (`iHexAddrGroup`) and the image (`iHex`), which turns the records into the
// 32-bit words the bootloader writes, in blocks of up to 64 consecutive words.
//
// Every byte keeps the address its record gives it. Words are 4-byte aligned
// with the first byte most significant; a byte missing inside a word that the
// image touches reads as 0. Overlapping data is refused, so no byte is ever
// silently replaced or shifted.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik::firmware {

inline constexpr int ROWTYPE_DATA = 0;
inline constexpr int ROWTYPE_EOF = 1;
inline constexpr int ROWTYPE_EXT_SEG_ADDR = 2;
inline constexpr int ROWTYPE_START_SEG_ADDR = 3;
inline constexpr int ROWTYPE_EXT_LIN_ADDR = 4;
inline constexpr int ROWTYPE_START_LIN_ADDR = 5;

// A reading error. `line` is the 1-based line of the file it refers to (0 when
// it concerns the file as a whole); what() is "line N: <message>".
class IHexError : public std::runtime_error {
  public:
    IHexError(int line, const std::string& message);
    int line() const { return line_; }
    const std::string& message() const { return message_; }

  private:
    int line_;
    std::string message_;
};

struct iHexRow {
    std::uint8_t bytecount = 0;
    std::uint16_t offset = 0;
    std::uint8_t record_type = 0;
    std::vector<std::uint8_t> bytelist;
    std::uint8_t checksum = 0;
    int line = 0;  // where the record stood in its file

    // Parses one record (surrounding white space already removed); throws
    // IHexError naming `line_number`.
    static iHexRow parse(std::string_view text, int line_number);
    // ":" count, offset, type, data and checksum in upper-case hex, then "\n".
    std::string text() const;
    // The checksum the record's fields call for.
    std::uint8_t computed_checksum() const;
};

// One extended address record (type 04, or type 02) and the data records that
// follow it up to the next one.
struct iHexAddrGroup {
    std::uint64_t base_address = 0;
    std::vector<iHexRow> rows;
};

// A run of consecutive image bytes.
struct ImageRange {
    std::uint32_t start = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t end() const {
        return start + static_cast<std::uint32_t>(bytes.size()) - 1;
    }  // inclusive
};

using AddressWord = std::pair<std::uint32_t, std::uint32_t>;

// What one flash_command carries: the address of the first word and up to 64
// words at consecutive addresses.
struct FlashBlock {
    std::uint32_t offset = 0;
    std::vector<std::uint32_t> words;
};

class iHex {
  public:
    // Reads a file; throws IHexError for bad contents and std::runtime_error
    // when the file cannot be read.
    void load_ihex(const std::string& path);
    // Reads the text of a file.
    void load_text(std::string_view text);

    const std::vector<iHexAddrGroup>& groups() const { return groups_; }
    // Records read (up to and including the EOF record), by type 0..5.
    const std::array<int, 6>& records_by_type() const { return records_by_type_; }
    int records() const;
    // The type 05 value, or CS x 16 + IP of a type 03 record; nullopt when
    // the file has neither.
    std::optional<std::uint32_t> start_address() const { return start_address_; }

    // The data bytes in ascending address order, merged into runs.
    const std::vector<ImageRange>& ranges() const { return ranges_; }
    std::size_t byte_count() const;
    // The image as (address, word) pairs in ascending address order.
    std::vector<AddressWord> get_u32_list() const;
    // The words cut into blocks of at most `words_per_block` consecutive words;
    // a block never spans a gap.
    std::vector<FlashBlock> blocks(std::size_t words_per_block = 64) const;

  private:
    void build_ranges();

    std::vector<iHexAddrGroup> groups_;
    std::array<int, 6> records_by_type_{};
    std::optional<std::uint32_t> start_address_;
    std::vector<ImageRange> ranges_;
};

// Successive slices of `n` elements; the last may be shorter.
template <typename T>
std::vector<std::vector<T>> chunks(const std::vector<T>& list, std::size_t n) {
    std::vector<std::vector<T>> out;
    for (std::size_t i = 0; i < list.size(); i += n)
        out.emplace_back(list.begin() + static_cast<long>(i),
                         list.begin() + static_cast<long>(std::min(list.size(), i + n)));
    return out;
}

}  // namespace dravik::firmware
