/*
 * Converts DBC text into the channel JSON of the CAN mapping and checks either the channels made
 * or the wording of the refusal. Inline cases use convert_dbc_text, mostly with a two-line header
 * in front, which shifts the line numbers that errors report; the last two tests read files
 * through convert_dbc. A frame contributes one channel per signal, frames with unusable
 * identifiers are dropped, and a result with no channels at all is an error. The logger is the
 * only state the tests share: one of them raises its level, reads its recent lines and sets the
 * level again at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/can_mapping_converter.h"
#include "config/dbc_reader.h"
#include "core/logging.h"
#include "support/test_support.h"
#include "test_paths.h"

namespace dravik {
namespace {

std::string fixture(const std::string& name) {
    return std::string(DRAVIK_FIXTURES_DIR) + "/dbc/" + name;
}

const char* kHeader = "VERSION \"\"\nBU_: ECU\n";

ConfigJson convert(const std::string& body) {
    return CANMappingConverter::convert_dbc_text(kHeader + body);
}

TEST(DbcConversion, ByteModeWhenAlignedBitModeOtherwise) {
    const auto chans = convert(
        "BO_ 1280 Engine: 8 ECU\n"
        " SG_ EngineCoolantTemp : 16|16@1+ (0.1,-40) [-40|215] \"degC\" Vector__XXX\n"
        " SG_ Boost : 4|12@0- (0.5,0) [-100|100] \"kPa\" Vector__XXX\n");
    ASSERT_EQ(chans["chans"].size(), 2u);
    struct Expect {
        const char* name;
        bool bit_mode;
        int offset, length;
        bool big_endian;
        int type;
        double mult, add;
    };
    // The first signal starts at bit 16 and has 16 bits, both multiples of 8, so it is given in
    // bytes: offset 2, length 2. Boost starts at bit 4 with 12 bits, so it stays in bits. In the
    // DBC text @1 is little-endian and @0 big-endian, and the minus sign makes the type 1, signed.
    // Names are cut to 11 characters, hence "EngineCoola".
    const Expect expected[] = {{"EngineCoola", false, 2, 2, false, 0, 0.1, -40},
                               {"Boost", true, 4, 12, true, 1, 0.5, 0}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& c = chans["chans"][i];
        const auto& e = expected[i];
        EXPECT_EQ(c["nm"], e.name);
        EXPECT_EQ(c["bm"], e.bit_mode) << e.name;
        EXPECT_EQ(c["offset"], e.offset) << e.name;
        EXPECT_EQ(c["len"], e.length) << e.name;
        EXPECT_EQ(c["bigEndian"], e.big_endian) << e.name;
        EXPECT_EQ(c["type"], e.type) << e.name;
        EXPECT_DOUBLE_EQ(c["mult"].get<double>(), e.mult);
        EXPECT_DOUBLE_EQ(c["add"].get<double>(), e.add);
        EXPECT_EQ(c["div"], 1.0);
        EXPECT_EQ(c["id"], 1280);
        EXPECT_EQ(c["sr"], 10);
        // The units in the text, degC and kPa, are not carried over.
        EXPECT_EQ(c["ut"], "");
        EXPECT_EQ(c["subId"], -1);
    }
    // The range is written with whole numbers, but the limit must still be stored as a
    // floating-point value.
    EXPECT_TRUE(chans["chans"][0]["min"].is_number_float());
}

TEST(DbcConversion, ExtendedFramesUseTheir29BitIdentifier) {
    // 2365518334 = 0x8CFEF1FE: bit 31 marks the extended frame 0x0CFEF1FE.
    const auto chans = convert(
        "BO_ 2365518334 Cruise: 8 ECU\n SG_ Speed : 8|16@1+ (0.00390625,0) [0|250] \"\" X\n");
    EXPECT_EQ(chans["chans"][0]["id"], 0x0CFEF1FE);
}

TEST(DbcConversion, FramesNoBusCanCarryAreSkipped) {
    test::ensure_qt_app();  // sets up logging
    // Warnings must pass the level filter, or the count taken from the recent lines below would
    // stay at zero.
    log::set_level(log::Level::warning);
    // Stands in front of every case so that one channel is always importable; without it a skipped
    // frame would end in the "no importable channels" error instead of a list to compare.
    const std::string real = "BO_ 256 Real: 8 ECU\n SG_ Rpm : 0|16@1+ (1,0) [0|9000] \"\" X\n";
    // Two signals, so a frame that is kept adds its identifier twice, and a warning given per
    // signal instead of per frame would show up as a count of 2.
    const std::string independent =
        " SG_ Loose1 : 0|8@1+ (1,0) [0|1] \"\" X\n SG_ Loose2 : 8|8@1+ (1,0) [0|1] \"\" X\n";
    const char* kWarning = "is not a valid 11-bit or 29-bit CAN identifier";
    struct Case {
        const char* what;
        std::string frame;           // a frame beside the real one
        std::vector<long long> ids;  // identifiers of the channels made
        bool warned;
    };
    // In hex the pseudo-frame is 0x40000000, or 0xC0000000 with the extended flag in bit 31. Both
    // are dropped silently, whatever their name. One above that, 0xC0000001, is an ordinary bad
    // identifier and warns, as do 0xA0000000 and 0x20000000, which need more than 29 bits.
    // 0x9FFFFFFF is the top of the range: without its flag it is 0x1FFFFFFF. An identifier above
    // 11 bits is accepted even without the flag.
    const Case cases[] = {
        {"the pseudo-frame of signals without a frame",
         "BO_ 1073741824 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n" + independent,
         {256},
         false},
        {"the pseudo-frame with the extended flag",
         "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n" + independent,
         {256},
         false},
        {"the pseudo-frame's identifier under another name",
         "BO_ 1073741824 Other: 8 X\n" + independent,
         {256},
         false},
        {"an extended identifier with bit 29 set",
         "BO_ 2684354560 Wide: 8 X\n" + independent,
         {256},
         true},
        {"an identifier of 30 bits", "BO_ 536870912 Wide: 8 X\n" + independent, {256}, true},
        {"an extended identifier with bit 30 set",
         "BO_ 3221225473 Wide: 8 X\n" + independent,
         {256},
         true},
        {"the largest 11-bit identifier",
         "BO_ 2047 Std: 8 X\n" + independent,
         {256, 2047, 2047},
         false},
        {"the largest 29-bit identifier, extended",
         "BO_ 2684354559 Ext: 8 X\n" + independent,
         {256, 0x1FFFFFFF, 0x1FFFFFFF},
         false},
        {"a 29-bit identifier written without the extended flag",
         "BO_ 419361278 Ext: 8 X\n" + independent,
         {256, 419361278, 419361278},
         false},
    };
    for (const auto& c : cases) {
        // Drops the lines of the previous case, so that the count belongs to this one alone.
        log::clear_recent();
        const auto chans = convert(real + c.frame);
        std::vector<long long> ids;
        for (const auto& ch : chans["chans"]) ids.push_back(ch["id"].get<long long>());
        EXPECT_EQ(ids, c.ids) << c.what;
        int warnings = 0;
        for (const auto& line : log::recent_lines())
            if (line.find(kWarning) != std::string::npos) ++warnings;
        EXPECT_EQ(warnings, c.warned ? 1 : 0) << c.what;
    }
    // Nothing importable once they are skipped.
    EXPECT_THROW(
        convert("BO_ 1073741824 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n" + independent),
        std::runtime_error);
    // The level applies beyond this test, so warnings are switched off again for whatever runs
    // next.
    log::set_level(log::Level::error);
}

TEST(DbcConversion, RefusedInputsNameTheirLine) {
    struct Case {
        // A std::string, because the binary case contains zero bytes and is built with an explicit
        // length of 10; as a plain C string it would end at the first of them.
        std::string text;
        std::string error;
    };
    // The fit is measured against 8 bytes, not the declared size: "Short: 1" still reports an
    // 8-byte frame, since 60 + 8 passes bit 64. The big-endian 56|5 fails although 56 + 5 is only
    // 61: such a signal runs downwards within a byte, and bit 56 is the lowest bit of byte 7, so
    // the other four bits would fall in byte 8. A frame with identifier 0 yields nothing to
    // import. Names may hold neither accented letters nor a hyphen.
    const Case cases[] = {
        {std::string(kHeader) + "BO_ 0 Only: 8 ECU\n SG_ A : 0|8@1+ (1,0) [0|1] \"\" X\n",
         "Error importing DBC; no importable channels found"},
        {std::string(kHeader), "Error importing DBC; no importable channels found"},
        {std::string(kHeader) + "BO_ 5 Short: 1 ECU\n SG_ Wide : 60|8@1+ (1,0) [0|1] \"\" X\n",
         "line 4: signal Wide does not fit in a 8-byte frame"},
        {std::string(kHeader) + "BO_ 5 Short: 8 ECU\n SG_ Wide : 56|5@0+ (1,0) [0|1] \"\" X\n",
         "line 4: signal Wide does not fit in a 8-byte frame"},
        {std::string(kHeader) + "BO_ 5 M: 8 ECU\n SG_ Bad : 0|8@2+ (1,0) [0|1] \"\" X\n",
         "line 4: byte order must be 0 or 1"},
        {std::string(kHeader) + "BO_ 5 M: 8 ECU\n SG_ Bad : 0|8@1+ (1,0) [0|1 \"\" X\n",
         "line 4: expected ']' after maximum"},
        {std::string(kHeader) + " SG_ Orphan : 0|8@1+ (1,0) [0|1] \"\" X\n",
         "line 3: signal outside a frame"},
        {std::string(kHeader) + "BO_ 5 M: 8 ECU\n SG_ Big : 0|65@1+ (1,0) [0|1] \"\" X\n",
         "line 4: signal Big has size 65"},
        {std::string(kHeader) +
             "BO_ 5 M: 8 ECU\n SG_ Temp\xc3\xa9rature : 0|8@1+ (1,0) [0|1] \"\" X\n",
         "line 4: bad signal name 'Temp\xc3\xa9rature'"},
        {std::string(kHeader) + "BO_ 5 M: 8 ECU\n SG_ \xc3\x89tat M : 0|8@1+ (1,0) [0|1] \"\" X\n",
         "line 4: bad signal name '\xc3\x89tat'"},
        {std::string(kHeader) + "BO_ 5 M: 8 ECU\n SG_ Oil-Temp : 0|8@1+ (1,0) [0|1] \"\" X\n",
         "line 4: bad signal name 'Oil-Temp'"},
        {std::string(kHeader) + "BO_ 5 Moteur\xc3\xa9: 8 ECU\n SG_ A : 0|8@1+ (1,0) [0|1] \"\" X\n",
         "line 3: bad frame name 'Moteur\xc3\xa9'"},
        {std::string(kHeader) + "CM_ \"never closed\n", "unterminated string"},
        {std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         "binary data"},
        {"hello world\n", "not a DBC file"},
    };
    for (const auto& c : cases) {
        // ADD_FAILURE records the failure without throwing or returning, so an accepted input is
        // reported and the remaining cases still run.
        try {
            CANMappingConverter::convert_dbc_text(c.text);
            ADD_FAILURE() << "accepted: " << c.error;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(DbcConversion, ToleratesWhatTheFormatAllows) {
    // Comments spanning lines, unknown keywords, value tables, multiplexing markers.
    const auto chans = convert(
        "NS_ :\n\tCM_\n\tBA_DEF_\n\nBS_:\n"
        "BO_ 100 Mux: 8 ECU\n"
        " SG_ Selector M : 0|8@1+ (1,0) [0|3] \"\" X\n"
        " SG_ ValueA m0 : 8|8@1+ (1,0) [0|255] \"\" X\n"
        " SG_ ValueB m1M : 8|8@1+ (1,0) [0|255] \"\" X\n"
        "CM_ SG_ 100 ValueA \"spans\nlines; with \\\"quotes\\\"\";\n"
        "VAL_ 100 Selector 0 \"a\" 1 \"b\" ;\n"
        "SIG_VALTYPE_ 100 ValueA : 1;\n"
        "SOMETHING_NEW 1 2 3;\n");
    // The selector and both multiplexed values each become a channel, although ValueA and ValueB
    // occupy the same bits 8 to 15. The escaped quotes must not end the comment early, or the
    // lines after it would be misread.
    EXPECT_EQ(chans["chans"].size(), 3u);
}

TEST(DbcConversion, ProjectFixtures) {
    struct Case {
        const char* file;
        int channels;  // -1: refused
    };
    const Case cases[] = {{"cantools/motohawk.dbc", 3},
                          {"cantools/signed.dbc", 17},
                          {"cantools/abs.dbc", 89},
                          {"cantools/choices.dbc", -1},
                          {"cantools/bad_message_length.dbc", 1},
                          {"opendbc/can_tests_test.dbc", 18},
                          {"opendbc/vw_pq.dbc", -2}};
    for (const auto& c : cases) {
        try {
            const auto chans = CANMappingConverter::convert_dbc(fixture(c.file));
            // A count of -2 asks only for more than 100 channels, without fixing the number. It
            // still may not fail, since the handler below accepts an exception for -1 alone.
            if (c.channels == -2)
                EXPECT_GT(chans["chans"].size(), 100u) << c.file;
            else
                EXPECT_EQ(static_cast<int>(chans["chans"].size()), c.channels) << c.file;
        } catch (const std::exception& e) {
            EXPECT_EQ(c.channels, -1) << c.file << ": " << e.what();
        }
    }
}

TEST(DbcConversion, EveryFileOfTheSharedCollectionConvertsOrFailsCleanly) {
    const std::filesystem::path dir = DRAVIK_SHARED_TESTDATA "/dbc";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared test data not present";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".dbc") continue;
        ++files;
        try {
            const auto chans = CANMappingConverter::convert_dbc(entry.path().string());
            EXPECT_FALSE(chans["chans"].empty());
            // No identifier may exceed 29 bits, so an extended flag left in bit 31 would show up
            // here.
            for (const auto& ch : chans["chans"])
                EXPECT_LE(ch["id"].get<long long>(), 0x1FFFFFFF)
                    << entry.path() << ": " << ch["nm"];
        } catch (const std::exception& e) {
            const std::string what = e.what();
            // Just two kinds of refusal are accepted: nothing to import, or a message that starts
            // with the line at fault. Anything else counts as an unclean failure.
            EXPECT_TRUE(what == "Error importing DBC; no importable channels found" ||
                        what.rfind("line ", 0) == 0)
                << entry.path() << ": " << what;
        }
    }
    // Guards against a pass that checked nothing, for example when the directory exists but is
    // empty.
    EXPECT_GE(files, 40);
}

}  // namespace
}  // namespace dravik
