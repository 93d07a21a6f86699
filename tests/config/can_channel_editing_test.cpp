// The CAN and OBD-II editors' rules without widgets: how a channel is shown,
// which offsets and lengths a mapping offers, what typed text counts as a
// number, how imported channels join a section (all or nothing), and the
// channels a write sends when an import went past the logger's limit.
#include "config/can_channel_editing.h"

#include <gtest/gtest.h>

#include "config/dvx_config.h"

namespace dravik {
namespace {

TEST(CanChannelText, FormulaAndOffsetShowAsTheListDoes) {
    struct Case {
        double mult, div, add;
        int offset, length;
        const char* formula;
        const char* place;
    };
    // The sign of the adder becomes the operator, so -40 reads "- 40.0" and not "+ -40.0", while 0
    // keeps the plus. Whole numbers still carry one decimal, as in "1.0".
    const Case cases[] = {
        {0.1, 1.0, -40, 2, 2, "\u00d7 0.1 \u00f7 1.0 - 40.0", "2(2)"},
        {1, 1, 0, 0, 1, "\u00d7 1.0 \u00f7 1.0 + 0.0", "0(1)"},
        {100, 255, 12.5, 63, 32, "\u00d7 100.0 \u00f7 255.0 + 12.5", "63(32)"},
    };
    for (const Case& c : cases) {
        CANMapping m;
        m.multiplier = c.mult;
        m.divider = c.div;
        m.adder = c.add;
        m.offset = c.offset;
        m.length = c.length;
        EXPECT_EQ(can_formula_text(m), c.formula);
        EXPECT_EQ(can_offset_length_text(m), c.place);
    }
    EXPECT_EQ(rate_text(25), "25Hz");
}

// The argument is the bit mode. When false, offsets and lengths count the bytes of an 8-byte CAN
// frame: 0 to 7, and 1 to 4 long. When true they count its 64 bits, and the longest length of 32
// bits is again 4 bytes.
TEST(CanChannelText, OffsetsAndLengthsFollowTheBitMode) {
    EXPECT_EQ(can_offset_choices(false).front(), 0);
    EXPECT_EQ(can_offset_choices(false).back(), 7);
    EXPECT_EQ(can_length_choices(false), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(can_offset_choices(true).size(), 64u);
    EXPECT_EQ(can_length_choices(true).back(), 32);
}

TEST(CanChannelText, TypedNumbersIgnoreEmptyAndLoneMinus) {
    struct Case {
        const char* text;
        std::optional<long long> whole;
        std::optional<double> real;
    };
    // Whole and real are judged separately from the same text. "1e3" has a whole value but is not
    // written as an integer, so it counts only as a real. The twenty nines overflow a long long,
    // which ends near 9.2e18, yet still round to the real 1e20. Spaces around a number are
    // ignored, but letters after it spoil both readings.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"12", 12, 12.0},
        {"-3", -3, -3.0},
        {"0.25", std::nullopt, 0.25},
        {"1e3", std::nullopt, 1000.0},
        {"12abc", std::nullopt, std::nullopt},
        {" 7 ", 7, 7.0},
        {"99999999999999999999", std::nullopt, 1e20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed_whole(c.text), c.whole) << c.text;
        EXPECT_EQ(typed_real(c.text), c.real) << c.text;
    }
    EXPECT_EQ(stored_divider(0), 1.0) << "a divider of 0 is stored as 1.0";
    // A negative divider is legitimate and stays as typed.
    EXPECT_EQ(stored_divider(-2), -2.0);
}

TEST(CanChannelText, TwentyNineBitModeFollowsTheResponseId) {
    CANMapping m;
    m.can_id = OBDII_MODE_11_BIT_CAN_ID_RESPONSE;
    EXPECT_FALSE(obd2_29_bit_mode(m));
    set_obd2_29_bit_mode(m, true);
    // The mode has no flag of its own here: switching it rewrites can_id, and reading it looks at
    // can_id again. 417001744 is 0x18DAF110, which needs 29 bits, and 2024 is 0x7E8, which fits in
    // 11.
    EXPECT_EQ(m.can_id, 417001744);
    EXPECT_TRUE(obd2_29_bit_mode(m));
    set_obd2_29_bit_mode(m, false);
    EXPECT_EQ(m.can_id, 2024);
}

TEST(CanChannelImport, AppendsOrOverwritesAndMarksStale) {
    CANChannels section;
    import_can_channels(
        section, ConfigJson::parse(R"({"chans": [{"nm": "A", "id": 1}, {"nm": "B", "id": 2}]})"),
        false);
    ASSERT_EQ(section.channels.size(), 2u);
    EXPECT_TRUE(section.stale);
    section.stale = false;
    import_can_channels(section, ConfigJson::parse(R"({"chans": [{"nm": "C", "id": 3}]})"), false);
    ASSERT_EQ(section.channels.size(), 3u);
    EXPECT_EQ(section.channels[2]->name, "C");
    // The last argument chooses overwriting, so A, B and C go and D stands alone.
    import_can_channels(section, ConfigJson::parse(R"({"chans": [{"nm": "D", "id": 4}]})"), true);
    ASSERT_EQ(section.channels.size(), 1u);
    EXPECT_EQ(section.channels[0]->mapping.can_id, 4);

    Obd2Config obd2;
    import_obd2_pids(obd2, ConfigJson::parse(R"({"pids": [{"nm": "RPM", "pid": 12}]})"), false);
    ASSERT_EQ(obd2.pids.size(), 1u);
    EXPECT_EQ(obd2.pids[0]->pid, 12);
}

TEST(CanChannelImport, ABadPresetChangesNothingAndSaysWhy) {
    struct Case {
        const char* preset;
        const char* error;
    };
    // Positions in the messages count from 1, so the bad entry at index 1 is "channel 2". In the
    // last two cases the first channel is good, which shows that it is not added before the second
    // one fails.
    const Case cases[] = {
        {R"([1, 2])", "not a JSON object"},
        {R"({"channels": []})", "no list \"chans\""},
        {R"({"chans": [{"nm": "A"}, 5]})", "channel 2 is not a JSON object"},
        {R"({"chans": [{"nm": "A"}, {"nm": "B", "id": "twelve"}]})", "channel 2"},
    };
    for (const Case& c : cases) {
        CANChannels section;
        section.channels.push_back(std::make_shared<CANChannel>());
        section.channels[0]->name = "Kept";
        try {
            // Overwriting is the harder case: the old list would be lost if it were emptied before
            // the whole preset had been read.
            import_can_channels(section, ConfigJson::parse(c.preset), true);
            ADD_FAILURE() << "accepted " << c.preset;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
                << c.preset << ": " << e.what();
        }
        ASSERT_EQ(section.channels.size(), 1u) << c.preset;
        EXPECT_EQ(section.channels[0]->name, "Kept");
        // A failed import must not mark the section either, or it would be sent to the logger
        // although nothing changed.
        EXPECT_FALSE(section.stale);
    }
}

TEST(CanChannelImport, AWriteSendsNoMoreThanTheLoggerHoldsAndTheNoticeSaysSo) {
    DvxConfig cfg;
    cfg.capabilities.channels.can_channel = 3;
    ConfigJson chans = ConfigJson::array();
    for (int i = 0; i < 5; ++i) chans.push_back({{"nm", "C" + std::to_string(i)}, {"id", i}});
    import_can_channels(cfg.can_channels, ConfigJson{{"chans", chans}}, false);
    EXPECT_EQ(cfg.can_channels.channels.size(), 5u) << "an import keeps every channel";
    EXPECT_EQ(cfg.sent_can_channels()["chans"].size(), 3u);
    // The import marked the section stale, which is why it appears in this document, cut to the
    // same three channels.
    EXPECT_EQ(cfg.stale_document()["dvxCfg"]["canChanCfg"]["chans"].size(), 3u);
    EXPECT_EQ(cfg.can_channels.inner()["chans"].size(), 5u) << "the file keeps them all";
    EXPECT_EQ(channel_limit_notice(5, 3),
              "The logger holds at most 3 of these channels; the rest will not be written");
    // Exactly at the limit nothing is left out, so there is no notice.
    EXPECT_EQ(channel_limit_notice(3, 3), "");
}

}  // namespace
}  // namespace dravik
