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

TEST(SearchMode, ContentLinesNeedAPathANumberAndText) {
    auto hit = parse_content_line("notes/a.md:12:   key: value  ", "/v");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "a.md");
    EXPECT_EQ(hit->relative_path, "notes/a.md");
    EXPECT_EQ(hit->full_path, "/v/notes/a.md");
    EXPECT_EQ(hit->line_number, 12u);
    EXPECT_EQ(hit->snippet, "key: value");
    EXPECT_EQ(hit->is_content_match, true);

    auto top = parse_content_line("top.md:+3:", "/v/");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, "top.md");
    EXPECT_EQ(top->full_path, "/v/top.md");
    EXPECT_EQ(top->line_number, 3u);
    EXPECT_EQ(top->snippet, "");

    for (std::string skipped : {"a.md:x:text", "a.md: 1:text", "a.md:12", "no colons", "a.md::t",
                                "a.md:-1:t", "a.md:99999999999999999999:t"})
        EXPECT_FALSE(parse_content_line(skipped, "/v")) << skipped;
}

TEST(FileNameScore, RanksNamesAgainstTheQuery) {
    struct Case {
        std::string name, path, query;
        std::int32_t score;
    };
    std::string long_name(80, 'x');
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_name_score(c.name, c.path, make_name_query(c.query)), c.score)
            << c.name << " / " << c.query;
}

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
        EXPECT_FALSE(h.hit.line_number || h.hit.snippet || h.hit.is_content_match);
    }
    auto found = walk("notes");
    EXPECT_EQ(relative_paths(found),
              (std::set<std::string>{"Build/notes.md", "docs/deep/notes.md", "notes.md"}));
    for (const auto& h : found)
        EXPECT_EQ(h.score,
                  file_name_score(h.hit.name, h.hit.relative_path, make_name_query("notes")));
}

TEST_F(Walker, FollowsLinksButNeverBackIntoTheTree) {
    write_bytes(vault / "inner/a.md", "a");
    TempDir outside;
    write_bytes(outside / "b.md", "b");
    std::filesystem::create_directory_symlink(vault.path(), vault / "inner/loop");
    std::filesystem::create_directory_symlink(outside.path(), vault / "elsewhere");
    auto hits = walk(".md");
    EXPECT_EQ(relative_paths(hits), (std::set<std::string>{"inner/a.md", "elsewhere/b.md"}));
    EXPECT_EQ(hits.size(), 2u);
}

TEST_F(Walker, StopsCollectingAtItsBounds) {
    for (int i = 0; i < 60; ++i)
        write_bytes(vault / ("f" + std::to_string(i) + ".md"), "");
    EXPECT_EQ(walk("").size(), 50u);
    EXPECT_EQ(walk("f").size(), 60u);

    // A folder is not read once 1000 hits are held: of two folders of 1000 matches, whichever
    // comes second is left out.
    TempDir big;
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
    std::vector<std::string> absent{(vault / "no-such-rg").string(), "kestrune-no-such-rg"};
    auto hits = search_vault(vault.path().string(), "readme", 50, absent);
    std::vector<std::string> order;
    for (const auto& h : hits)
        order.push_back(h.relative_path);
    EXPECT_EQ(order, (std::vector<std::string>{"README", "readme", "docs/ReadMe.md"}));
    EXPECT_EQ(search_vault(vault.path().string(), "readme", 2, absent).size(), 2u);
    // Without ripgrep a content query is matched against file names, as written.
    EXPECT_TRUE(search_vault(vault.path().string(), "?readme", 50, absent).empty());
    EXPECT_EQ(search_vault(vault.path().string(), "", 3, absent).size(), 3u);
}

} // namespace
