/*
 * Feeds LineSplitter hand-picked byte sequences and checks which lines come out and how many are
 * counted as dropped. The table-driven tests and the bulk test go through split(), which feeds a
 * piece, drains the complete lines and adds up the drops, so that a case is just input pieces and
 * expected results. The last test drives a splitter directly because it has to call clear()
 * between feeds.
 */
#include "device/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik {
namespace {

struct Outcome {
    std::vector<std::string> lines;
    std::size_t dropped = 0;
};

// Feeds the pieces one after the other, taking every complete line after each.
Outcome split(const std::vector<std::string>& pieces, std::size_t max_line,
              const std::string& terminator = "\r\n") {
    LineSplitter splitter(max_line, terminator);
    Outcome out;
    for (const auto& piece : pieces) {
        splitter.feed(piece);
        while (auto line = splitter.next_line()) out.lines.push_back(*line);
        // Taking the count also resets it to zero, so the sum over the pieces counts a dropped
        // line once.
        out.dropped += splitter.take_dropped();
        // With a cap of 10 and pieces of 3 bytes, at most 13 bytes may be held. A splitter that
        // kept storing an endless line would hold 15 after the fifth piece and fail here.
        EXPECT_LE(splitter.pending_bytes(), max_line + piece.size())
            << "held more than one capped line";
    }
    return out;
}

// The same bytes in receives of at most `size` bytes, as the socket delivers them.
std::vector<std::string> chunks(const std::string& bytes, std::size_t size) {
    std::vector<std::string> out;
    // substr() cuts the last piece short when fewer bytes are left. A size of 0 would never
    // advance i, so it must be at least 1.
    for (std::size_t i = 0; i < bytes.size(); i += size) out.push_back(bytes.substr(i, size));
    return out;
}

TEST(LineSplitter, SplitsCapsAndResumes) {
    // With a cap of 10, long10 just fits and long11 is one byte too long. The terminator does not
    // count towards the cap.
    const std::string long10(10, 'x'), long11(11, 'y');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::size_t max_line;
        std::vector<std::string> lines;
        std::size_t dropped;
    };
    const Case cases[] = {
        {"two lines in one receive",
         {"{\"a\":1}\r\n{\"b\":2}\r\n"},
         64,
         {"{\"a\":1}", "{\"b\":2}"},
         0},
        {"terminator split across receives",
         {"{\"a\":1}\r", "\n{\"b\"", ":2}\r\n"},
         64,
         {"{\"a\":1}", "{\"b\":2}"},
         0},
        {"a partial line waits for its end", {"{\"a\":"}, 64, {}, 0},
        {"empty lines come out empty", {"\r\n\r\nx\r\n"}, 64, {"", "", "x"}, 0},
        {"a lone \\n or \\r is part of the line", {"a\nb\rc\r\n"}, 64, {"a\nb\rc"}, 0},
        {"a line of exactly the cap is kept", {long10 + "\r\nok\r\n"}, 10, {long10, "ok"}, 0},
        // Found by fuzzing: the '\r' counted as part of the line.
        {"a line of exactly the cap whose \\r\\n is split",
         {long10 + "\r", "\nok\r\n"},
         10,
         {long10, "ok"},
         0},
        {"a line above the cap is dropped, the next kept", {long11 + "\r\nok\r\n"}, 10, {"ok"}, 1},
        {"dropped while it grows, then its end arrives",
         chunks(std::string(100, 'z') + "\r\nok\r\n", 3),
         10,
         {"ok"},
         1},
        {"the end of a dropped line split across receives",
         {std::string(30, 'z') + "\r", "\nok\r\n"},
         10,
         {"ok"},
         1},
        {"two long lines count twice", {long11 + "\r\n" + long11 + "\r\nend\r\n"}, 10, {"end"}, 2},
    };
    for (const auto& c : cases) {
        const Outcome got = split(c.pieces, c.max_line);
        EXPECT_EQ(got.lines, c.lines) << c.what;
        EXPECT_EQ(got.dropped, c.dropped) << c.what;
    }
}

TEST(LineSplitter, LineFeedTerminator) {
    const std::string long10(10, 'x'), long11(11, 'y');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        std::size_t dropped;
    };
    const Case cases[] = {
        {"two lines in one receive", {"{\"a\": 1}\n{\"b\": 2}\n"}, {"{\"a\": 1}", "{\"b\": 2}"}, 0},
        {"a \r stays part of the line", {"a\r\nb\n"}, {"a\r", "b"}, 0},
        {"empty lines come out empty", {"\n\nx\n"}, {"", "", "x"}, 0},
        {"a line of exactly the cap is kept", {long10 + "\nok\n"}, {long10, "ok"}, 0},
        {"a line above the cap is dropped, the next kept", {long11 + "\nok\n"}, {"ok"}, 1},
        {"dropped while it grows, then its end arrives",
         chunks(std::string(100, 'z') + "\nok\n", 3),
         {"ok"},
         1},
        {"a line split across single-byte receives",
         chunks("{\"hb\": 1}\n", 1),
         {"{\"hb\": 1}"},
         0},
    };
    for (const auto& c : cases) {
        // The cap is 10 for the whole table; the heartbeat line is 9 bytes, so it passes even when
        // it arrives byte by byte.
        const Outcome got = split(c.pieces, 10, "\n");
        EXPECT_EQ(got.lines, c.lines) << c.what;
        EXPECT_EQ(got.dropped, c.dropped) << c.what;
    }
}

TEST(LineSplitter, ManyLinesInSmallReceivesComeOutWhole) {
    std::string stream;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        // The padding grows from 0 to 49 characters and starts over, so line ends fall at shifting
        // places within the receives.
        expected.push_back("{\"n\":" + std::to_string(i) + ",\"pad\":\"" +
                           std::string(i % 50, '.') + "\"}");
        stream += expected.back() + "\r\n";
    }
    // Single-byte receives split every terminator, while 4096 bytes carry dozens of lines at once.
    for (const std::size_t size : {1u, 7u, 32u, 4096u}) {
        const Outcome got = split(chunks(stream, size), 1024);
        EXPECT_EQ(got.lines, expected) << "receives of " << size;
    }
}

TEST(LineSplitter, ClearForgetsThePartialLineAndAnOverLongOne) {
    LineSplitter splitter(8);
    // These 8 bytes fill the cap exactly. Without clear(), the "1}" that follows would make a line
    // of 10 bytes, which would be dropped.
    splitter.feed("{\"lost\":");
    splitter.clear();
    splitter.feed("1}\r\n");
    EXPECT_EQ(splitter.next_line(), "1}");
    // At 20 bytes the line is already over the cap. Without the clear() below, "ok" would count as
    // its tail and vanish with it.
    splitter.feed(std::string(20, 'q'));
    EXPECT_FALSE(splitter.next_line());
    splitter.clear();  // a silence: what follows is a new line
    splitter.feed("ok\r\n");
    EXPECT_EQ(splitter.next_line(), "ok");
    // clear() keeps the drop count: the over-long line counts once, the forgotten partial line not
    // at all.
    EXPECT_EQ(splitter.take_dropped(), 1u);
    EXPECT_EQ(splitter.take_dropped(), 0u);
}

}  // namespace
}  // namespace dravik
