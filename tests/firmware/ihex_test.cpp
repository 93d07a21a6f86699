/*
 * Exercises Intel HEX reading in two layers. Text literals go through parse() into an iHex image,
 * and files on disk go through IHexFile::read, whose image member is then queried in the same way.
 * The checks follow the bytes from single records to address groups, contiguous ranges, big-endian
 * words and finally blocks of at most 64 words. Refused input is expected to surface as an
 * IHexError that carries a line number and a message, so the failure tests compare both.
 */
#include "firmware/ihex.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "firmware/ihex_file.h"
#include "test_paths.h"

using namespace dravik::firmware;

namespace {

// DRAVIK_FIXTURES_DIR is turned into a std::string first so that + concatenates; name is a path
// relative to the ihex folder and may itself contain a folder.
std::string fixture(const std::string& name) {
    return std::string(DRAVIK_FIXTURES_DIR) + "/ihex/" + name;
}

// An IHexError thrown by load_text passes straight through, which the table of bad files below
// relies on.
iHex parse(const std::string& text) {
    iHex hex;
    hex.load_text(text);
    return hex;
}

}  // namespace

TEST(IHexRecord, ChecksumAndTextForm) {
    const iHexRow row = iHexRow::parse(":020000040001F9", 1);
    // The checksum is the two's complement of the byte sum: 02+00+00+04+00+01 = 0x07, and 0x100 -
    // 0x07 = 0xF9.
    EXPECT_EQ(row.computed_checksum(), 0xF9);
    EXPECT_EQ(row.record_type, ROWTYPE_EXT_LIN_ADDR);
    EXPECT_EQ(row.text(), ":020000040001F9\n");
    // Lower-case digits are hexadecimal too; the text form is upper case.
    EXPECT_EQ(iHexRow::parse(":0400100078563412d8", 1).text(), ":0400100078563412D8\n");
    try {
        // The second argument is the line number that the exception must report, so 7 here is
        // arbitrary but has to come back from e.line().
        iHexRow::parse(":020000040001F8", 7);
        FAIL() << "a wrong checksum was accepted";
    } catch (const IHexError& e) {
        EXPECT_EQ(e.line(), 7);
        // The message gives the computed checksum in decimal and the one from the record as hex
        // text: 249 is 0xF9, set against F8. Changing either format breaks this exact comparison.
        EXPECT_EQ(e.message(),
                  "Failed to validate iHexRow:\n-:020000040001F8\n\n With checksum: 249 | F8");
    }
}

TEST(IHexImage, AddressesAndWordsAsDocumented) {
    const iHex hex = parse(":020000040001F9\n:0400100078563412D8\n:00000001FF\n");
    ASSERT_EQ(hex.groups().size(), 1u);
    // The type 04 value is the upper half of the address: 0x0001 << 16 = 0x00010000. The data
    // record's offset 0x0010 is added to it, which puts the word at 0x00010010.
    EXPECT_EQ(hex.groups()[0].base_address, 0x00010000u);
    const auto words = hex.get_u32_list();
    ASSERT_EQ(words.size(), 1u);
    // The byte at the lowest address becomes the top byte of the word, so 78 56 34 12 reads
    // 0x78563412 and is not swapped to 0x12345678.
    EXPECT_EQ(words[0], AddressWord(0x00010010u, 0x78563412u));
}

TEST(IHexImage, TenBytesGiveThreeWordsWithTheTailInTheTopBytes) {
    const iHex hex = parse(":020000040000FA\n:0A0000000102030405060708090ABF\n:00000001FF\n");
    const auto words = hex.get_u32_list();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], AddressWord(0, 0x01020304u));
    EXPECT_EQ(words[1], AddressWord(4, 0x05060708u));
    // Only 09 and 0A remain for the third word. They keep the places their addresses give them, at
    // the top, and the two absent bytes read 0.
    EXPECT_EQ(words[2], AddressWord(8, 0x090A0000u));
}

TEST(IHexImage, BytesKeepTheirAddressesAcrossGapsAndDisorder) {
    // Records out of order, one starting mid-word, one after a gap: each byte
    // lands at its own address, missing bytes of a touched word read 0.
    const iHex hex = parse(
        ":020000040000FA\n"
        ":02000600AABB93\n"    // 0x06-0x07
        ":0300010011223396\n"  // 0x01-0x03
        ":01002000449B\n"      // 0x20
        "\n"                   // blank lines are skipped
        ":00000001FF\n"
        "garbage after the end is not read\n");
    const auto words = hex.get_u32_list();
    ASSERT_EQ(words.size(), 3u);
    // Address 0x00 has no data, so the top byte is 0 and 11 22 33 fill the places of 0x01 to 0x03.
    EXPECT_EQ(words[0], AddressWord(0x00, 0x00112233u));
    EXPECT_EQ(words[1], AddressWord(0x04, 0x0000AABBu));
    EXPECT_EQ(words[2], AddressWord(0x20, 0x44000000u));
    const auto blocks = hex.blocks();
    ASSERT_EQ(blocks.size(), 2u);  // 0x00-0x07, then 0x20 after the gap
    EXPECT_EQ(blocks[0].offset, 0u);
    // Bytes 0x04 and 0x05 are absent too, but the word at 0x04 is touched by 0x06, so the words at
    // 0x00 and 0x04 are adjacent and share a block. Only a gap that leaves out whole words starts
    // a new one.
    EXPECT_EQ(blocks[0].words.size(), 2u);
    EXPECT_EQ(blocks[1].offset, 0x20u);
}

TEST(IHexImage, ContiguousAlignedImageCutsInto64WordBlocks) {
    // 130 words from 0x1000: blocks of 64, 64 and 2 in order.
    std::string text = ":020000040000FA\n";
    // 520 bytes make 32 full records and one of 8 bytes, hence the + 1. The break below covers a
    // word count that fills its last record exactly: 128 words would give a count of 0 at i = 32.
    for (int i = 0; i < 130 * 4 / 16 + 1; ++i) {
        const int count = std::min(16, 130 * 4 - i * 16);
        if (count <= 0) break;
        iHexRow row;
        row.bytecount = static_cast<std::uint8_t>(count);
        row.offset = static_cast<std::uint16_t>(0x1000 + i * 16);
        for (int b = 0; b < count; ++b) {
            // Word k reads 0xA0A1A2kk.
            const int index = i * 16 + b;
            row.bytelist.push_back(
                static_cast<std::uint8_t>(index % 4 == 3 ? (index / 4) & 0xFF : 0xA0 + index % 4));
        }
        // The checksum covers the count, offset and data, so it can only be computed once they are
        // all filled in; parse() would refuse the record otherwise.
        row.checksum = row.computed_checksum();
        text += row.text();
    }
    text += ":00000001FF\n";
    const iHex hex = parse(text);
    const auto blocks = hex.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].offset, 0x1000u);
    // A full block spans 64 * 4 = 0x100 bytes, which is the step between the offsets.
    EXPECT_EQ(blocks[1].offset, 0x1100u);
    EXPECT_EQ(blocks[2].offset, 0x1200u);
    EXPECT_EQ(blocks[2].words.size(), 2u);
    // Block 1 starts at word 64, whose last byte is 0x40; word 1 of block 2 is word 129, or 0x81.
    EXPECT_EQ(blocks[1].words[0], 0xA0A1A240u);
    EXPECT_EQ(blocks[2].words[1], 0xA0A1A281u);
    // chunks() of the word list gives the same cut for such an image.
    const auto cut = chunks(hex.get_u32_list(), 64);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[2].front().first, 0x1200u);
}

TEST(IHexImage, TypeTwoSetsSegmentBaseAndStartAddressesAreNotData) {
    const iHex hex = parse(
        ":0400000312345678E5\n"  // type 03: CS 0x1234, IP 0x5678
        ":020000021000EC\n"      // base 0x10000
        ":0400000001020304F2\n"
        ":00000001FF\n");
    // A type 03 start address is CS * 16 + IP: 0x12340 + 0x5678 = 0x179B8. It is accepted before
    // any extended address record, unlike data.
    EXPECT_EQ(hex.start_address(), 0x12340u + 0x5678u);
    ASSERT_EQ(hex.ranges().size(), 1u);
    // The type 02 value is a segment, so the base is 0x1000 * 16 = 0x10000.
    EXPECT_EQ(hex.ranges()[0].start, 0x10000u);
    // Just the type 00 record counts; the four bytes of the start address record stay out of the
    // image.
    EXPECT_EQ(hex.byte_count(), 4u);
}

struct BadHexCase {
    const char* name;
    std::string text;
    int line;
    const char* message;
};

TEST(IHexImage, BadFilesNameTheLineAndTheFault) {
    const std::string ext = ":020000040000FA\n";
    const std::vector<BadHexCase> cases = {
        {"no colon", ext + "0100000001FE\n:00000001FF\n", 2, "Invalid row start"},
        {"odd digit count", ext + ":0100000001FE0\n:00000001FF\n", 2,
         "odd number of hexadecimal digits"},
        {"non-hex digit", ext + ":01000000G1FE\n:00000001FF\n", 2,
         "'G' at column 10 is not a hexadecimal digit"},
        {"too short", ext + ":0000FF\n:00000001FF\n", 2, "record too short"},
        {"count above data", ext + ":0200000001FD\n:00000001FF\n", 2,
         "byte count 2 does not match the 1 data bytes"},
        {"count below data", ext + ":000000000101FE\n:00000001FF\n", 2,
         "byte count 0 does not match the 2"},
        {"bad checksum", ext + ":0100000001FF\n:00000001FF\n", 2, "With checksum: 254 | FF"},
        {"type above 5", ext + ":00000006FA\n:00000001FF\n", 2, "unknown record type 6"},
        {"04 with 1 byte", ":0100000400FB\n:00000001FF\n", 1,
         "extended linear address (04) record needs exactly 2"},
        {"02 with 3 bytes", ":03000002000000FB\n:00000001FF\n", 1,
         "extended segment address (02) record needs exactly 2"},
        {"05 with 2 bytes", ":020000050000F9\n" + ext + ":00000001FF\n", 1,
         "start linear address (05) record needs exactly 4"},
        {"EOF with data", ext + ":01000001AA54\n", 2, "EOF record carries 1 data bytes"},
        {"truncated", ext + ":0100000001FE\n", 2, "no EOF record: the file is truncated"},
        {"empty file", "", 0, "no EOF record"},
        {"data before address", ":0100000001FE\n" + ext + ":00000001FF\n", 1,
         "data record before any extended address"},
        {"overlap", ext + ":0400000001020304F2\n:02000200AABB97\n:00000001FF\n", 3,
         "overlap at 0x00000002 with the data of line 2"},
        {"beyond 4 GiB", ":02000004FFFFFC\n:02FFFF00AABB9B\n:00000001FF\n", 2,
         "reaches beyond 0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse(c.text);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test at the first one.
            ADD_FAILURE() << "accepted";
        } catch (const IHexError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
            if (c.line > 0)
                EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0),
                          0u);
        }
    }
}

// Expected figures for one file. start is optional because a file without a start address record
// must give nullopt, which differs from a start address of 0.
struct RealFileCase {
    const char* file;
    std::size_t bytes;
    std::size_t blocks;
    std::uint32_t first_offset;
    std::optional<std::uint32_t> start;
};

TEST(IHexFiles, RealImagesPackAsExpected) {
    const std::vector<RealFileCase> cases = {
        {"daplink/kl26z_daplink_bl.hex", 22080, 87, 0x0000, 0xC1},
        {"daplink/0243_kl26z_microbit_0x8000.hex", 97280, 380, 0x8000, 0x80C1},
        {"fhunleth-intel_hex/test.hex", 72, 1, 0x0000, std::nullopt},
        {"bincopy/issue_4_in.hex", 7, 2, 0x1000C, std::nullopt},
        {"bincopy/empty_main.hex", 1667, 9, 0x400238, 0x00400400},
        {"python-intelhex/hex64k.hex", 2, 2, 0x0000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const IHexFile file = IHexFile::read(fixture(c.file));
        const iHex& hex = file.image;
        EXPECT_EQ(hex.byte_count(), c.bytes);
        const auto blocks = hex.blocks();
        // An ASSERT, because front() below needs at least one block. For a gapless image the count
        // is the size over 256 bytes, rounded up: 22080 / 256 = 86.25 gives 87.
        ASSERT_EQ(blocks.size(), c.blocks);
        EXPECT_EQ(blocks.front().offset, c.first_offset);
        EXPECT_EQ(hex.start_address(), c.start);
        // Blocks ascend, hold at most 64 words, and carry every data byte.
        std::size_t words = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_LE(blocks[i].words.size(), 64u);
            EXPECT_EQ(blocks[i].offset % 4, 0u);
            // The right side is the address of the previous block's last word. With offsets that
            // are multiples of 4, being greater than it means the blocks cannot share a word.
            if (i > 0)
                EXPECT_GT(blocks[i].offset,
                          blocks[i - 1].offset + 4 * (blocks[i - 1].words.size() - 1));
            words += blocks[i].words.size();
        }
        // Equal totals show that cutting into blocks neither loses nor repeats words.
        EXPECT_EQ(words, hex.get_u32_list().size());
    }
}

TEST(IHexFiles, DaplinkStartAddressIsNotFlashedAndWordsAreBigEndian) {
    const IHexFile file = IHexFile::read(fixture("daplink/kl26z_daplink_bl.hex"));
    const auto words = file.image.get_u32_list();
    // First record: 381E0020 E50D0000 ...
    EXPECT_EQ(words[0], AddressWord(0, 0x381E0020u));
    EXPECT_EQ(words[1], AddressWord(4, 0xE50D0000u));
    // 22080 bytes from 0 end at 0x563F, so the last word starts at 0x563C. The range end in the
    // summary is that last byte, not the one after it.
    EXPECT_EQ(words.back().first, 0x563Cu);
    const auto summary = file.summary_json();
    EXPECT_EQ(summary["ranges"].size(), 1u);
    EXPECT_EQ(summary["ranges"][0]["end"], "0x0000563F");
    EXPECT_EQ(summary["start_address"], "0x000000C1");
    EXPECT_EQ(summary["crc32"], "0x5BEF793F");
    EXPECT_EQ(summary["records"]["05"], 1);
    EXPECT_EQ(summary["sha256"].get<std::string>().size(), 64u);
}

TEST(IHexFiles, MicrobitStartRecordComesFirst) {
    const IHexFile file = IHexFile::read(fixture("daplink/0243_kl26z_microbit_0x8000.hex"));
    // The image runs from 0x8000 past 0x10000, so it needs two bases and has two groups. ranges()
    // still joins them, since the addresses continue without a gap: 0x8000 + 97280 - 1 = 0x1FBFF.
    EXPECT_EQ(file.image.groups().size(), 2u);
    EXPECT_EQ(file.image.ranges().size(), 1u);
    EXPECT_EQ(file.image.ranges()[0].end(), 0x1FBFFu);
}

TEST(IHexFiles, GappedBytesStayInPlace) {
    // Runs 0x00-0x19, 0x1B-0x29, 0x2B-0x49: one 19-word block with the gap
    // bytes 0 and the later bytes at their own addresses.
    const IHexFile file = IHexFile::read(fixture("fhunleth-intel_hex/test.hex"));
    const auto blocks = file.image.blocks();
    ASSERT_EQ(blocks.size(), 1u);
    // The last byte is at 0x49, so 74 bytes are spanned; 18.5 words round up to 19.
    ASSERT_EQ(blocks[0].words.size(), 19u);
    // 0x18: bytes 0x18, 0x19 of the first run, 0x1A missing, 0x1B = 0x02.
    EXPECT_EQ(blocks[0].words[6], 0x0B000002u);
    EXPECT_EQ(blocks[0].words[18], 0x20220000u);  // 0x48-0x49 end the last run
}

TEST(IHexFiles, BadRealFilesAreRefusedWithTheirLine) {
    struct Case {
        const char* file;
        int line;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"fhunleth-intel_hex/test-badchecksum.hex", 4, "With checksum: 128 | 81"},
             {"bincopy/in_16bits_word_padding.hex", 3, "overlap at 0x003DC004"},
             {"bincopy/in_blank_lines.hex", 2, "data record before any extended address"},
             {"python-intelhex/hex_rectype3.hex", 2, "data record before any extended address"},
         }) {
        SCOPED_TRACE(c.file);
        try {
            IHexFile::read(fixture(c.file));
            ADD_FAILURE() << "accepted";
        } catch (const IHexError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
        }
    }
    EXPECT_THROW(IHexFile::read(fixture("missing.hex")), std::runtime_error);
    const IHexFile empty = IHexFile::read(fixture("python-intelhex/hex_empty_file.hex"));
    // An image without data is accepted here, whereas empty text is refused above for its lack of
    // an EOF record.
    EXPECT_EQ(empty.image.byte_count(), 0u);
    EXPECT_TRUE(empty.image.blocks().empty());
}

// Type 02 images under the GPL stay outside the project; read them when the
// shared test data is there.
TEST(IHexFiles, SegmentAddressedGplImages) {
    const std::string dir = std::string(DRAVIK_SHARED_TESTDATA) + "/ihex/arduino-avr-bootloaders/";
    // GTEST_SKIP returns from the test, so nothing below runs without the folder.
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "skipped: " << dir << " is absent";
    struct Case {
        const char* file;
        std::uint32_t first, last;
        std::size_t bytes;
        std::uint32_t start;
    };
    // last is inclusive, so the sizes can be checked by hand: 0x3FD1D - 0x3E000 + 1 = 7454.
    for (const Case& c :
         std::vector<Case>{{"stk500boot_v2_mega2560.hex", 0x3E000, 0x3FD1D, 7454, 0x3E000},
                           {"ATmegaBOOT_168_atmega1280.hex", 0x1F000, 0x1FF15, 3862, 0x1F000}}) {
        SCOPED_TRACE(c.file);
        const IHexFile file = IHexFile::read(dir + c.file);
        ASSERT_EQ(file.image.ranges().size(), 1u);
        EXPECT_EQ(file.image.ranges()[0].start, c.first);
        EXPECT_EQ(file.image.ranges()[0].end(), c.last);
        EXPECT_EQ(file.image.byte_count(), c.bytes);
        EXPECT_EQ(file.image.start_address(), c.start);
        EXPECT_EQ(file.image.blocks().front().offset, c.first);
    }
}
