/*
 * Parses strict JSON text into nlohmann values, and can also cut an object into its members
 * without parsing their values. The parser is a recursive descent over one cursor that moves
 * forward through the text; each read function starts on the first character of its item and
 * leaves the cursor just behind it. Errors are thrown with the cursor's byte offset, so some
 * places move it back before failing. The splitter keeps its own index and calls the parser only
 * to decode member names.
 */
#include "core/json_reader.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dravik {

JsonReadError::JsonReadError(std::size_t offset, const std::string& what)
    : std::runtime_error("JSON error at byte " + std::to_string(offset) + ": " + what),
      offset_(offset) {}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point in one to four bytes, six bits in each byte after the first: U+00E9 becomes
// C3 A9. Surrogates must be ruled out by the caller, as nothing here rejects them.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Templated on the value type so that one parser serves both plain and ordered JSON. It holds
// pointers into the text, which must stay alive until document() returns.
template <typename Json>
class Reader {
  public:
    explicit Reader(std::string_view text)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

    Json document() {
        skip_space();
        Json value = read_value(0);
        skip_space();
        // Whatever is left makes the text invalid; this is also what refuses "01", where the
        // number ends after the 0.
        if (p_ != end_) fail("unexpected text after the document");
        return value;
    }

  private:
    const char* p_;
    const char* begin_;
    const char* end_;

    [[noreturn]] void fail(const std::string& what) const {
        throw JsonReadError(static_cast<std::size_t>(p_ - begin_), what);
    }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    void expect_word(std::string_view word) {
        // The remaining length is compared first, so the view never reaches past the end of the
        // text.
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            fail("invalid literal");
        p_ += word.size();
    }

    // Does not skip white space; callers do that first. Only objects and arrays raise the depth,
    // so it counts the containers open around a value.
    Json read_value(int depth) {
        if (p_ == end_) fail("unexpected end of input");
        switch (*p_) {
            case '{':
                return read_object(depth + 1);
            case '[':
                return read_array(depth + 1);
            case '"':
                return Json(read_string());
            case 't':
                expect_word("true");
                return Json(true);
            case 'f':
                expect_word("false");
                return Json(false);
            case 'n':
                expect_word("null");
                return Json(nullptr);
            default:
                if (*p_ == '-' || is_digit(*p_)) return read_number();
                fail("unexpected character");
        }
    }

    Json read_object(int depth) {
        // Each level of nesting uses call stack, so without this limit a long run of opening
        // brackets could exhaust it.
        if (depth > MAX_JSON_DEPTH) fail("nesting too deep");
        ++p_;  // '{'
        Json object = Json::object();
        skip_space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return object;
        }
        // Works on the underlying container directly. The reference points into `object`, which
        // must stay in place until the loop returns.
        auto& members = *object.template get_ptr<typename Json::object_t*>();
        for (;;) {
            skip_space();
            if (p_ == end_ || *p_ != '"') fail("expected a member name");
            std::string key = read_string();
            skip_space();
            if (p_ == end_ || *p_ != ':') fail("expected ':'");
            ++p_;
            skip_space();
            members[std::move(key)] = read_value(depth);  // the last of repeated names wins
            skip_space();
            if (p_ == end_) fail("unexpected end of input in an object");
            // After a comma the loop demands another name, so a trailing comma as in {"a":1,} is
            // refused.
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return object;
            }
            fail("expected ',' or '}'");
        }
    }

    Json read_array(int depth) {
        if (depth > MAX_JSON_DEPTH) fail("nesting too deep");
        ++p_;  // '['
        Json array = Json::array();
        skip_space();
        // An empty array is recognised only here. After a comma, a closing bracket reaches
        // read_value and is refused as an unexpected character.
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return array;
        }
        auto& items = *array.template get_ptr<typename Json::array_t*>();
        for (;;) {
            skip_space();
            items.push_back(read_value(depth));
            skip_space();
            if (p_ == end_) fail("unexpected end of input in an array");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return array;
            }
            fail("expected ',' or ']'");
        }
    }

    std::uint32_t read_hex4() {
        if (end_ - p_ < 4) fail("cut-off \\u escape");
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(p_[i]);
            if (h < 0) fail("invalid \\u escape");
            code = code * 16 + static_cast<std::uint32_t>(h);
        }
        p_ += 4;
        return code;
    }

    void read_escape(std::string& out) {
        ++p_;  // '\\'
        if (p_ == end_) fail("cut-off escape");
        const char c = *p_++;
        switch (c) {
            case '"':
                out.push_back('"');
                return;
            case '\\':
                out.push_back('\\');
                return;
            case '/':
                out.push_back('/');
                return;
            case 'b':
                out.push_back('\b');
                return;
            case 'f':
                out.push_back('\f');
                return;
            case 'n':
                out.push_back('\n');
                return;
            case 'r':
                out.push_back('\r');
                return;
            case 't':
                out.push_back('\t');
                return;
            case 'u':
                break;
            default:
                // The cursor has already passed the character; stepping back makes the error
                // offset point at it.
                --p_;
                fail("invalid escape");
        }
        std::uint32_t code = read_hex4();
        // A low surrogate is valid only as the second half of a pair, and that half is consumed
        // below, so one met here stands alone.
        if (code >= 0xDC00 && code <= 0xDFFF) fail("lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                fail("high surrogate without its low half");
            p_ += 2;
            const std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("high surrogate without its low half");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
    }

    // Checks one multi-byte UTF-8 sequence starting at p_ and copies it.
    void read_utf8(std::string& out) {
        const auto lead = static_cast<unsigned char>(*p_);
        int extra;
        // Narrowing the second byte is enough to exclude overlong forms (after E0 and F0),
        // surrogates (after ED) and code points above U+10FFFF (after F4). Later bytes keep the
        // full range.
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead a sequence.
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead == 0xE0)
            extra = 2, low = 0xA0;
        else if (lead >= 0xE1 && lead <= 0xEC)
            extra = 2;
        else if (lead == 0xED)
            extra = 2, high = 0x9F;  // no surrogates
        else if (lead >= 0xEE && lead <= 0xEF)
            extra = 2;
        else if (lead == 0xF0)
            extra = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            extra = 3;
        else if (lead == 0xF4)
            extra = 3, high = 0x8F;
        else
            fail("invalid UTF-8");
        // The sequence needs extra + 1 bytes, lead included, so having exactly `extra` left is
        // already too few.
        if (end_ - p_ <= extra) fail("invalid UTF-8");
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
            if (b < lo || b > hi) fail("invalid UTF-8");
        }
        out.append(p_, static_cast<std::size_t>(extra + 1));
        p_ += extra + 1;
    }

    std::string read_string() {
        ++p_;  // opening quote
        std::string out;
        for (;;) {
            // Copy the plain run in one go.
            const char* run = p_;
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) fail("unterminated string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return out;
            }
            if (c == '\\')
                read_escape(out);
            else if (c < 0x20)
                fail("control character in a string");
            else
                read_utf8(out);
        }
    }

    // The power of ten of the first significant digit, plus one: 1.5e3 gives 4, 0.05 gives -1.
    static long long decimal_magnitude(const char* p, const char* end) {
        // Expects a number whose form read_number has already checked, so there are no bounds
        // checks after the sign or the "e". In 1.5e3 the 1 counts one, the 5 after the point
        // counts nothing and the exponent adds 3. In 0.05 only the zero after the point counts, as
        // minus one.
        if (*p == '-') ++p;
        long long magnitude = 0;
        bool significant = false, after_point = false;
        for (; p != end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                after_point = true;
            } else if (!significant && *p == '0') {
                if (after_point) --magnitude;
            } else {
                significant = true;
                if (!after_point) ++magnitude;
            }
        }
        if (p != end) {
            ++p;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            long long exponent = 0;
            // Stops adding digits once the exponent reaches a thousand million, so an absurdly
            // long exponent cannot overflow the long long.
            for (; p != end && exponent < 1000000000; ++p) exponent = exponent * 10 + (*p - '0');
            magnitude += negative ? -exponent : exponent;
        }
        return magnitude;
    }

    // Walks the number by JSON's grammar first and converts afterwards, since from_chars alone
    // would accept forms that JSON forbids, such as "01" or "1.".
    Json read_number() {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_ || !is_digit(*p_)) fail("invalid number");
        // A leading zero must stand alone, so any digit after it is left for the caller to refuse.
        if (*p_ == '0')
            ++p_;
        else
            while (p_ != end_ && is_digit(*p_)) ++p_;
        // Decided by spelling, not by value: 100 becomes an integer, while 1e2 and 100.0 become
        // doubles.
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) fail("invalid number");
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) fail("invalid number");
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (whole) {
            // Negative numbers are stored as signed and the others as unsigned, which covers whole
            // numbers up to 18446744073709551615. One that does not fit falls through to the
            // double below.
            if (*start == '-') {
                std::int64_t v = 0;
                if (auto r = std::from_chars(start, p_, v); r.ec == std::errc() && r.ptr == p_)
                    return Json(v);
            } else {
                std::uint64_t v = 0;
                if (auto r = std::from_chars(start, p_, v); r.ec == std::errc() && r.ptr == p_)
                    return Json(v);
            }
            // Whole numbers too large for 64 bits become doubles, as nlohmann reads them.
        }
        double v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc::result_out_of_range) {
            // Out of range is either far above or far below 1, so the sign of
            // the decimal magnitude tells the two apart: underflow reads as zero,
            // as strtod gives it, and overflow is refused.
            if (decimal_magnitude(start, p_) > 0) {
                // Back to the first character, so the error names where the number begins and not
                // where it ends.
                p_ = start;
                fail("number out of range");
            }
            // from_chars leaves the value unset on a range error, so zero is assigned here,
            // keeping the sign of the number.
            v = *start == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != p_) {
            p_ = start;
            fail("invalid number");
        }
        return Json(v);
    }
};

// Finds the members of one object without reading their values: a counter
// of open brackets, not recursion, tells where each value ends.
class MemberSplitter {
  public:
    // Keeps a view, not a copy. The values handed out by members() point into the same text, so it
    // must outlive them.
    explicit MemberSplitter(std::string_view text) : text_(text) {}

    // Gives the members in text order, and repeated names each get their own entry, unlike in the
    // parser. Values are only delimited, not validated, so an error inside one shows up when that
    // value is parsed.
    std::vector<std::pair<std::string, std::string_view>> members() {
        std::vector<std::pair<std::string, std::string_view>> out;
        skip_space();
        if (at_end() || text_[i_] != '{') fail("expected an object");
        ++i_;
        skip_space();
        if (!at_end() && text_[i_] == '}') {
            ++i_;
        } else {
            for (;;) {
                skip_space();
                if (at_end() || text_[i_] != '"') fail("expected a member name");
                const std::size_t name_start = i_;
                skip_string();
                // The name goes through the full parser, quotes included, so escapes are decoded
                // and invalid strings refused.
                const auto name =
                    read_json(text_.substr(name_start, i_ - name_start)).get<std::string>();
                skip_space();
                if (at_end() || text_[i_] != ':') fail("expected ':'");
                ++i_;
                skip_space();
                out.emplace_back(name, value_text());
                // value_text has stopped on either a comma or the closing brace, so this one
                // character decides whether another member must follow.
                if (text_[i_++] == '}') break;
            }
        }
        skip_space();
        if (!at_end()) fail("unexpected text after the document");
        return out;
    }

  private:
    std::string_view text_;
    std::size_t i_ = 0;

    // Uses >= because skip_string can step past the end when the text stops right after a
    // backslash.
    bool at_end() const { return i_ >= text_.size(); }
    [[noreturn]] void fail(const std::string& what) const { throw JsonReadError(i_, what); }

    void skip_space() {
        while (!at_end() &&
               (text_[i_] == ' ' || text_[i_] == '\n' || text_[i_] == '\r' || text_[i_] == '\t'))
            ++i_;
    }

    void skip_string() {
        for (++i_; !at_end(); ++i_) {
            if (text_[i_] == '\\')
                ++i_;
            else if (text_[i_] == '"') {
                ++i_;
                return;
            }
        }
        fail("unterminated string");
    }

    // The text of one member value; stops on the ',' or '}' after it.
    std::string_view value_text() {
        const std::size_t start = i_;
        // Counts braces and brackets together without matching their kinds; a mismatch inside a
        // value is left for its parser to find.
        std::size_t open = 0;
        while (!at_end()) {
            const char c = text_[i_];
            // Strings are passed over whole, so that brackets and commas inside them do not count.
            if (c == '"') {
                skip_string();
                continue;
            }
            if (c == '{' || c == '[') {
                ++open;
            } else if (c == '}' || c == ']') {
                // With nothing open, the bracket belongs to the surrounding object. A "}" ends it
                // properly, while a "]" is refused after the loop.
                if (open == 0) break;
                --open;
            } else if (c == ',' && open == 0) {
                break;
            }
            ++i_;
        }
        if (at_end() || text_[i_] == ']') fail("unexpected end of input in an object");
        std::size_t end = i_;
        // Drops the white space before the separator: from {"a": [1, 2] , "b": 3} the first value
        // is exactly "[1, 2]". Space in front of the value was skipped by members().
        while (end > start && (text_[end - 1] == ' ' || text_[end - 1] == '\n' ||
                               text_[end - 1] == '\r' || text_[end - 1] == '\t'))
            --end;
        return text_.substr(start, end - start);
    }
};

}  // namespace

nlohmann::json read_json(std::string_view text) { return Reader<nlohmann::json>(text).document(); }

// Differs from read_json only in the value type, which keeps members in the order they were first
// inserted instead of sorting them by name.
nlohmann::ordered_json read_ordered_json(std::string_view text) {
    return Reader<nlohmann::ordered_json>(text).document();
}

// The names are copies, but the values are views into `text`, so they must not be used after its
// buffer is gone.
std::vector<std::pair<std::string, std::string_view>> split_json_object(std::string_view text) {
    return MemberSplitter(text).members();
}

}  // namespace dravik
