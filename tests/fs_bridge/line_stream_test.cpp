#include "fs_bridge/line_stream.hpp"

#include <gtest/gtest.h>

namespace {

using kestrune::fs_bridge::LineStream;

// The lines of `pieces` fed one after another.
std::vector<std::string> lines_of(const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    LineStream stream([&](std::string_view line) { lines.emplace_back(line); });
    for (const auto& piece : pieces)
        stream.feed(piece);
    stream.finish();
    return lines;
}

TEST(LineStream, CutsLinesWhereverThePiecesEnd) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(lines_of({"a\nb\r\nc"}), (Lines{"a", "b", "c"}));
    EXPECT_EQ(lines_of({"a\n\n"}), (Lines{"a", ""}));
    EXPECT_EQ(lines_of({"par", "tial\r", "\nnext\n"}), (Lines{"partial", "next"}));
    EXPECT_EQ(lines_of({"end\r"}), (Lines{"end\r"})); // only a "\r" before "\n" goes
    EXPECT_EQ(lines_of({""}), Lines{});
    // A sequence cut between pieces is whole again; a bad one is replaced.
    EXPECT_EQ(lines_of({"caf\xC3", "\xA9\nbad\xFF\n"}), (Lines{"caf\xC3\xA9", "bad\xEF\xBF\xBD"}));
}

} // namespace
