/*
 * Checks the line reader on files written to a temporary directory. The helper drains a reader
 * through next and puts a marker in place of each line flagged as overlong, so a whole file can be
 * compared as one list. Counting ahead is tested separately.
 */
#include "store/log_line_reader.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace dravik::test {
namespace {

std::vector<std::string> read_all(const std::string& path, std::size_t cap) {
    LogLineReader reader(path, cap);
    std::vector<std::string> out;
    std::string_view line;
    bool overlong = false;
    while (reader.next(line, overlong)) out.push_back(overlong ? "<overlong>" : std::string(line));
    return out;
}

// A line exactly at the cap is kept: with a cap of 5, 12345 passes and 123456 is flagged, and
// reading goes on with the next line.
TEST(LogLineReader, SplitsLinesAndSkipsOverlongOnes) {
    TempDir dir;
    const std::string big(3'000'000, '7');  // longer than the reader's 1 MiB chunk
    const struct {
        std::string text;
        std::size_t cap;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\r\nc", 100, {"a", "b", "c"}},
        {"a\n\nb\n", 100, {"a", "", "b"}},
        {"", 100, {}},
        {"12345\n123456\n1\n", 5, {"12345", "<overlong>", "1"}},
        {"x\n" + big + "\ny\n", 4'000'000, {"x", big, "y"}},
        {"x\n" + big + "\ny", 1000, {"x", "<overlong>", "y"}},
        {"x\n" + big, 1000, {"x", "<overlong>"}},
    };
    for (const auto& c : cases) {
        write_text(dir.file("f.log"), c.text);
        EXPECT_EQ(read_all(dir.file("f.log"), c.cap), c.lines) << c.text.substr(0, 20);
    }
}

TEST(LogLineReader, CountsTheRemainingLinesWithoutMovingOn) {
    TempDir dir;
    write_text(dir.file("f.log"), "h\n1\n2\n3");
    LogLineReader reader(dir.file("f.log"));
    std::string_view line;
    bool overlong = false;
    ASSERT_TRUE(reader.next(line, overlong));
    // The last line counts although it has no line end, and the next read must still return the
    // first of the three.
    EXPECT_EQ(reader.count_remaining_lines(), 3u);
    ASSERT_TRUE(reader.next(line, overlong));
    EXPECT_EQ(line, "1");
    EXPECT_FALSE(LogLineReader(dir.file("missing.log")).is_open());
}

}  // namespace
}  // namespace dravik::test
