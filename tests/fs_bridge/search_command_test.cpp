/*
 * Drives the fs_search_vault_files command through a TestPage against a fresh temporary vault and
 * checks the JSON hits it returns. The fixture's search helper builds the argument object and
 * fails the test on an error answer, and relative_paths keeps the hits' order so that ranking is
 * compared as well as membership. The tests cover file-name ranking and skipped tool folders,
 * content search chosen by a leading "?" or by quotes, the fallback to a name search, paths that
 * hold colons, line breaks and spaces, folders the search cannot read, and zero, missing and
 * negative limits.
 */
#include "fs_test_helpers.hpp"
#include "test_page.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

using aerie::Json;
using namespace kestrune::testing;

class SearchCommand : public ::testing::Test {
protected:
    // A null query or limit is left out of the arguments instead of being sent as JSON null, so
    // search(nullptr) exercises a missing query and the default limit. On an error answer the
    // EXPECT fails but the value is still returned, so the caller's own checks still run.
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
    // Keeps the order of the hits, so an EXPECT_EQ against a vector also checks the ranking.
    static std::vector<std::string> relative_paths(const Json& hits) {
        std::vector<std::string> paths;
        for (const auto& h : hits)
            paths.push_back(h["relativePath"]);
        return paths;
    }

    TestPage page;
    TempDir vault;
};

// Only the four expected names come back: node_modules, build and dist are skipped, other.md does
// not match, and .hidden/readme is kept. README ranks above readme because the parts test scores
// README at 7548 and readme at 5548, and docs/ReadMe.md at 3039.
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
    // A missing query lists every file that is not skipped. Here that is the five files outside
    // node_modules, build and dist.
    EXPECT_EQ(search(nullptr).size(), 5u);
}

TEST_F(SearchCommand, ContentSearchReadsRipgrepsMatches) {
    write_bytes(vault / "notes/a.md", "intro\n   export const foo: number = 1;  \r\nend\n");
    // notes/a.md gives one hit and many.md gives three of its five matching lines, so the total is
    // the four asserted below.
    write_bytes(vault / "many.md", "foo\nfoo\nfoo\nfoo\nfoo\n");
    auto hits = search("?foo");
    ASSERT_EQ(hits.size(), 4u) << hits.dump(); // at most three lines of one file
    for (const auto& hit : hits) {
        if (hit["relativePath"] != "notes/a.md")
            continue;
        // The matched line has padding and ends in "\r\n". The expected snippet has both sides
        // trimmed, including the carriage return, and lineNumber counts from 1, so the second line
        // gives 2.
        EXPECT_EQ(hit, (Json{{"name", "a.md"},
                             {"relativePath", "notes/a.md"},
                             {"fullPath", vault.path().string() + "/notes/a.md"},
                             {"lineNumber", 2},
                             {"snippet", "export const foo: number = 1;"},
                             {"isContentMatch", true}}));
    }
    // "?FOO" still finds the lower-case foo lines, so this content search ignores case. The limit
    // of 2 cuts the four hits down to two.
    EXPECT_EQ(search("?FOO", 2).size(), 2u);
    // Inside quotes the space is part of one phrase. Only notes/a.md holds "const foo", so exactly
    // one hit comes back.
    EXPECT_EQ(search("'const foo'").size(), 1u);
}

// The file's content does not hold "nowhere", so the content search finds nothing. The whole
// query, "?" included, is then used as a file name, and the hit is a name hit with no
// isContentMatch member.
TEST_F(SearchCommand, ContentSearchWithoutMatchesSearchesFileNamesOfTheRawQuery) {
    write_bytes(vault / "?nowhere.md", "nothing inside");
    auto hits = search("?nowhere");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["name"], "?nowhere.md");
    EXPECT_FALSE(hits[0].contains("isContentMatch"));
}

// Each name holds something that could split a "path:line:text" line in the wrong place: digits
// between colons, a line break, spaces at the ends, or a carriage return under a folder whose name
// has a colon. Every name must come back whole from both the content search and the name search.
TEST_F(SearchCommand, PathsAreReadWholeWhateverTheyHold) {
    struct Case {
        std::string name, name_query;
    };
    std::vector<Case> cases{
        {"Meeting 10:30 note.md", "meeting"}, {"x:12:y note.md", "y note"},
        {"line\nbreak.md", "break"},          {" spaced .md", "spaced"},
        {"deep/a:b/c\r.md", "c\r"},
    };
    for (const auto& c : cases)
        write_bytes(vault / c.name, "first\n  the needle here \n");
    // A match in a binary file makes ripgrep print a warning line that carries no NUL.
    write_bytes(vault / "big.bin",
                "needle\n" + std::string(200000, 'a') + "\n" + std::string(1, '\0') + "needle\n");

    std::set<std::string> content_paths;
    for (const auto& hit : search("?needle")) {
        std::string path = hit["relativePath"];
        content_paths.insert(path);
        EXPECT_EQ(hit["fullPath"], (vault / path).string());
        EXPECT_TRUE(std::filesystem::exists(vault / path)) << path;
        EXPECT_EQ(hit["lineNumber"], path == "big.bin" ? 1 : 2) << path;
    }
    // The set must be exactly the five names plus big.bin, so the warning line about the binary
    // file must not turn into a hit of its own.
    std::set<std::string> expected{"big.bin"};
    for (const auto& c : cases)
        expected.insert(c.name);
    EXPECT_EQ(content_paths, expected);

    // Each name_query must rank its own file first, with a fullPath built from the same unsplit
    // name.
    for (const auto& c : cases) {
        auto hits = search(c.name_query);
        ASSERT_FALSE(hits.empty()) << c.name_query;
        EXPECT_EQ(hits[0]["relativePath"], c.name) << c.name_query;
        EXPECT_EQ(hits[0]["fullPath"], (vault / c.name).string()) << c.name_query;
    }
}

// Takes away the rights of the superuser for the life of the object, so that permissions hold
// for the test's own process and the programs it starts, as they hold for an ordinary user.
class AsOrdinaryUser {
public:
    // The user is switched only when the effective uid is 0. A failed switch is a non-fatal test
    // failure, so the test goes on under the current user.
    AsOrdinaryUser() : was_root_(geteuid() == 0) {
        if (was_root_ && seteuid(65534) != 0)
            ADD_FAILURE() << "cannot change the effective user";
    }
    // If root cannot be restored, the process stops instead of letting the later tests run under
    // the reduced user. Copying is deleted so that only one object ever restores the uid.
    ~AsOrdinaryUser() {
        if (was_root_ && seteuid(0) != 0)
            std::abort();
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    // Remembered so that a run that was not root neither switches nor restores.
    bool was_root_;
};

TEST_F(SearchCommand, AFolderRipgrepCannotReadHidesNothingElse) {
    write_bytes(vault / "open/a.md", "the needle");
    write_bytes(vault / ".hidden/readme.md", "x");
    write_bytes(vault / "locked/b.md", "the needle");
    // Opens the vault root to group and others, so a process that does not own it can list and
    // enter it while only locked stays closed.
    std::filesystem::permissions(
        vault.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
    std::filesystem::permissions(vault / "locked", std::filesystem::perms::none);
    struct Case {
        std::string query;
        std::vector<std::string> paths;
    };
    // Each query must still find what lies outside locked. locked/b.md must never appear, even
    // though it holds the needle, and .hidden is still searched by name.
    std::vector<Case> cases{
        {"?needle", {"open/a.md"}},
        {"'needle'", {"open/a.md"}},
        {"readme", {".hidden/readme.md"}},
        {"a.md", {"open/a.md"}},
    };
    {
        // The inner scope ends before the permissions are reset below, so the superuser's rights
        // are back when locked is given owner rights again.
        AsOrdinaryUser ordinary;
        for (const auto& c : cases)
            EXPECT_EQ(relative_paths(search(c.query)), c.paths) << c.query;
    }
    // Gives owner rights back to locked so the folder can be entered and removed once the test
    // ends.
    std::filesystem::permissions(vault / "locked", std::filesystem::perms::owner_all);
}

TEST_F(SearchCommand, LimitZeroMissingVaultsAndBadLimits) {
    write_bytes(vault / "foo.md", "foo");
    // A limit of 0 gives an empty array for a name query, a content query and an empty query
    // alike.
    for (std::string query : {"foo", "?foo", ""})
        EXPECT_EQ(search(query, 0), Json::array()) << query;
    // A vault path that does not exist, and one that names a regular file, both give an empty
    // array instead of an error.
    for (auto missing : {vault / "missing", vault / "foo.md"}) {
        auto answer = page.call("fs_search_vault_files", Json{{"vaultPath", missing.string()}});
        EXPECT_EQ(answer.value, Json::array()) << missing;
    }
    // limit is decoded as an unsigned 64-bit integer, so -1 is rejected with this exact message
    // before any search runs.
    auto bad = page.call("fs_search_vault_files",
                         Json{{"vaultPath", vault.path().string()}, {"limit", -1}});
    EXPECT_EQ(bad.error(), "invalid args `limit` for command `fs_search_vault_files`: invalid "
                           "value: integer `-1`, expected u64");
}

} // namespace
