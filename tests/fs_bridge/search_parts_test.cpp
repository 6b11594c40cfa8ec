/*
 * Tests the vault search pieces directly, without the command layer. The tests cover how a query
 * chooses content or name mode, how one line of ripgrep output becomes a hit, how a file name is
 * scored against a query, how the fallback walker treats skipped folders, symbolic links and its
 * bounds, and how search_vault behaves when no ripgrep program can be started. The Walker fixture
 * collects ScoredHit values into a vector and turns them into a set of relative paths, so those
 * checks ignore order.
 */
#include "fs_bridge/fallback_walker.hpp"
#include "fs_bridge/file_name_score.hpp"
#include "fs_bridge/vault_search.hpp"
#include "fs_test_helpers.hpp"
#include "test_page.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace kestrune::fs_bridge;
using namespace kestrune::testing;

// From the cases: the query is trimmed first. A leading "?" then takes the rest, trimmed, as
// content text. A pair of the same quote mark takes the text between them, with its inner spaces
// kept as they are. A lone "?", empty quotes, mixed quote marks or one-sided quotes fall back to
// name mode with empty text.
TEST(SearchMode, QuestionMarkOrQuotesAskForContent) {
    struct Case {
        std::string query;
        bool content;
        std::string text;
    };
    std::vector<Case> cases{
        {"  ?  foo ", true, "foo"},
        {"?export Widget", true, "export Widget"},
        {"\"two  words \"", true, "two  words "},
        {"'single'", true, "single"},
        {" 'a' ", true, "a"},
        {"\"only start", false, ""},
        {"only end'", false, ""},
        {"\"", false, ""},
        {"'", false, ""},
        {"?", false, ""},
        {"\"\"", false, ""},
        {"'\"", false, ""},
        {"plain words", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SearchMode mode = choose_search_mode(c.query);
        EXPECT_EQ(mode.content, c.content) << c.query;
        EXPECT_EQ(mode.text, c.text) << c.query;
    }
}

// The path comes as its own argument, so colons in a name such as "x:12:y.md" never confuse the
// parser. full_path joins root and path with exactly one slash, whether or not the root ends in
// one: "/v/" gives "/v/x:12:y.md".
TEST(SearchMode, ContentMatchesNeedANumberAndText) {
    auto hit = parse_content_match("notes/a.md", "12:   key: value  ", "/v");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "a.md");
    EXPECT_EQ(hit->relative_path, "notes/a.md");
    EXPECT_EQ(hit->full_path, "/v/notes/a.md");
    EXPECT_EQ(hit->line_number, 12u);
    EXPECT_EQ(hit->snippet, "key: value");
    EXPECT_EQ(hit->is_content_match, true);

    auto top = parse_content_match("x:12:y.md", "+3:", "/v/");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, "x:12:y.md");
    EXPECT_EQ(top->full_path, "/v/x:12:y.md");
    EXPECT_EQ(top->line_number, 3u);
    EXPECT_EQ(top->snippet, "");

    // The rest of the line is skipped when there is no digit before the first colon, when there is
    // a leading space, a minus sign or no colon at all, or when the number has 20 digits and is
    // too large to hold. A leading "+" is accepted.
    for (std::string skipped :
         {"x:text", " 1:text", "12", "no colons", ":t", "-1:t", "99999999999999999999:t"})
        EXPECT_FALSE(parse_content_match("a.md", skipped, "/v")) << skipped;
}

TEST(FileNameScore, RanksNamesAgainstTheQuery) {
    struct Case {
        std::string name, path, query;
        std::int32_t score;
    };
    std::string long_name(80, 'x');
    // In every case the two subtracted terms are the name's length in bytes, capped at 50 (80 x's
    // give -50, and ÉtudeNotes.md gives -14), and 6 per path segment (x/y/z/a.md gives -24). For
    // example docs/ReadMe.md loses 9 and 12 from 2500 + 500 + 60, which gives 3039. The extra 2000
    // appears where the query begins the name's capital initials, as README's six capitals spell
    // readme.
    std::vector<Case> cases{
        {"ReadMe.md", "docs/ReadMe.md", "readme", 3039},
        {"readme", "readme", "readme", 5548},
        {"README", "README", "readme", 7548},
        {"README", "README", "missing", no_match},
        {"NoTes.md", "NoTes.md", "nt", no_match}, // initials alone never match
        {long_name, long_name, "x", 2500 + 500 + 60 - 50 - 6},
        {"foo-bar.md", "foo-bar.md", "foo bar", 1500 + 500 + 300 + 120 - 10 - 6},
        {"foo.md", "bar/foo.md", "foo bar", 500 + 120 - 6 - 12},
        {"foo.md", "foo.md", "foo bar", no_match},
        {"ÉtudeNotes.md", "ÉtudeNotes.md", "é", 2500 + 2000 + 500 + 60 - 14 - 6},
        {"a.md", "x/y/z/a.md", "A.MD", 5000 + 500 + 60 - 4 - 24},
        // Circled capitals and Roman numerals lower-case, and count as initials.
        {"Ⓐpp.md", "Ⓐpp.md", "ⓐpp", 2500 + 500 + 60 - 8 - 6},
        {"ⒶPp.md", "x/ⒶPp.md", "ⓐp", 2500 + 2000 + 500 + 60 - 8 - 12},
        {"ⅫNotes", "ⅫNotes", "ⅻn", 2500 + 2000 + 500 + 60 - 8 - 6},
        {"Ⅻ.md", "Ⅻ.md", "ⅻ", 2500 + 2000 + 500 + 60 - 6 - 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_name_score(c.name, c.path, make_name_query(c.query)), c.score)
            << c.name << " / " << c.query;
}

// lowered keeps every space, tab and padding character and changes only case, Greek capitals
// included. tokens split at the escaped sequence and at the tabs and drop empty pieces, so a query
// of only white space has no tokens.
TEST(FileNameScore, QueryIsLowerCasedAndSplitAtUnicodeWhiteSpace) {
    NameQuery query = make_name_query(" Foo\xE3\x80\x80"
                                      "BAR\t\tΣΑΣ ");
    EXPECT_EQ(query.lowered, " foo\xE3\x80\x80"
                             "bar\t\tσας ");
    EXPECT_EQ(query.tokens, (std::vector<std::string>{"foo", "bar", "σας"}));
    EXPECT_TRUE(make_name_query(" \t ").tokens.empty());
}

class Walker : public ::testing::Test {
protected:
    // Hits are appended to the vector passed in, and walker_skip_set supplies the folder names the
    // walker leaves out.
    std::vector<ScoredHit> walk(const std::string& query) {
        std::vector<ScoredHit> hits;
        walk_for_file_names(vault.path().string(), walker_skip_set(), make_name_query(query), hits);
        return hits;
    }
    std::set<std::string> relative_paths(const std::vector<ScoredHit>& hits) {
        std::set<std::string> paths;
        for (const auto& h : hits)
            paths.insert(h.hit.relative_path);
        return paths;
    }

    TempDir vault;
};

// The kept set shows that .env.example passes while .env, .github and sub/.DS_Store do not. Tool
// names are matched exactly, so Build/notes.md survives where build/notes.md does not. out and
// dist are skipped even though here they are plain files.
TEST_F(Walker, SkipsHiddenAndToolFoldersButNotLookAlikes) {
    for (std::string path : {".env.example", ".env", ".github/notes.md", "build/notes.md", "out",
                             "coverage/x.md", "dist", "node_modules/a/notes.md", "Build/notes.md",
                             "docs/deep/notes.md", "notes.md", "sub/.DS_Store"})
        write_bytes(vault / path, "x");
    auto all = walk("");
    EXPECT_EQ(relative_paths(all), (std::set<std::string>{".env.example", "Build/notes.md",
                                                          "docs/deep/notes.md", "notes.md"}));
    for (const auto& h : all) {
        EXPECT_EQ(h.hit.full_path, vault.path().string() + "/" + h.hit.relative_path);
        // The walker only matches names, so its hits never carry a line number, a snippet or the
        // content flag.
        EXPECT_FALSE(h.hit.line_number || h.hit.snippet || h.hit.is_content_match);
    }
    auto found = walk("notes");
    EXPECT_EQ(relative_paths(found),
              (std::set<std::string>{"Build/notes.md", "docs/deep/notes.md", "notes.md"}));
    // The walker stores exactly the score that file_name_score gives for the same name, path and
    // query.
    for (const auto& h : found)
        EXPECT_EQ(h.score,
                  file_name_score(h.hit.name, h.hit.relative_path, make_name_query("notes")));
}

TEST_F(Walker, ReadsEveryRealFolderOnceAndPrefersItsOwnPath) {
    struct Link {
        std::string at, target; // a target that begins with "/" lies outside the vault
    };
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::vector<Link> links;
        std::multiset<std::string> expected;
    };
    // Each case builds a fresh tree and outside folder. A folder reached both directly and through
    // links is listed once, under its own path: archive and zz both name notes, yet only
    // notes/n.md appears. The 12 links between the four folders add nothing, and the loop back to
    // the root is not followed.
    std::vector<Case> cases{
        {"a link back to the root", {"inner/a.md"}, {{"inner/loop", "."}}, {"inner/a.md"}},
        {"a link to a folder outside", {"a.md"}, {{"elsewhere", "/"}}, {"a.md", "elsewhere/b.md"}},
        {"a link beside the folder it names",
         {"notes/n.md"},
         {{"archive", "notes"}, {"zz", "notes"}},
         {"notes/n.md"}},
        {"four folders, each linking to every other",
         {"d1/n1.md", "d2/n2.md", "d3/n3.md", "d4/n4.md"},
         {{"d1/to2", "d2"},
          {"d1/to3", "d3"},
          {"d1/to4", "d4"},
          {"d2/to1", "d1"},
          {"d2/to3", "d3"},
          {"d2/to4", "d4"},
          {"d3/to1", "d1"},
          {"d3/to2", "d2"},
          {"d3/to4", "d4"},
          {"d4/to1", "d1"},
          {"d4/to2", "d2"},
          {"d4/to3", "d3"}},
         {"d1/n1.md", "d2/n2.md", "d3/n3.md", "d4/n4.md"}},
    };
    for (const auto& c : cases) {
        TempDir tree, outside;
        write_bytes(outside / "b.md", "b");
        for (const auto& file : c.files)
            write_bytes(tree / file, "x");
        for (const auto& link : c.links) {
            auto target = link.target == "/" ? outside.path() : tree / link.target;
            std::filesystem::create_directory_symlink(target, tree / link.at);
        }
        std::vector<ScoredHit> hits;
        // The query ".md" matches every file that is created, so each expected multiset counts
        // every path the walker reached.
        walk_for_file_names(tree.path().string(), walker_skip_set(), make_name_query(".md"), hits);
        std::multiset<std::string> found;
        for (const auto& h : hits)
            found.insert(h.hit.relative_path);
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

// Both links name the same folder outside the vault, so its file is listed once. The test accepts
// either link's path because it does not fix which link is read first.
TEST_F(Walker, LinksOnlyToOutsideFoldersAreWalkedOnceEach) {
    TempDir outside;
    write_bytes(outside / "b.md", "b");
    std::filesystem::create_directory_symlink(outside.path(), vault / "one");
    std::filesystem::create_directory_symlink(outside.path(), vault / "two");
    auto hits = walk(".md");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].hit.relative_path == "one/b.md" || hits[0].hit.relative_path == "two/b.md")
        << hits[0].hit.relative_path;
}

TEST_F(Walker, StopsCollectingAtItsBounds) {
    for (int i = 0; i < 60; ++i)
        write_bytes(vault / ("f" + std::to_string(i) + ".md"), "");
    // An empty query lists at most 50 files, but a query that matches all 60 returns all 60, so
    // the cap of 50 applies only to listing.
    EXPECT_EQ(walk("").size(), 50u);
    EXPECT_EQ(walk("f").size(), 60u);

    // A folder is not read once 1000 hits are held: of two folders of 1000 matches, whichever
    // comes second is left out.
    TempDir big;
    // Creates 2000 empty files whose names all match "note". The hold limit of 1000 stops the
    // second folder from being read.
    for (std::string folder : {"a", "z"}) {
        std::filesystem::create_directories(big / folder);
        for (int i = 0; i < 1000; ++i)
            std::ofstream(big / folder / ("note" + std::to_string(i)));
    }
    std::vector<ScoredHit> hits;
    walk_for_file_names(big.path().string(), walker_skip_set(), make_name_query("note"), hits);
    EXPECT_EQ(hits.size(), 1000u);
}

TEST(VaultSearchWithoutRipgrep, FallsBackToWalkingTheVault) {
    TempDir vault;
    for (std::string path : {"README", "readme", "docs/ReadMe.md", "other.md", ".hidden/readme"})
        write_bytes(vault / path, "readme text");
    // Neither entry can be started: one is a path in the vault that does not exist, and the other
    // is a bare name. search_vault therefore falls back to the walker.
    std::vector<std::string> absent{(vault / "no-such-rg").string(), "kestrune-no-such-rg"};
    auto hits = search_vault(vault.path().string(), "readme", 50, absent);
    std::vector<std::string> order;
    for (const auto& h : hits)
        order.push_back(h.relative_path);
    // The order follows the scores 7548, 5548 and 3039. .hidden/readme is missing here because the
    // walker skips hidden folders, while the ripgrep listing in the command test keeps it.
    EXPECT_EQ(order, (std::vector<std::string>{"README", "readme", "docs/ReadMe.md"}));
    EXPECT_EQ(search_vault(vault.path().string(), "readme", 2, absent).size(), 2u);
    // Without ripgrep a content query is matched against file names, as written.
    EXPECT_TRUE(search_vault(vault.path().string(), "?readme", 50, absent).empty());
    EXPECT_EQ(search_vault(vault.path().string(), "", 3, absent).size(), 3u);
}

} // namespace
