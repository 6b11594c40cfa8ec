#include "framework/plugins/scope.hpp"
#include "framework_page.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using aerie::Json;
using kestrune::testing::generated_test_context;
using kestrune::testing::ScopedEnv;
using kestrune::testing::TempDir;
using kestrune::testing::TestPage;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The application's folders inside a temporary home, with the framework's plugins.
class FsScope : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (home / "cache").string()};
    fs::path app_data = home / "data" / "com.kestrune.app";
    TestPage page{[](aerie::Builder& b) { kestrune::testing::add_framework_plugins(b); },
                  generated_test_context()};
};

TEST_F(FsScope, ReadsInsideTheApplicationFolders) {
    write(app_data / "notes.txt", "first\nsecond\r\n");
    auto raw = page.call("plugin:fs|read_file", Json{{"path", "$APPDATA/notes.txt"}});
    ASSERT_TRUE(raw.ok) << raw.error();
    EXPECT_TRUE(raw.raw);
    EXPECT_EQ(raw.raw_body, "first\nsecond\r\n");

    auto text = page.call("plugin:fs|read_text_file",
                          Json{{"path", "notes.txt"}, {"options", {{"baseDir", "appData"}}}});
    EXPECT_EQ(text.value, "first\nsecond\r\n");
    EXPECT_EQ(page.call("plugin:fs|read_file", Json{{"path", (app_data / "notes.txt").string()}})
                  .raw_body,
              "first\nsecond\r\n");

    auto rid = page.call("plugin:fs|read_text_file_lines", Json{{"path", "$APPDATA/notes.txt"}});
    ASSERT_TRUE(rid.ok) << rid.error();
    std::vector<Json> lines;
    for (int i = 0; i < 3; ++i)
        lines.push_back(
            page.call("plugin:fs|read_text_file_lines_next", Json{{"rid", rid.value}}).value);
    EXPECT_EQ(lines[0], (Json{{"line", "first"}, {"done", false}}));
    EXPECT_EQ(lines[1], (Json{{"line", "second"}, {"done", false}}));
    EXPECT_EQ(lines[2], (Json{{"line", nullptr}, {"done", true}}));

    auto listing = page.call("plugin:fs|read_dir", Json{{"path", "$APPDATA"}});
    ASSERT_EQ(listing.value.size(), 1u);
    EXPECT_EQ(listing.value[0]["name"], "notes.txt");
    EXPECT_EQ(listing.value[0]["isFile"], true);

    EXPECT_EQ(page.call("plugin:fs|exists", Json{{"path", "$APPDATA/missing"}}).value, false);
    EXPECT_TRUE(page.call("plugin:fs|mkdir",
                          Json{{"path", "$APPCACHE/a/b"}, {"options", {{"recursive", true}}}})
                    .ok);
    EXPECT_TRUE(fs::is_directory(home / "cache" / "com.kestrune.app" / "a" / "b"));
    EXPECT_EQ(page.call("plugin:fs|exists", Json{{"path", "$APPCACHE/a/b"}}).value, true);
}

TEST_F(FsScope, RefusesEverythingElse) {
    write(home / "vault" / "note.md", "secret");
    write(app_data / "webkit" / "cookies", "session");
    write(home / "data" / "other.txt", "next door");
    fs::create_directories(app_data);
    fs::create_symlink(home / "vault", app_data / "link");
    const std::vector<std::string> refused = {
        (home / "vault" / "note.md").string(),
        "$APPDATA/../other.txt",
        "$APPDATA/sub/../../other.txt",
        "$APPLOCALDATA/webkit/cookies",
        "$APPDATA/webkit/cookies",
        "$APPDATA/link/note.md",
        "/etc/passwd",
        "relative.txt",
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        for (const char* command : {"plugin:fs|read_file", "plugin:fs|read_text_file",
                                    "plugin:fs|exists", "plugin:fs|read_text_file_lines"}) {
            auto answer = page.call(command, Json{{"path", path}});
            EXPECT_FALSE(answer.ok);
            EXPECT_TRUE(answer.error().starts_with("forbidden path: ")) << answer.error();
        }
    }
    EXPECT_EQ(page.call("plugin:fs|read_file", Json{{"path", "$APPDATA/../other.txt"}}).error(),
              "forbidden path: " + (app_data / "../other.txt").string());
    EXPECT_TRUE(page.call("plugin:fs|mkdir", Json{{"path", "$APPDATA/../escape"}})
                    .error()
                    .starts_with("forbidden path: "));
    EXPECT_FALSE(fs::exists(home / "data" / "escape"));
}

TEST(UrlScope, OpenerAndShellPatterns) {
    TestPage page([](aerie::Builder& b) { kestrune::testing::add_framework_plugins(b); },
                  generated_test_context());
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                            "/home/user/file.txt", "HTTPS://example.com"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(page.call("plugin:opener|open_url", Json{{"url", url}}).error(),
                  "Not allowed to open url " + std::string(url));
    }
    for (const char* target : {"/home/user/file.txt", "file:///etc/passwd", "https://", "http://-x",
                               "mailto:", "ssh://host", "C:\\Windows"}) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(page.call("plugin:shell|open", Json{{"path", target}})
                        .error()
                        .starts_with("Not allowed to open " + std::string(target)));
    }
}

// Both plugins open allowed addresses with the user's default handler: here a handler of the
// test's own that writes down what it is given.
TEST(UrlScope, AllowedAddressesReachTheDefaultHandler) {
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    fs::path record = home / "opened.txt";
    write(home / "data" / "applications" / "record-url.desktop",
          "[Desktop Entry]\nType=Application\nName=Record\nExec=sh -c 'echo \"$1\" >> " +
              record.string() +
              "' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
    write(home / "config" / "mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=record-url.desktop\n"
          "x-scheme-handler/mailto=record-url.desktop\n");

    TestPage page([](aerie::Builder& b) { kestrune::testing::add_framework_plugins(b); },
                  generated_test_context());
    auto opened = page.call("plugin:opener|open_url", Json{{"url", "https://example.com/a?b=1"}});
    EXPECT_TRUE(opened.ok) << opened.error();
    auto shell = page.call("plugin:shell|open", Json{{"path", "mailto:team@example.com"}});
    EXPECT_TRUE(shell.ok) << shell.error();

    std::string seen;
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(record);
        seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (seen.find("mailto:") != std::string::npos && seen.find("https:") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(seen.find("https://example.com/a?b=1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("mailto:team@example.com\n"), std::string::npos) << seen;
}

TEST(Glob, SeparatorsAndStars) {
    using aerie::plugins::glob_matches;
    EXPECT_TRUE(glob_matches("/a/**", "/a/b/c", true));
    EXPECT_FALSE(glob_matches("/a/**", "/a", true));
    EXPECT_FALSE(glob_matches("/a/*", "/a/b/c", true));
    EXPECT_TRUE(glob_matches("/a/*", "/a/b", true));
    EXPECT_TRUE(glob_matches("https://*", "https://x/y/z", false));
    EXPECT_FALSE(glob_matches("/a", "/ab", true));
}

} // namespace
