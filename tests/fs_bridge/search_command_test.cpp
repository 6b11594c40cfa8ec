#include "fs_test_helpers.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>

namespace {

using aerie::Json;
using namespace kestrune::testing;

class SearchCommand : public ::testing::Test {
protected:
    Json search(const Json& query, const Json& limit = nullptr) {
        Json args{{"vaultPath", vault.path().string()}};
        if (!query.is_null())
            args["query"] = query;
        if (!limit.is_null())
            args["limit"] = limit;
        auto answer = page.call("fs_search_vault_files", args);
        EXPECT_TRUE(answer.ok) << answer.error();
        return answer.value;
    }
    static std::vector<std::string> relative_paths(const Json& hits) {
        std::vector<std::string> paths;
        for (const auto& h : hits)
            paths.push_back(h["relativePath"]);
        return paths;
    }

    TestPage page;
    TempDir vault;
};

TEST_F(SearchCommand, FileNameSearchRanksRipgrepsListing) {
    for (std::string path : {"README", "readme", "docs/ReadMe.md", "other.md", ".hidden/readme",
                             "node_modules/readme", "build/readme", "dist/readme.md"})
        write_bytes(vault / path, "text");
    auto hits = search("readme");
    EXPECT_EQ(relative_paths(hits),
              (std::vector<std::string>{"README", "readme", ".hidden/readme", "docs/ReadMe.md"}));
    EXPECT_EQ(hits[3], (Json{{"name", "ReadMe.md"},
                             {"relativePath", "docs/ReadMe.md"},
                             {"fullPath", vault.path().string() + "/docs/ReadMe.md"}}));
    EXPECT_EQ(search("readme", 2).size(), 2u);
    EXPECT_EQ(search("", 3).size(), 3u);
    EXPECT_EQ(search(nullptr).size(), 5u);
}

TEST_F(SearchCommand, ContentSearchReadsRipgrepsMatches) {
    write_bytes(vault / "notes/a.md", "intro\n   export const foo: number = 1;  \r\nend\n");
    write_bytes(vault / "many.md", "foo\nfoo\nfoo\nfoo\nfoo\n");
    auto hits = search("?foo");
    ASSERT_EQ(hits.size(), 4u) << hits.dump(); // at most three lines of one file
    for (const auto& hit : hits) {
        if (hit["relativePath"] != "notes/a.md")
            continue;
        EXPECT_EQ(hit, (Json{{"name", "a.md"},
                             {"relativePath", "notes/a.md"},
                             {"fullPath", vault.path().string() + "/notes/a.md"},
                             {"lineNumber", 2},
                             {"snippet", "export const foo: number = 1;"},
                             {"isContentMatch", true}}));
    }
    EXPECT_EQ(search("?FOO", 2).size(), 2u);
    EXPECT_EQ(search("'const foo'").size(), 1u);
}

TEST_F(SearchCommand, ContentSearchWithoutMatchesSearchesFileNamesOfTheRawQuery) {
    write_bytes(vault / "?nowhere.md", "nothing inside");
    auto hits = search("?nowhere");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["name"], "?nowhere.md");
    EXPECT_FALSE(hits[0].contains("isContentMatch"));
}

TEST_F(SearchCommand, LimitZeroMissingVaultsAndBadLimits) {
    write_bytes(vault / "foo.md", "foo");
    for (std::string query : {"foo", "?foo", ""})
        EXPECT_EQ(search(query, 0), Json::array()) << query;
    for (auto missing : {vault / "missing", vault / "foo.md"}) {
        auto answer = page.call("fs_search_vault_files", Json{{"vaultPath", missing.string()}});
        EXPECT_EQ(answer.value, Json::array()) << missing;
    }
    auto bad = page.call("fs_search_vault_files",
                         Json{{"vaultPath", vault.path().string()}, {"limit", -1}});
    EXPECT_EQ(bad.error(), "invalid args `limit` for command `fs_search_vault_files`: invalid "
                           "value: integer `-1`, expected u64");
}

} // namespace
