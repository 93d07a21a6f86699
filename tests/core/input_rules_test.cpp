/*
 * Pins down what an input field accepts while the user types and what it makes of the text
 * afterwards. The insert rules take the present text, the cursor position and the new characters,
 * and return the part that may go in, so the field itself is not changed by them. Confirming and
 * spinning work later, on a finished value, and bring it within its bounds. The tests are mostly
 * tables of text in and text out.
 */
#include "core/input_rules.h"

#include <gtest/gtest.h>

namespace dravik::input {
namespace {

Edit at(const std::u32string& text, std::size_t pos) { return {text, pos}; }

TEST(InputRules, TextFieldDropsTrailingTabAndStopsAtMaxLen) {
    struct Case {
        std::u32string text, insertion;
        std::size_t max_len;
        std::u32string kept;
    };
    const Case cases[] = {
        {U"abc", U"d\t", 100, U"d"},    // trailing tab dropped
        {U"abc", U"\td", 100, U"\td"},  // only a tab at the end
        {U"abc", U"defg", 5, U"de"},    // what fits goes in
        {U"abcde", U"f", 5, U""},       // full
        {U"", std::u32string(150, U'x'), 100, std::u32string(100, U'x')},
        {U"ü", U"äö", 3, U"äö"},  // counts characters, not bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_field_insert(at(c.text, c.text.size()), c.insertion, c.max_len), c.kept);
}

TEST(InputRules, LongTextRefusesWholeAndFiltersPattern) {
    // Two characters are present and two more reach the limit of 4 exactly, which is still
    // allowed; one more refuses the whole insertion with nullopt, unlike the text field rule,
    // which cuts.
    EXPECT_EQ(long_text_insert(at(U"ab", 2), U"cd", 4), U"cd");
    EXPECT_EQ(long_text_insert(at(U"ab", 2), U"cde", 4), std::nullopt) << "refused whole, not cut";
    // The predicate names the characters to drop, not those to keep: the space, the hyphen and the
    // exclamation mark go.
    EXPECT_EQ(long_text_insert(at(U"", 0), U"My Car-1!", 200, is_non_word_char), U"MyCar1");
    EXPECT_EQ(long_text_insert(at(U"12", 2), U"3a4 5", 200, is_non_digit), U"345");
    // The limit applies to what is left after filtering.
    EXPECT_EQ(long_text_insert(at(U"123", 3), U"4xyz", 4, is_non_digit), U"4");
    EXPECT_EQ(long_text_insert(at(U"", 0), std::u32string(DEFAULT_MAX_CHARS + 1, U'a')),
              std::nullopt);
}

TEST(InputRules, NumberFieldsKeepOnlyTheirCharacters) {
    struct Case {
        const char* what;
        std::u32string (*rule)(const Edit&, const std::u32string&);
        std::u32string text;
        std::size_t pos;
        std::u32string insertion, kept;
    };
    // The same key can be taken or refused depending on the text and cursor. A minus is refused at
    // position 1 of "3" but accepted at 0, and nothing may go in front of an existing minus, since
    // "4" before "-3" would give "4-3".
    const Case cases[] = {
        {"int digits", integer_insert, U"1", 1, U"2a3", U"23"},
        {"int one minus", integer_insert, U"", 0, U"-5-", U"-5"},
        {"int minus present", integer_insert, U"-1", 2, U"-2", U"2"},
        {"int no point", integer_insert, U"1", 1, U".5", U"5"},
        {"float point", float_insert, U"1", 1, U".5.", U".5"},
        {"float second point", float_insert, U"1.2", 3, U".", U""},
        {"float minus at start", float_insert, U"", 0, U"-1.5", U"-1.5"},
        {"float minus in front of text", float_insert, U"3", 0, U"-", U"-"},
        {"float minus not at start", float_insert, U"3", 1, U"-", U""},
        {"float second minus", float_insert, U"-3", 0, U"-", U""},
        {"float nothing before minus", float_insert, U"-3", 0, U"4", U""},
        {"float letters", float_insert, U"", 0, U"1e5", U"15"},
        {"channel digits", color_channel_insert, U"", 0, U"2x5", U"25"},
        {"channel three digits", color_channel_insert, U"25", 2, U"55", U"5"},
        {"channel full", color_channel_insert, U"255", 3, U"1", U""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule(at(c.text, c.pos), c.insertion), c.kept) << c.what;
}

TEST(InputRules, ColorChannelValue) {
    const std::pair<const char*, int> cases[] = {{"", 0},      {"0", 0},     {"128", 128},
                                                 {"255", 255}, {"256", 255}, {"999", 255},
                                                 {"-4", 0},    {"x", 0}};
    for (const auto& [text, value] : cases) EXPECT_EQ(color_channel_value(text), value) << text;
}

TEST(InputRules, ConfirmingClampsToTheNearerBound) {
    EXPECT_EQ(confirm_integer_text("15", 1, 10), "10");
    EXPECT_EQ(confirm_integer_text("-3", 1, 10), "1");
    EXPECT_EQ(confirm_integer_text("7", 1, 10), "7");
    EXPECT_EQ(confirm_integer_text("15", std::nullopt, std::nullopt), "15");
    EXPECT_EQ(confirm_integer_text("15", 1, std::nullopt), "15") << "an unset bound does not limit";
    EXPECT_EQ(confirm_integer_text("-", 1, 10), "-") << "not a number: kept";
    EXPECT_EQ(confirm_integer_text("", 1, 10), "");
    // A number too long for any integer type still clamps to the bound on its side and is not
    // treated as unreadable text.
    EXPECT_EQ(confirm_integer_text("99999999999999999999999", 1, 10), "10");
    EXPECT_EQ(confirm_integer_text("-99999999999999999999999", 1, 10), "1");
    EXPECT_EQ(confirm_float_text("10.5", 0.0, 10.0), "10");
    EXPECT_EQ(confirm_float_text("-0.25", 0.5, 10.0), "0.5");
    EXPECT_EQ(confirm_float_text("2.75", 0.5, 10.0), "2.75");
    EXPECT_EQ(confirm_float_text(".", 0.5, 10.0), ".");
    EXPECT_EQ(confirm_float_text("1e400", 0.5, 10.0), "1e400") << "not finite: kept";
}

TEST(InputRules, SpinStepsWithinBounds) {
    // Bounds of 0 and 0 mean no limits, so a range is in force only when the two are not both
    // zero.
    const SpinBounds none{0, 0}, bounded{0, 1};
    EXPECT_DOUBLE_EQ(spin_step(5, 1, +1, none), 6);
    EXPECT_DOUBLE_EQ(spin_step(-5, 10, -1, none), -15);
    EXPECT_DOUBLE_EQ(spin_step(0.9, 0.25, +1, bounded), 1.0);
    EXPECT_DOUBLE_EQ(spin_step(0.1, 0.25, -1, bounded), 0.0);
    // Compared exactly on purpose: plain double addition of 0.2 and 0.1 gives 0.30000000000000004,
    // so the step has to round its result.
    EXPECT_EQ(spin_step(0.2, 0.1, +1, none), 0.3) << "no float noise";
    EXPECT_FALSE(spin_can_step(1, +1, bounded));
    EXPECT_TRUE(spin_can_step(1, -1, bounded));
    EXPECT_FALSE(spin_can_step(0, -1, bounded));
    EXPECT_TRUE(spin_can_step(-1e9, -1, none));
    EXPECT_EQ(format_spin_value(2.5, 2), "2.50");
    // A tie goes to the even digit here, so 2.5 shows as 2.
    EXPECT_EQ(format_spin_value(2.5, 0), "2");
    // A negative value that rounds to zero must lose its sign, or the field would show "-0.00".
    EXPECT_EQ(format_spin_value(-0.001, 2), "0.00");
    EXPECT_EQ(format_spin_value(-1.5, 1), "-1.5");
}

}  // namespace
}  // namespace dravik::input
