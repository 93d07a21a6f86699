/*
 * Turns DBC text into a DbcDatabase. read_dbc_file loads a whole file and passes it to parse_dbc,
 * which walks the lines, keeps track of strings that run over several of them and sends BO_ and
 * SG_ lines to parse_frame and parse_signal. Those two read their line from left to right through
 * a Cursor, whose failures throw DbcError with the line number. Order matters: a signal joins the
 * frame read last. The first error ends the parse, and no partial database is returned.
 */
#include "config/dbc_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace dravik {
namespace {

// A cursor over one line.
class Cursor {
  public:
    Cursor(const std::string& text, int line) : s_(text), line_(line) {}

    void skip_space() {
        // Counting '\r' as blank lets files with CRLF line ends parse, since the lines are split
        // at '\n' only.
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool at_end() {
        skip_space();
        return pos_ >= s_.size();
    }
    bool accept(char c) {
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(char c, const char* what) {
        if (!accept(c)) fail(std::string("expected '") + c + "' " + what);
    }
    // The parsers use this to step over a leading keyword that parse_dbc has already matched.
    std::string identifier(const char* what) {
        skip_space();
        const std::size_t start = pos_;
        while (pos_ < s_.size() &&
               (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        if (pos_ == start) fail(std::string("expected ") + what);
        return s_.substr(start, pos_ - start);
    }
    // A frame or signal name: the whole word, which must be ASCII letters,
    // digits and '_' (so "Temp\xc3\xa9rature" is one bad name, not a name and a
    // stray marker).
    std::string name(const char* what) {
        skip_space();
        const std::size_t start = pos_;
        const std::string w = word();
        if (w.empty()) {
            pos_ = start;
            fail(std::string("expected ") + what);
        }
        // The test for values below 0x80 comes first, as isalnum may accept higher bytes under
        // some locales.
        const auto allowed = [](unsigned char ch) {
            return ch < 0x80 && (std::isalnum(ch) || ch == '_');
        };
        for (const char ch : w)
            if (!allowed(static_cast<unsigned char>(ch)))
                fail(std::string("bad ") + what + " '" + w +
                     "': only ASCII letters, digits and '_' are allowed");
        return w;
    }
    // Stops before a ':' as well as at white space, so "Speed:" gives "Speed" and leaves the colon
    // for expect(). The result may be empty; callers that need a word must test for that.
    std::string word() {
        skip_space();
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) &&
               s_[pos_] != ':')
            ++pos_;
        return s_.substr(start, pos_ - start);
    }
    unsigned long long unsigned_number(const char* what) {
        skip_space();
        unsigned long long v = 0;
        // from_chars takes no minus sign for an unsigned type and reports overflow as an error, so
        // both end in fail(). It stops at the first other character: of "8|16" it reads 8 and
        // leaves the '|'.
        auto [ptr, ec] = std::from_chars(s_.data() + pos_, s_.data() + s_.size(), v);
        if (ec != std::errc()) fail(std::string("expected ") + what);
        pos_ = static_cast<std::size_t>(ptr - s_.data());
        return v;
    }
    double real(const char* what) {
        skip_space();
        // from_chars does not accept a leading '+', so it is stepped over here.
        if (pos_ < s_.size() && s_[pos_] == '+') ++pos_;
        double v = 0;
        auto [ptr, ec] = std::from_chars(s_.data() + pos_, s_.data() + s_.size(), v);
        if (ec != std::errc()) fail(std::string("expected ") + what);
        pos_ = static_cast<std::size_t>(ptr - s_.data());
        return v;
    }
    std::string quoted(const char* what) {
        skip_space();
        if (pos_ >= s_.size() || s_[pos_] != '"') fail(std::string("expected quoted ") + what);
        const std::size_t start = ++pos_;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. The returned text keeps its backslashes.
            if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
            ++pos_;
        }
        if (pos_ >= s_.size()) fail(std::string("unterminated ") + what);
        // The old pos_ gives the length, and the increment then steps past the closing quote. For
        // "km" with its opening quote at 0, start is 1 and pos_ is 3: two characters are returned
        // and pos_ becomes 4.
        return s_.substr(start, pos_++ - start);
    }
    // '\0' means the end of the line. It can't be mistaken for content, because parse_dbc refuses
    // lines that hold a zero byte.
    char peek() {
        skip_space();
        return pos_ < s_.size() ? s_[pos_] : '\0';
    }
    [[noreturn]] void fail(const std::string& why) const {
        throw DbcError("line " + std::to_string(line_) + ": " + why);
    }

  private:
    // Held by reference, so the line must outlive the cursor.
    const std::string& s_;
    std::size_t pos_ = 0;
    int line_;
};

// The last bit (LSB) of a big-endian signal, in the DBC's bit numbering.
int motorola_last_bit(int start, int size) {
    int pos = start;
    // Bits run down from 7 to 0 within a byte and go on at bit 7 of the next byte, which is
    // numbered 15 above the bit 0 just left. With start 7 and size 16, the walk goes 7 to 0, then
    // 15 to 8, and returns 8.
    for (int i = 1; i < size; ++i) pos = (pos % 8 == 0) ? pos + 15 : pos - 1;
    return pos;
}

DbcFrame parse_frame(const std::string& line, int number) {
    Cursor c(line, number);
    c.identifier("BO_");
    DbcFrame frame;
    frame.line = number;
    const auto id = c.unsigned_number("frame identifier");
    // The number is read as 64 bits wide, so a value too large is caught before the cast could cut
    // it. Bit 31 stays in raw_id, where extended() looks for it.
    if (id > 0xFFFFFFFFull) c.fail("frame identifier out of range");
    frame.raw_id = static_cast<std::uint32_t>(id);
    frame.name = c.name("frame name");
    c.expect(':', "after the frame name");
    const auto dlc = c.unsigned_number("frame length");
    if (dlc > 64) c.fail("frame length " + std::to_string(dlc) + " above 64 bytes");
    frame.dlc = static_cast<int>(dlc);
    c.word();  // transmitter (may be absent in some files)
    return frame;
}

DbcSignal parse_signal(const std::string& line, int number, const DbcFrame& frame) {
    Cursor c(line, number);
    c.identifier("SG_");
    DbcSignal sig;
    sig.line = number;
    sig.name = c.name("signal name");
    // Whatever stands between the name and the colon is taken as the multiplexer marker; without
    // one the field stays empty.
    if (c.peek() != ':') {
        sig.multiplexer = c.word();
        // "M", or "m" with a switch value and an optional "M" (some real files
        // leave the value out: tolerated).
        bool valid = sig.multiplexer == "M";
        // On a line that ends after the name the marker is empty. Indexing then yields '\0', so it
        // fails the test and is refused below.
        if (!valid && sig.multiplexer[0] == 'm') {
            std::size_t i = 1;
            while (i < sig.multiplexer.size() &&
                   std::isdigit(static_cast<unsigned char>(sig.multiplexer[i])))
                ++i;
            // After the digits there may be nothing or a single final 'M': "m", "m12" and "m12M"
            // pass, while "m1x" stops at i = 2 on an 'x' and is refused.
            valid = i == sig.multiplexer.size() ||
                    (i + 1 == sig.multiplexer.size() && sig.multiplexer[i] == 'M');
        }
        if (!valid) c.fail("unknown multiplexer marker '" + sig.multiplexer + "'");
    }
    c.expect(':', "after the signal name");
    const auto start = c.unsigned_number("start bit");
    c.expect('|', "between start bit and size");
    const auto size = c.unsigned_number("signal size");
    c.expect('@', "before the byte order");
    const char order = c.peek();
    if (order != '0' && order != '1') c.fail("byte order must be 0 or 1");
    c.accept(order);
    const char sign = c.peek();
    if (sign != '+' && sign != '-') c.fail("sign must be + or -");
    c.accept(sign);
    // Both ranges are tested before the casts to int below. Bit 511 is the last one of a 64-byte
    // frame, the longest that parse_frame lets through.
    if (size < 1 || size > 64) c.fail("signal " + sig.name + " has size " + std::to_string(size));
    if (start > 511) c.fail("signal " + sig.name + " starts at bit " + std::to_string(start));
    sig.start_bit = static_cast<int>(start);
    sig.size = static_cast<int>(size);
    sig.little_endian = order == '1';
    sig.is_signed = sign == '-';
    c.expect('(', "before factor");
    sig.factor = c.real("factor");
    c.expect(',', "between factor and offset");
    sig.offset = c.real("offset");
    c.expect(')', "after offset");
    c.expect('[', "before minimum");
    sig.minimum = c.real("minimum");
    c.expect('|', "between minimum and maximum");
    sig.maximum = c.real("maximum");
    c.expect(']', "after maximum");
    sig.unit = c.quoted("unit");
    // Receivers follow; nothing of them is needed.

    if (frame.dlc > 0) {
        // Real databases often declare a shorter length than their signals use;
        // the logger reads whole frames, so only a signal that no classic (8-byte)
        // or declared frame can hold is refused.
        const int frame_bytes = std::max(frame.dlc, 8);
        const int frame_bits = frame_bytes * 8;
        // The last bit lies in the highest byte the signal reaches, so testing it and the start
        // bit is enough. In an 8-byte frame, a little-endian signal at 60 of size 8 ends at 67 and
        // is refused; a big-endian one at 63 ends at 56 with size 8 and fits, but at 71 with size
        // 9.
        const int last = sig.little_endian ? sig.start_bit + sig.size - 1
                                           : motorola_last_bit(sig.start_bit, sig.size);
        if (sig.start_bit >= frame_bits || last >= frame_bits || last < 0)
            c.fail("signal " + sig.name + " does not fit in a " + std::to_string(frame_bytes) +
                   "-byte frame");
    }
    return sig;
}

// The keyword must be followed by white space or the end of the line, so a BO_TX_BU_ statement is
// not taken for a BO_ frame.
bool starts_with_keyword(const std::string& line, const char* keyword) {
    const std::size_t n = std::char_traits<char>::length(keyword);
    return line.compare(0, n, keyword) == 0 &&
           (line.size() == n || std::isspace(static_cast<unsigned char>(line[n])));
}

// Counts quote characters that are not escaped.
bool toggles_quote(const std::string& line, bool in_quote) {
    // The result tells whether a string is still open after this line. A backslash escapes only
    // inside a string; one at the very end of the line has nothing to skip and just ends the loop.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && in_quote) {
            ++i;
            continue;
        }
        if (line[i] == '"') in_quote = !in_quote;
    }
    return in_quote;
}

}  // namespace

DbcDatabase parse_dbc(const std::string& text) {
    if (text.size() > DBC_MAX_FILE_BYTES) throw DbcError("file larger than 64 MiB");
    DbcDatabase db;
    bool in_quote = false;  // inside a string that spans lines (comments)
    bool saw_frame_or_header = false;
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line break ends at the end of the text; pos then lies beyond it
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (line.find('\0') != std::string::npos)
            throw DbcError("line " + std::to_string(number) + ": binary data");
        // Inside an open string only its end is looked for, so comment text that begins with "BO_
        // " does not become a frame. What follows the closing quote on that line is skipped too.
        if (in_quote) {
            in_quote = toggles_quote(line, true);
            continue;
        }
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        // Indentation has to go because the keyword tests look at position 0, and SG_ lines are
        // usually indented.
        line.erase(0, first);
        if (starts_with_keyword(line, "BO_")) {
            db.frames.push_back(parse_frame(line, number));
            saw_frame_or_header = true;
        } else if (starts_with_keyword(line, "SG_")) {
            if (db.frames.empty())
                throw DbcError("line " + std::to_string(number) + ": signal outside a frame");
            // The frame is passed along for its length, which parse_signal needs for the fit test.
            db.frames.back().signals.push_back(parse_signal(line, number, db.frames.back()));
        } else {
            // One header statement is enough to accept the text as a DBC, so a file with a header
            // and no frames gives an empty database.
            if (starts_with_keyword(line, "VERSION") || starts_with_keyword(line, "NS_") ||
                starts_with_keyword(line, "BU_:") || line.rfind("BU_", 0) == 0 ||
                line.rfind("BS_", 0) == 0)
                saw_frame_or_header = true;
            // Only these other statements may leave a string open for the next line; in an SG_
            // line, quoted() refuses a string that does not close.
            in_quote = toggles_quote(line, false);
        }
    }
    if (in_quote) throw DbcError("line " + std::to_string(number) + ": unterminated string");
    // Empty text also ends here, as the loop never ran.
    if (!saw_frame_or_header) throw DbcError("not a DBC file: no VERSION, BU_ or BO_ statement");
    return db;
}

DbcDatabase read_dbc_file(const std::string& path) {
    // Binary mode keeps line ends untouched, so the size found by seeking matches the bytes to
    // read.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DbcError("cannot open " + path);
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    // tellg() returns -1 on failure. This must be ruled out before the cast to an unsigned size,
    // and the limit is tested before memory is taken for the text.
    if (size < 0) throw DbcError("cannot read " + path);
    if (static_cast<std::size_t>(size) > DBC_MAX_FILE_BYTES)
        throw DbcError("file larger than 64 MiB");
    in.seekg(0);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    return parse_dbc(text);
}

}  // namespace dravik
