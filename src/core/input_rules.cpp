/*
 * Decides what a text field takes from an insertion and how number texts and spin values are kept
 * in range. The insert functions return only the part to add and leave the edit itself unchanged.
 * Since half-typed numbers such as "-" must be allowed, range checks wait for the confirm
 * functions, which parse the finished text. The spin functions work on doubles and share one set
 * of bounds.
 */
#include "core/input_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/number_format.h"

namespace dravik::input {

namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool has(const std::u32string& text, char32_t c) { return text.find(c) != std::u32string::npos; }

// Whole numbers only: the text read as a long long, or null. `overflow` is
// set to the sign of a number too large to read.
std::optional<long long> read_integer(const std::string& text, int& overflow) {
    overflow = 0;
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checked before the range error, so digits followed by other characters count as unreadable,
    // not as overflow.
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        overflow = text.front() == '-' ? -1 : 1;
        return std::nullopt;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<double> read_real(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", which are no use as field values.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Drops the floating-point noise of repeated steps (0.1 + 0.2).
double tidy(double value) {
    const double tidied = std::round(value * 1e9) / 1e9;
    // Scaling a huge value by 1e9 can overflow to infinity; the value is then kept unrounded.
    return std::isfinite(tidied) ? tidied : value;
}

}  // namespace

std::u32string text_field_insert(const Edit& edit, std::u32string insertion, std::size_t max_len) {
    if (!insertion.empty() && insertion.back() == U'\t') insertion.pop_back();
    // The sizes are unsigned, so a text already over the limit must not reach the subtraction.
    // With 98 characters and a limit of 100, two more fit.
    const std::size_t room = edit.text.size() >= max_len ? 0 : max_len - edit.text.size();
    if (insertion.size() > room) insertion.resize(room);
    return insertion;
}

bool is_non_word_char(char32_t c) {
    return !(is_digit(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_');
}

bool is_non_digit(char32_t c) { return !is_digit(c); }

std::optional<std::u32string> long_text_insert(const Edit& edit, std::u32string insertion,
                                               std::size_t max_chars, const CharFilter& remove) {
    if (remove) std::erase_if(insertion, [&](char32_t c) { return remove(c); });
    // Counted after filtering, so removed characters do not use up the limit.
    if (edit.text.size() + insertion.size() > max_chars) return std::nullopt;
    return insertion;
}

std::u32string integer_insert(const Edit& edit, const std::u32string& insertion) {
    std::u32string kept;
    bool minus = has(edit.text, U'-');
    for (char32_t c : insertion) {
        if (is_digit(c)) {
            kept += c;
        } else if (c == U'-' && !minus) {
            kept += c;
            minus = true;
        }
    }
    return kept;
}

std::u32string float_insert(const Edit& edit, const std::u32string& insertion) {
    std::u32string kept;
    bool minus = has(edit.text, U'-');
    bool point = has(edit.text, U'.');
    for (char32_t c : insertion) {
        // Counts the characters kept so far, not those typed: pasting "x-5" at the start drops the
        // "x", so the minus lands at 0 and is accepted, while in "5-" it lands at 1 and is
        // dropped.
        const std::size_t lands_at = edit.pos + kept.size();
        if (is_digit(c)) {
            kept += c;
        } else if (c == U'.' && !point) {
            kept += c;
            point = true;
        } else if (c == U'-' && !minus && lands_at == 0) {
            kept += c;
            minus = true;
        }
    }
    // Nothing may go in front of a minus sign already at the start.
    if (!kept.empty() && edit.pos == 0 && !edit.text.empty() && edit.text.front() == U'-')
        return {};
    return kept;
}

std::u32string color_channel_insert(const Edit& edit, const std::u32string& insertion) {
    constexpr std::size_t kMaxDigits = 3;
    std::u32string kept;
    for (char32_t c : insertion)
        if (is_digit(c)) kept += c;
    // Non-digits are gone by now and take no room: "a345" inserted into a field holding "12" adds
    // just "3".
    const std::size_t room = edit.text.size() >= kMaxDigits ? 0 : kMaxDigits - edit.text.size();
    if (kept.size() > room) kept.resize(room);
    return kept;
}

int color_channel_value(const std::string& text) {
    int overflow = 0;
    const auto value = read_integer(text, overflow);
    // A number too large to read also gives no value, so this must come before the check that
    // returns 0.
    if (overflow > 0) return 255;
    if (!value) return 0;
    return static_cast<int>(std::clamp<long long>(*value, 0, 255));
}

std::string confirm_integer_text(const std::string& text, std::optional<long long> min_value,
                                 std::optional<long long> max_value) {
    int overflow = 0;
    const auto value = read_integer(text, overflow);
    // A number beyond long long still has a known sign, which is enough to choose the bound.
    // Without a bound on that side the text stays.
    if (overflow < 0 && min_value) return std::to_string(*min_value);
    if (overflow > 0 && max_value) return std::to_string(*max_value);
    if (!value) return text;
    if (min_value && *value < *min_value) return std::to_string(*min_value);
    if (max_value && *value > *max_value) return std::to_string(*max_value);
    // Within bounds the text is returned as typed, not reformatted, so "007" stays "007".
    return text;
}

std::string confirm_float_text(const std::string& text, std::optional<double> min_value,
                               std::optional<double> max_value) {
    const auto value = read_real(text);
    if (!value) return text;
    if (min_value && *value < *min_value) return format_number(*min_value);
    if (max_value && *value > *max_value) return format_number(*max_value);
    return text;
}

double spin_step(double value, double step_value, int direction, const SpinBounds& bounds) {
    double next = tidy(value + (direction < 0 ? -step_value : step_value));
    if (bounds.limited())
        next = std::clamp(next, bounds.min_value, std::max(bounds.min_value, bounds.max_value));
    return next;
}

bool spin_can_step(double value, int direction, const SpinBounds& bounds) {
    if (!bounds.limited()) return true;
    return direction < 0 ? value > bounds.min_value : value < bounds.max_value;
}

std::string format_spin_value(double value, int precision) {
    precision = std::clamp(precision, 0, 15);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    std::string text = buffer;
    // Only zeros, points and signs are left when a small negative rounds away: -0.001 at two
    // decimals prints "-0.00" and becomes "0.00".
    if (text == "-0" || text.find_first_not_of("-0.") == std::string::npos) {
        if (!text.empty() && text.front() == '-') text.erase(0, 1);  // no "-0.00"
    }
    return text;
}

}  // namespace dravik::input
