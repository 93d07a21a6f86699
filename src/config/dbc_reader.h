#pragma once
// A small, strict reader of CAN database (DBC) text: frames (BO_) and their
// signals (SG_). Every other statement (comments, attributes, value tables,
// multiplexing extensions) is tolerated and skipped.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravik {

class DbcError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct DbcSignal {
    std::string name;
    int start_bit = 0;
    int size = 0;
    bool little_endian = true;  // "@1" Intel; "@0" Motorola (big-endian)
    bool is_signed = false;
    double factor = 1;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    std::string unit;
    std::string multiplexer;  // "", "M" or "m<n>" (with an optional trailing "M")
    int line = 0;
};

struct DbcFrame {
    std::uint32_t raw_id = 0;  // as written; bit 31 marks an extended frame
    std::string name;
    int dlc = 0;
    std::vector<DbcSignal> signals;
    int line = 0;

    bool extended() const { return (raw_id & 0x80000000u) != 0; }
    // The 11-bit or 29-bit identifier.
    std::uint32_t id() const { return extended() ? (raw_id & 0x1FFFFFFFu) : raw_id; }
};

struct DbcDatabase {
    std::vector<DbcFrame> frames;
};

inline constexpr std::size_t DBC_MAX_FILE_BYTES = 64u * 1024u * 1024u;

// Throws DbcError with "line N: ..." for text that is not a valid DBC.
DbcDatabase parse_dbc(const std::string& text);
// Reads and parses a file; refuses files above DBC_MAX_FILE_BYTES.
DbcDatabase read_dbc_file(const std::string& path);

}  // namespace dravik
