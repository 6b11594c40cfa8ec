/*
 * Tests RipgrepOutputReader, which turns ripgrep output fed in arbitrary pieces into records of a
 * path and the rest of its line. In file_list shape each NUL ends a path. In matches shape a path
 * ends at a NUL and the rest runs to the line break. A callback reports whether a path names an
 * entry, which lets a path holding a line break be taken whole. Bytes that are not valid UTF-8
 * become the replacement character, and a sequence cut between pieces is joined again.
 */
#include "fs_bridge/ripgrep_output.hpp"

#include <gtest/gtest.h>
#include <set>

namespace {

using kestrune::fs_bridge::RipgrepOutputReader;
using Shape = RipgrepOutputReader::Shape;
using Records = std::vector<std::pair<std::string, std::string>>;

// Every '@' becomes NUL so the cases stay readable; a literal '@' therefore cannot appear in them.
std::string with_nuls(std::string text) {
    for (char& c : text)
        if (c == '@')
            c = '\0';
    return text;
}

// The records of `output` ('@' standing for NUL) fed in the given pieces, with the paths in
// `entries` existing.
Records records_of(Shape shape, const std::vector<std::string>& pieces,
                   const std::set<std::string>& entries = {}) {
    Records records;
    // Each record's path and rest are collected, and the entry check answers from the `entries`
    // set.
    RipgrepOutputReader reader(
        shape, [&](const RipgrepOutputReader::Record& r) { records.emplace_back(r.path, r.rest); },
        [&](std::string_view path) { return entries.contains(std::string(path)); });
    for (const auto& piece : pieces)
        reader.feed(with_nuls(piece));
    reader.finish();
    // The reader's own count must equal the records it reported.
    EXPECT_EQ(reader.records(), records.size());
    return records;
}

TEST(RipgrepOutput, FileListPathsEndAtTheirNul) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> paths;
    };
    // The cases show that colons, spaces, line breaks and a trailing CR stay part of a file_list
    // path. A name split over five pieces is joined, empty paths between NULs yield nothing, and
    // text after the last NUL is dropped at finish.
    std::vector<Case> cases{
        {{"a.md@Meeting 10:30 note.md@x:12:y note.md@"},
         {"a.md", "Meeting 10:30 note.md", "x:12:y note.md"}},
        {{"line\nbreak.md@ spaced .md @cr\r@"}, {"line\nbreak.md", " spaced .md ", "cr\r"}},
        {{"sp", "lit/na", "me.md", "@", "@next@"}, {"split/name.md", "next"}},
        {{"@@a@"}, {"a"}},         // empty paths are skipped
        {{"a@unfinished"}, {"a"}}, // a path without its NUL is not one
        {{"caf\xC3", "\xA9@bad\xFF@"}, {"caf\xC3\xA9", "bad\xEF\xBF\xBD"}},
        {{""}, {}},
    };
    for (const auto& c : cases) {
        Records expected;
        for (const auto& path : c.paths)
            expected.emplace_back(path, "");
        // Every file_list record has an empty rest.
        EXPECT_EQ(records_of(Shape::file_list, c.pieces), expected) << c.pieces[0];
    }
}

TEST(RipgrepOutput, MatchesAreAPathAndTheRestOfTheLine) {
    // The warning line has no NUL, although it begins with a file name followed by ": ".
    const std::string warning = "big.bin: WARNING: stopped searching binary file after match "
                                "(found \"\\0\" byte around offset 200008)\n";
    struct Case {
        std::vector<std::string> pieces;
        std::set<std::string> entries;
        Records records;
    };
    // The cases show that a CRLF ending loses its CR, while "2:y\r" at the end, with no line
    // break, keeps it. In the sixth case both "line\nbreak.md" and "break.md" exist after the
    // warning, and only the longer path is expected.
    std::vector<Case> cases{
        {{"Meeting 10:30 note.md@1:hello\r\nx:12:y.md@3:a: b\n"},
         {},
         {{"Meeting 10:30 note.md", "1:hello"}, {"x:12:y.md", "3:a: b"}}},
        {{"a.md@1:x\r\n", "b.md@", "2:y\r"}, {}, {{"a.md", "1:x"}, {"b.md", "2:y\r"}}},
        {{"a.md@1:one\n", "a.md", "@2:t", "wo\n"}, {}, {{"a.md", "1:one"}, {"a.md", "2:two"}}},
        // A path holding a line break is taken whole when it names an entry.
        {{"line\nbreak.md@1:x\n"}, {"line\nbreak.md"}, {{"line\nbreak.md", "1:x"}}},
        // A warning line is no record, before a path with or without a line break of its own.
        {{"big.bin@1:needle\n" + warning + "next.md@2:n\n"},
         {"next.md"},
         {{"big.bin", "1:needle"}, {"next.md", "2:n"}}},
        {{warning + "line\nbreak.md@4:n\n"},
         {"line\nbreak.md", "break.md"},
         {{"line\nbreak.md", "4:n"}}},
        {{warning, "unknown.md@5:n\n"}, {}, {{"unknown.md", "5:n"}}},
        {{"a.md@1:x\n" + warning}, {}, {{"a.md", "1:x"}}},
        {{"bad\xFF.md@1:\xC3\n"}, {}, {{"bad\xEF\xBF\xBD.md", "1:\xEF\xBF\xBD"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(records_of(Shape::matches, c.pieces, c.entries), c.records) << c.pieces[0];
}

TEST(RipgrepOutput, PiecesMayEndAnywhere) {
    // The output holds a spaced path, a CRLF ending, a path with a line break, a path with a colon
    // and a last line with no line break.
    const std::string output = "a b.md@1:x\r\nline\nbreak.md@22:y\nc:d@3:z";
    const std::set<std::string> entries{"line\nbreak.md"};
    for (Shape shape : {Shape::file_list, Shape::matches}) {
        Records whole = records_of(shape, {output}, entries);
        // Every first cut is tried, with a second cut every 5 bytes after it, so pieces may be
        // empty. Three pieces must always give the same records as one.
        for (std::size_t cut = 0; cut <= output.size(); ++cut)
            for (std::size_t second = cut; second <= output.size(); second += 5)
                EXPECT_EQ(records_of(shape,
                                     {output.substr(0, cut), output.substr(cut, second - cut),
                                      output.substr(second)},
                                     entries),
                          whole)
                    << cut << " " << second;
    }
}

} // namespace
