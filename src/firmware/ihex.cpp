/*
 * Reads Intel HEX text into sorted byte ranges and turns these into 32-bit words and flash blocks.
 * Each non-blank line up to the EOF record goes through iHexRow::parse, which checks it before
 * load_text uses it. Extended address records open a group with a base address, and data records
 * join the latest group. build_ranges then computes absolute addresses, refuses overlaps and joins
 * adjoining rows. The word and block methods read only those ranges, so call them after a load
 * that returned without throwing.
 */
#include "firmware/ihex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dravik::firmware {
namespace {

// Returns -1 for anything but a hex digit, so parse uses the same function to check characters and
// to convert them.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex_address(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

std::string_view trim(std::string_view s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A piece of data in file order, before sorting.
struct Segment {
    // Held in 64 bits so that the end of a row close to 0xFFFFFFFF can be computed without
    // wrapping to a low address.
    std::uint64_t address;
    // Points into groups_, which must stay unchanged while the segments are in use.
    const iHexRow* row;
};

}  // namespace

// A line of 0 or less leaves out the "line N: " prefix; message_ keeps the text without it in
// either case.
IHexError::IHexError(int line, const std::string& message)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + message : message),
      line_(line),
      message_(message) {}

// The order of the checks matters: digits, even count and minimum length come first, so that
// byte_at can convert any pair without meeting a -1 or running past the end. The type and its data
// length are judged only once the checksum has matched.
iHexRow iHexRow::parse(std::string_view text, int line_number) {
    if (text.empty() || text.front() != ':') throw IHexError(line_number, "Invalid row start");
    const std::string_view digits = text.substr(1);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Columns count from 1 and include the colon, so the first digit is column 2.
        if (hex_value(digits[i]) < 0)
            throw IHexError(line_number, "'" + std::string(1, digits[i]) + "' at column " +
                                             std::to_string(i + 2) + " is not a hexadecimal digit");
    }
    if (digits.size() % 2 != 0)
        throw IHexError(line_number,
                        "odd number of hexadecimal digits (" + std::to_string(digits.size()) + ")");
    // Ten digits are the five fixed bytes: byte count, two offset bytes, record type and checksum.
    if (digits.size() < 10)
        throw IHexError(line_number, "record too short: " + std::to_string(digits.size() / 2) +
                                         " bytes, a record has at least 5");
    const auto byte_at = [&](std::size_t index) {
        return static_cast<std::uint8_t>(hex_value(digits[2 * index]) * 16 +
                                         hex_value(digits[2 * index + 1]));
    };
    const std::size_t total = digits.size() / 2;
    iHexRow row;
    row.line = line_number;
    row.bytecount = byte_at(0);
    row.offset = static_cast<std::uint16_t>(byte_at(1) << 8 | byte_at(2));
    row.record_type = byte_at(3);
    row.bytelist.reserve(total - 5);
    // Stops before the last byte, which is the checksum; a five-byte record therefore yields an
    // empty list.
    for (std::size_t i = 4; i + 1 < total; ++i) row.bytelist.push_back(byte_at(i));
    row.checksum = byte_at(total - 1);
    if (row.bytecount != row.bytelist.size())
        throw IHexError(line_number,
                        "byte count " + std::to_string(row.bytecount) + " does not match the " +
                            std::to_string(row.bytelist.size()) + " data bytes of the record");
    const std::uint8_t computed = row.computed_checksum();
    if (computed != row.checksum) {
        throw IHexError(line_number, "Failed to validate iHexRow:\n-" + row.text() +
                                         "\n With checksum: " + std::to_string(computed) + " | " +
                                         std::string(digits.substr(digits.size() - 2)));
    }
    // load_text uses the type as an index into records_by_type_, so only known types may pass.
    if (row.record_type > ROWTYPE_START_LIN_ADDR)
        throw IHexError(line_number, "unknown record type " + std::to_string(row.record_type));
    // These exact lengths are what lets word16 and word32 in load_text read bytelist without
    // checking its size.
    const auto need = [&](std::size_t count, const char* what) {
        if (row.bytelist.size() != count)
            throw IHexError(line_number, std::string(what) + " record needs exactly " +
                                             std::to_string(count) + " data bytes, has " +
                                             std::to_string(row.bytelist.size()));
    };
    switch (row.record_type) {
        case ROWTYPE_EOF:
            if (!row.bytelist.empty())
                throw IHexError(
                    line_number,
                    "EOF record carries " + std::to_string(row.bytelist.size()) + " data bytes");
            break;
        case ROWTYPE_EXT_SEG_ADDR:
            need(2, "extended segment address (02)");
            break;
        case ROWTYPE_EXT_LIN_ADDR:
            need(2, "extended linear address (04)");
            break;
        case ROWTYPE_START_SEG_ADDR:
            need(4, "start segment address (03)");
            break;
        case ROWTYPE_START_LIN_ADDR:
            need(4, "start linear address (05)");
            break;
        default:
            break;
    }
    return row;
}

// Two's complement of the byte sum, so a whole valid record adds up to 0 modulo 256. For
// :0100000041BE the sum is 0x01 + 0x41 = 0x42, which gives 0xBE.
std::uint8_t iHexRow::computed_checksum() const {
    unsigned sum = bytecount + record_type + (offset >> 8) + (offset & 0xFF);
    for (std::uint8_t b : bytelist) sum += b;
    return static_cast<std::uint8_t>(((sum ^ 0xFF) + 1) & 0xFF);
}

// Writes the stored checksum, not the computed one, so the error message in parse shows the record
// with the value it was read with.
std::string iHexRow::text() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out = ":";
    out.reserve(12 + 2 * bytelist.size());
    const auto put = [&](std::uint8_t b) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    };
    put(bytecount);
    put(static_cast<std::uint8_t>(offset >> 8));
    put(static_cast<std::uint8_t>(offset & 0xFF));
    put(record_type);
    for (std::uint8_t b : bytelist) put(b);
    put(checksum);
    out += '\n';
    return out;
}

void iHex::load_ihex(const std::string& path) {
    // Binary mode passes line ends through unchanged; trim later removes the '\r' of a CRLF file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    load_text(text.str());
}

void iHex::load_text(std::string_view text) {
    // Starts from nothing, so one object can load several files in turn. A load that throws leaves
    // partial contents behind.
    groups_.clear();
    records_by_type_ = {};
    start_address_.reset();
    ranges_.clear();

    int line_number = 0;
    bool seen_eof = false;
    std::size_t pos = 0;
    while (pos < text.size() && !seen_eof) {
        const std::size_t newline = text.find('\n', pos);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view line = trim(text.substr(pos, end - pos));
        // Without a further newline this moves pos past the end of the text, which ends the loop.
        pos = end + 1;
        ++line_number;
        if (line.empty()) continue;  // blank lines carry nothing

        iHexRow row = iHexRow::parse(line, line_number);
        ++records_by_type_[row.record_type];
        const auto word16 = [&row] {
            return static_cast<std::uint32_t>(row.bytelist[0] << 8 | row.bytelist[1]);
        };
        const auto word32 = [&row] {
            return static_cast<std::uint32_t>(row.bytelist[0]) << 24 |
                   static_cast<std::uint32_t>(row.bytelist[1]) << 16 |
                   static_cast<std::uint32_t>(row.bytelist[2]) << 8 | row.bytelist[3];
        };
        switch (row.record_type) {
            case ROWTYPE_EOF:
                seen_eof = true;  // whatever follows is not part of the image
                break;
            case ROWTYPE_EXT_LIN_ADDR:
                // The value is the upper half of the address: 0x0800 gives the base 0x08000000.
                groups_.push_back({std::uint64_t{word16()} << 16, {}});
                break;
            case ROWTYPE_EXT_SEG_ADDR:
                // The value counts 16-byte paragraphs: 0x1000 gives the base 0x10000.
                groups_.push_back({std::uint64_t{word16()} * 16, {}});
                break;
            case ROWTYPE_START_SEG_ADDR:
                // CS:IP; the address is where execution starts, not image data.
                start_address_ = (word32() >> 16) * 16 + (word32() & 0xFFFF);
                break;
            case ROWTYPE_START_LIN_ADDR:
                start_address_ = word32();
                break;
            case ROWTYPE_DATA:
                if (groups_.empty())
                    throw IHexError(
                        line_number,
                        "data record before any extended address record (type 02 or 04): "
                        "its address is unknown");
                // build_ranges relies on each stored row having at least one byte: it subtracts 1
                // from the size, and an empty row at address 0 would wrap to a huge value and be
                // refused.
                if (!row.bytelist.empty()) groups_.back().rows.push_back(std::move(row));
                break;
        }
    }
    if (!seen_eof) throw IHexError(line_number, "no EOF record: the file is truncated");
    build_ranges();
}

void iHex::build_ranges() {
    std::vector<Segment> segments;
    for (const auto& group : groups_) {
        for (const auto& row : group.rows) {
            const std::uint64_t address = group.base_address + row.offset;
            // Tests the address of the last byte, so a row that ends exactly at 0xFFFFFFFF is
            // still accepted.
            if (address + row.bytelist.size() - 1 > 0xFFFFFFFFull)
                throw IHexError(row.line,
                                "data at " + hex_address(address) + " reaches beyond 0xFFFFFFFF");
            segments.push_back({address, &row});
        }
    }
    // Most files are already in address order; sort only when they are not.
    const auto by_address = [](const Segment& a, const Segment& b) {
        return a.address < b.address;
    };
    if (!std::is_sorted(segments.begin(), segments.end(), by_address))
        std::stable_sort(segments.begin(), segments.end(), by_address);

    // One past the last byte of the previous row. With the rows sorted and no overlap so far,
    // comparing with this one value is enough to find a clash with any earlier row.
    std::uint64_t next_free = 0;
    const iHexRow* last_row = nullptr;
    for (const Segment& s : segments) {
        if (last_row && s.address < next_free) {
            // Sorting may have put the later line first, so the error is pinned to the higher line
            // number and its text names the lower one.
            const int line = std::max(s.row->line, last_row->line);
            throw IHexError(line, "overlap at " + hex_address(s.address) +
                                      " with the data of line " +
                                      std::to_string(std::min(s.row->line, last_row->line)));
        }
        // Only a gap opens a new range: after 16 bytes at 0x100, a row at 0x110 extends the range
        // and one at 0x120 starts another.
        if (!last_row || s.address != next_free)
            ranges_.push_back({static_cast<std::uint32_t>(s.address), {}});
        auto& bytes = ranges_.back().bytes;
        bytes.insert(bytes.end(), s.row->bytelist.begin(), s.row->bytelist.end());
        next_free = s.address + s.row->bytelist.size();
        last_row = s.row;
    }
}

int iHex::records() const {
    int total = 0;
    for (int n : records_by_type_) total += n;
    return total;
}

std::size_t iHex::byte_count() const {
    std::size_t total = 0;
    for (const auto& r : ranges_) total += r.bytes.size();
    return total;
}

// Packs the bytes into aligned big-endian words, in rising address order. The word being filled is
// carried from one range to the next, because two ranges can share a word: 0x12 at 0x100 and 0x34
// at 0x103 give the single word 0x12000034 at 0x100. Bytes the file does not supply stay 0.
std::vector<AddressWord> iHex::get_u32_list() const {
    std::vector<AddressWord> words;
    // Two extra words per range cover an unaligned start and end.
    words.reserve(byte_count() / 4 + 2 * ranges_.size());
    bool pending = false;
    std::uint32_t word_address = 0;
    std::uint32_t word = 0;
    for (const auto& range : ranges_) {
        std::uint32_t address = range.start;
        for (std::uint8_t b : range.bytes) {
            const std::uint32_t aligned = address & ~3u;
            if (!pending || aligned != word_address) {
                if (pending) words.emplace_back(word_address, word);
                pending = true;
                word_address = aligned;
                word = 0;
            }
            word |= static_cast<std::uint32_t>(b) << (8 * (3 - (address & 3u)));
            // May wrap to 0 after a byte at 0xFFFFFFFF, but build_ranges ensures that such a byte
            // is the last one.
            ++address;
        }
    }
    // The loop emits a word only when the next one begins, so the final word is still waiting
    // here.
    if (pending) words.emplace_back(word_address, word);
    return words;
}

// Groups consecutive words, opening a new block when the current one is full or the address jumps.
// With two words per block, words at 0x100, 0x104, 0x108 and 0x200 become blocks at 0x100 (two
// words), 0x108 and 0x200 (one each). The last block of a run may be short; no padding is added.
std::vector<FlashBlock> iHex::blocks(std::size_t words_per_block) const {
    std::vector<FlashBlock> out;
    for (const auto& [address, word] : get_u32_list()) {
        if (out.empty() || out.back().words.size() >= words_per_block ||
            out.back().offset + 4ull * out.back().words.size() != address)
            out.push_back({address, {}});
        out.back().words.push_back(word);
    }
    return out;
}

}  // namespace dravik::firmware
