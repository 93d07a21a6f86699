#pragma once
// What the editors' text fields accept, without their widgets: how much of
// a typed or pasted insertion goes in, how a confirmed number is kept within
// its bounds, and how a spin value steps. Texts are code points, so a length
// limit counts characters, not bytes.
#include <functional>
#include <optional>
#include <string>

namespace dravik::input {

// The field's text around an insertion: what stays after the selection the
// insertion replaces is removed, and where the insertion goes.
struct Edit {
    std::u32string text;  // the text without the replaced selection
    std::size_t pos = 0;  // where the insertion lands in `text`
};

inline constexpr std::size_t DEFAULT_TEXT_MAX_LEN = 100;
inline constexpr std::size_t DEFAULT_MAX_CHARS = 200000;

// Text field: a tab ending the insertion is dropped; typing stops once the
// text holds max_len characters (what fits of a longer insertion goes in).
std::u32string text_field_insert(const Edit& edit, std::u32string insertion,
                                 std::size_t max_len = DEFAULT_TEXT_MAX_LEN);

using CharFilter = std::function<bool(char32_t)>;
// Characters other than ASCII letters, digits and "_" (device names).
bool is_non_word_char(char32_t c);
// Characters other than 0-9 (passcodes).
bool is_non_digit(char32_t c);
// Long text field: characters the filter matches are removed from the
// insertion; an insertion that would make the text longer than max_chars is
// refused whole (null).
std::optional<std::u32string> long_text_insert(const Edit& edit, std::u32string insertion,
                                               std::size_t max_chars = DEFAULT_MAX_CHARS,
                                               const CharFilter& remove = {});

// Whole numbers: digits, and one minus sign while the text has none.
std::u32string integer_insert(const Edit& edit, const std::u32string& insertion);
// Real numbers: digits, one decimal point, and a minus sign only at the start
// while the text has none.
std::u32string float_insert(const Edit& edit, const std::u32string& insertion);
// A colour channel: digits only, at most three of them.
std::u32string color_channel_insert(const Edit& edit, const std::u32string& insertion);
// A colour channel's text as a value: empty (or unreadable) counts as 0, and
// the value is kept within 0..255.
int color_channel_value(const std::string& text);

// Confirming a number field: a number outside a set bound is replaced by the
// nearer bound. Text that is not a number of the field's kind is kept as it is.
std::string confirm_integer_text(const std::string& text, std::optional<long long> min_value,
                                 std::optional<long long> max_value);
std::string confirm_float_text(const std::string& text, std::optional<double> min_value,
                               std::optional<double> max_value);

// A spin value's bounds: min and max both 0 mean no limits.
struct SpinBounds {
    double min_value = 0, max_value = 0;
    bool limited() const { return min_value != 0 || max_value != 0; }
};
// The value one step up (direction +1) or down (-1), kept within the bounds.
double spin_step(double value, double step_value, int direction, const SpinBounds& bounds);
// Whether a step in that direction can still change the value (the button
// for it is disabled at its bound).
bool spin_can_step(double value, int direction, const SpinBounds& bounds);
// The value with exactly `precision` decimals ("2.50"; "3" at 0).
std::string format_spin_value(double value, int precision);

}  // namespace dravik::input
