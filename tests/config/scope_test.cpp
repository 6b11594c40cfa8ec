/*
 * Checks the scope rules of the framework's fs, opener and shell plugins by calling their commands
 * through a test page, then checking the answers and the disk. The FsScope fixture points the XDG
 * data, config and cache variables at a temporary home, so "$APPDATA" and "$APPCACHE" resolve
 * under it. The fs tests cover reads that are allowed, refusals of escapes through "..", NUL
 * bytes, links and the web view's folder, links that stay inside, folders read as files, and
 * options of the wrong type. The opener and shell tests check which addresses each plugin refuses
 * or hands to the default handler, and a last test checks glob matching.
 */
#include "framework/plugins/link_free_open.hpp"
#include "framework/plugins/scope.hpp"
#include "framework_page.hpp"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using aerie::Json;
using kestrune::testing::generated_test_context;
using kestrune::testing::ScopedEnv;
using kestrune::testing::TempDir;
using kestrune::testing::TestPage;
namespace fs = std::filesystem;

// std::ofstream does not create folders, so the parents are made first; the text is written
// unchanged.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The application's folders inside a temporary home, with the framework's plugins.
class FsScope : public ::testing::Test {
protected:
    // Members are built in declaration order, so the three variables point into home before page
    // exists, and page is destroyed before they are restored.
    TempDir home;
    ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (home / "cache").string()};
    // The tests expect "$APPDATA" to resolve to this folder; the error text checked in
    // RefusesEverythingElse shows the expansion.
    fs::path app_data = home / "data" / "com.kestrune.app";
    TestPage page{[](aerie::Builder& b) { kestrune::testing::add_framework_plugins(b); },
                  generated_test_context()};
};

TEST_F(FsScope, ReadsInsideTheApplicationFolders) {
    // The mixed "\n" and "\r\n" endings show that read_file and read_text_file return the bytes
    // without translating line ends.
    write(app_data / "notes.txt", "first\nsecond\r\n");
    // read_file answers with a raw body, held in raw_body, rather than a JSON value.
    auto raw = page.call("plugin:fs|read_file", Json{{"path", "$APPDATA/notes.txt"}});
    ASSERT_TRUE(raw.ok) << raw.error();
    EXPECT_TRUE(raw.raw);
    EXPECT_EQ(raw.raw_body, "first\nsecond\r\n");

    // The same file is reached in three ways: the "$APPDATA" prefix, a relative path with baseDir
    // "appData", and the absolute path inside app_data.
    auto text = page.call("plugin:fs|read_text_file",
                          Json{{"path", "notes.txt"}, {"options", {{"baseDir", "appData"}}}});
    EXPECT_EQ(text.value, "first\nsecond\r\n");
    EXPECT_EQ(page.call("plugin:fs|read_file", Json{{"path", (app_data / "notes.txt").string()}})
                  .raw_body,
              "first\nsecond\r\n");

    // This call answers with a resource id, and each _next call yields one line; "second\r\n"
    // comes back as "second", so a trailing "\r" is dropped.
    auto rid = page.call("plugin:fs|read_text_file_lines", Json{{"path", "$APPDATA/notes.txt"}});
    ASSERT_TRUE(rid.ok) << rid.error();
    std::vector<Json> lines;
    for (int i = 0; i < 3; ++i)
        lines.push_back(
            page.call("plugin:fs|read_text_file_lines_next", Json{{"rid", rid.value}}).value);
    EXPECT_EQ(lines[0], (Json{{"line", "first"}, {"done", false}}));
    EXPECT_EQ(lines[1], (Json{{"line", "second"}, {"done", false}}));
    // The third call, made after the last line, gives a null line with done true.
    EXPECT_EQ(lines[2], (Json{{"line", nullptr}, {"done", true}}));

    auto listing = page.call("plugin:fs|read_dir", Json{{"path", "$APPDATA"}});
    ASSERT_EQ(listing.value.size(), 1u);
    EXPECT_EQ(listing.value[0]["name"], "notes.txt");
    EXPECT_EQ(listing.value[0]["isFile"], true);

    // A missing path inside the scope answers false rather than an error.
    EXPECT_EQ(page.call("plugin:fs|exists", Json{{"path", "$APPDATA/missing"}}).value, false);
    EXPECT_TRUE(page.call("plugin:fs|mkdir",
                          Json{{"path", "$APPCACHE/a/b"}, {"options", {{"recursive", true}}}})
                    .ok);
    // "$APPCACHE" resolves to com.kestrune.app under the cache home, and recursive makes both a
    // and b.
    EXPECT_TRUE(fs::is_directory(home / "cache" / "com.kestrune.app" / "a" / "b"));
    EXPECT_EQ(page.call("plugin:fs|exists", Json{{"path", "$APPCACHE/a/b"}}).value, true);
}

TEST_F(FsScope, RefusesEverythingElse) {
    write(home / "vault" / "note.md", "secret");
    write(app_data / "webkit" / "cookies", "session");
    write(home / "data" / "other.txt", "next door");
    fs::create_directories(app_data);
    fs::create_symlink(home / "vault", app_data / "link");
    // Each path leaves the allowed folders in a different way: an absolute path outside, ".." out
    // of the app folder (also after a nested sub), the webkit folder, a link to the vault, a
    // system file, and a relative path with no base folder.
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
        // exists is refused with an error too, not answered false, so a refusal can be told apart
        // from a missing file.
        for (const char* command : {"plugin:fs|read_file", "plugin:fs|read_text_file",
                                    "plugin:fs|exists", "plugin:fs|read_text_file_lines"}) {
            auto answer = page.call(command, Json{{"path", path}});
            EXPECT_FALSE(answer.ok);
            EXPECT_TRUE(answer.error().starts_with("forbidden path: ")) << answer.error();
        }
    }
    // The message shows the path after "$APPDATA" is expanded but before ".." is collapsed.
    EXPECT_EQ(page.call("plugin:fs|read_file", Json{{"path", "$APPDATA/../other.txt"}}).error(),
              "forbidden path: " + (app_data / "../other.txt").string());
    EXPECT_TRUE(page.call("plugin:fs|mkdir", Json{{"path", "$APPDATA/../escape"}})
                    .error()
                    .starts_with("forbidden path: "));
    // The refused mkdir leaves nothing behind.
    EXPECT_FALSE(fs::exists(home / "data" / "escape"));
}

// `path`, a NUL byte, and as many ".." as lead from `path` back to "/".
std::string back_to_root(const fs::path& path) {
    std::string text = path.string() + '\0';
    // Each name of the relative part adds one "/..". For "/h/vault/note.md" the result is
    // "/h/vault/note.md", a NUL, then "/../../..". An empty trailing name, from a final slash,
    // adds nothing.
    for (const auto& name : path.relative_path())
        text += name.empty() ? "" : "/..";
    return text;
}

// The ways a path can name something other than what the scope check saw: a NUL byte, after
// which the system reads no further; a link followed by "..", which leaves from where the link
// leads; a link into the web view's folder; that folder itself.
TEST_F(FsScope, PathsThatLeaveTheScopeAreRefusedWhereverTheyLead) {
    write(home / "vault" / "note.md", "secret");
    fs::create_directories(home / "vault" / "inner");
    write(app_data / "note.md", "inside");
    write(app_data / "webkit" / "cache" / "entry", "visited page");
    // "out" leads into vault/inner, so "out/.." names vault, not app_data.
    fs::create_symlink(home / "vault" / "inner", app_data / "out");
    fs::create_symlink(app_data / "webkit", app_data / "wk");
    const std::string data = app_data.string();
    const std::string nul(1, '\0');
    struct Case {
        const char* command;
        std::string path;
    };
    // Read as text, each path collapses back into app_data. The system reads something else. Take
    // the first case: up to the NUL it reads "/etc/hostname", while the part after it walks back
    // into data. A NUL at the very end is refused as well.
    const std::vector<Case> refused = {
        {"plugin:fs|read_text_file", "/etc/hostname" + nul + "/../.." + data + "/x"},
        {"plugin:fs|read_file", back_to_root(home / "vault" / "note.md") + data + "/note.md"},
        {"plugin:fs|read_dir", "/etc" + nul + "/.." + data},
        {"plugin:fs|mkdir", back_to_root(home / "made") + data + "/x"},
        {"plugin:fs|exists", data + "/note.md" + nul},
        {"plugin:fs|read_text_file", "$APPDATA/out/../note.md"},
        {"plugin:fs|read_text_file_lines", "$APPDATA/out/../note.md"},
        {"plugin:fs|read_dir", "$APPDATA/out/.."},
        {"plugin:fs|exists", "$APPDATA/out/../note.md"},
        {"plugin:fs|mkdir", "$APPDATA/out/../made"},
        {"plugin:fs|read_file", "$APPDATA/wk/cache/entry"},
        {"plugin:fs|read_dir", "$APPDATA/wk"},
        {"plugin:fs|read_dir", "$APPLOCALDATA/webkit"},
        {"plugin:fs|read_dir", "$APPLOCALDATA/webkit/"},
        {"plugin:fs|read_dir", "$APPLOCALDATA/webkit/cache/.."},
        {"plugin:fs|exists", "$APPLOCALDATA/webkit"},
        {"plugin:fs|mkdir", "$APPLOCALDATA/webkit/made"},
    };
    for (const auto& [command, path] : refused) {
        SCOPED_TRACE(std::string(command) + " " + path);
        // Every case gets recursive true, so a mkdir case that got through would make every
        // missing folder.
        auto answer = page.call(command, Json{{"path", path}, {"options", {{"recursive", true}}}});
        EXPECT_TRUE(answer.error().starts_with("forbidden path: ")) << answer.error();
    }
    // No refused mkdir may leave a folder outside the scope or inside webkit.
    EXPECT_FALSE(fs::exists(home / "made"));
    EXPECT_FALSE(fs::exists(home / "vault" / "made"));
    EXPECT_FALSE(fs::exists(app_data / "webkit" / "made"));
}

TEST_F(FsScope, LinksThatStayInsideTheScopeAreFollowed) {
    write(app_data / "sub" / "file.txt", "below");
    write(app_data / "notes.txt", "top");
    fs::create_symlink(app_data / "sub", app_data / "sublink");
    // "back" is a relative link to "..", so it leads from sub back to app_data, and
    // "sub/back/sub/file.txt" loops through it once.
    fs::create_symlink("..", app_data / "sub" / "back");
    for (const char* path : {"$APPDATA/sublink/file.txt", "$APPDATA/sublink/../notes.txt",
                             "$APPDATA/sub/back/notes.txt", "$APPDATA/sub/back/sub/file.txt"}) {
        SCOPED_TRACE(path);
        auto read = page.call("plugin:fs|read_text_file", Json{{"path", path}});
        EXPECT_TRUE(read.ok) << read.error();
    }
    // mkdir through sublink creates the folder in sub itself.
    EXPECT_TRUE(page.call("plugin:fs|mkdir", Json{{"path", "$APPDATA/sublink/new"}}).ok);
    EXPECT_TRUE(fs::is_directory(app_data / "sub" / "new"));
    auto listing = page.call("plugin:fs|read_dir", Json{{"path", "$APPDATA/sublink"}});
    ASSERT_TRUE(listing.ok) << listing.error();
    std::map<std::string, Json> entries;
    for (const auto& entry : listing.value)
        entries[entry["name"]] = entry;
    EXPECT_EQ(entries["back"]["isSymlink"], true);
    // "back" points at a folder yet reads as a link and not a folder, so read_dir types an entry
    // without following its link.
    EXPECT_EQ(entries["back"]["isDirectory"], false);
    EXPECT_EQ(entries["new"]["isDirectory"], true);
    EXPECT_EQ(entries["file.txt"]["isFile"], true);
}

// The scope resolves links before a call runs; a folder that becomes a link afterwards is not
// followed by the open.
TEST(LinkFreeOpen, RefusesALinkAnywhereOnThePath) {
    using aerie::plugins::make_folder_without_links;
    using aerie::plugins::open_without_links;
    TempDir dir;
    write(dir / "outside" / "secret.txt", "secret");
    fs::create_directories(dir / "inside");
    // "swapped" is a folder link in the middle of the path, and "file" is a link as the last name;
    // both must be refused.
    fs::create_symlink(dir / "outside", dir / "inside" / "swapped");
    fs::create_symlink(dir / "outside" / "secret.txt", dir / "inside" / "file");
    for (const fs::path& path :
         {dir / "inside" / "swapped" / "secret.txt", dir / "inside" / "file"})
        for (int flags : {O_RDONLY, O_PATH})
            EXPECT_FALSE(open_without_links(path, flags)) << path << " " << flags;
    // With a link on the way, no folder is made, whether or not the last argument is true.
    EXPECT_FALSE(make_folder_without_links(dir / "inside" / "swapped" / "made", 0777, false));
    EXPECT_FALSE(make_folder_without_links(dir / "inside" / "swapped" / "a" / "b", 0777, true));
    EXPECT_FALSE(fs::exists(dir / "outside" / "made"));
    EXPECT_FALSE(fs::exists(dir / "outside" / "a"));
    // These helpers check only for links, so a plain path outside "inside" opens.
    EXPECT_TRUE(open_without_links(dir / "outside" / "secret.txt", O_RDONLY));
    EXPECT_TRUE(make_folder_without_links(dir / "inside" / "a" / "b", 0777, true));
    // With true, missing parents are made, and an existing folder answers success a second time.
    EXPECT_TRUE(make_folder_without_links(dir / "inside" / "a" / "b", 0777, true));
    EXPECT_TRUE(fs::is_directory(dir / "inside" / "a" / "b"));
}

// A folder read as a file answers the system's error, and an option of the wrong type is an
// argument error; neither ends the program.
TEST_F(FsScope, FoldersReadAsFilesAndWrongOptionsAreErrors) {
    fs::create_directories(app_data / "sub");
    const std::string folder = (app_data / "sub").string();
    // The message names the expanded folder path, not "$APPDATA/sub", followed by the system's
    // error text.
    for (const char* command : {"plugin:fs|read_file", "plugin:fs|read_text_file"})
        EXPECT_EQ(page.call(command, Json{{"path", "$APPDATA/sub"}}).error(),
                  "failed to read file at path: " + folder +
                      " with error: Is a directory (os error 21)");
    // Opening lines on a folder succeeds; the error appears only at the first _next call.
    auto rid = page.call("plugin:fs|read_text_file_lines", Json{{"path", "$APPDATA/sub"}});
    ASSERT_TRUE(rid.ok) << rid.error();
    EXPECT_EQ(page.call("plugin:fs|read_text_file_lines_next", Json{{"rid", rid.value}}).error(),
              "failed to read file at path: " + folder +
                  " with error: Is a directory (os error 21)");

    struct Case {
        const char* command;
        Json options;
        std::string reason;
    };
    // Booleans refuse strings and integers, and mode must fit u32: 4294967296 is one above the
    // largest u32. options itself must be an object, so 5 and a string are refused whole.
    const std::vector<Case> wrong = {
        {"mkdir", {{"recursive", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
        {"mkdir", {{"recursive", 1}}, "invalid type: integer `1`, expected a boolean"},
        {"mkdir", {{"mode", "0755"}}, "invalid type: string \"0755\", expected u32"},
        {"mkdir", {{"mode", -1}}, "invalid value: integer `-1`, expected u32"},
        {"mkdir", {{"mode", 4294967296}}, "invalid value: integer `4294967296`, expected u32"},
        {"mkdir", {{"baseDir", 14}}, "invalid type: integer `14`, expected a string"},
        {"mkdir", 5, "invalid type: integer `5`, expected struct options"},
        {"read_file", {{"baseDir", true}}, "invalid type: boolean `true`, expected a string"},
        {"read_dir", "appData", "invalid type: string \"appData\", expected struct options"},
    };
    for (const auto& [command, options, reason] : wrong) {
        SCOPED_TRACE(options.dump());
        std::string name = std::string("plugin:fs|") + command;
        // The message names the key `options` and the full command name before the reason.
        EXPECT_EQ(page.call(name, Json{{"path", "$APPDATA/made"}, {"options", options}}).error(),
                  "invalid args `options` for command `" + name + "`: " + reason);
    }
    // None of the refused calls made the folder.
    EXPECT_FALSE(fs::exists(app_data / "made"));
    // A null recursive is taken as absent, so the call succeeds.
    EXPECT_TRUE(page.call("plugin:fs|mkdir",
                          Json{{"path", "$APPDATA/made"}, {"options", {{"recursive", nullptr}}}})
                    .ok);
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
    // A word character (ASCII only) and one more character that is not a line end must
    // follow the scheme.
    const std::string refused[] = {"/home/user/file.txt",
                                   "file:///etc/passwd",
                                   "https://",
                                   "http://-x",
                                   "https://a",
                                   "https://a\nb",
                                   "tel:1\r",
                                   "tel:\xC3\xA9x",
                                   "mailto:",
                                   "mailto: a",
                                   "ssh://host",
                                   "xhttps://host",
                                   "C:\\Windows",
                                   "https://-" + std::string(40'000, 'a')};
    for (const auto& target : refused) {
        // Only the first 40 characters go into the trace, which keeps the 40,000-character case
        // readable.
        SCOPED_TRACE(target.substr(0, 40));
        EXPECT_TRUE(page.call("plugin:shell|open", Json{{"path", target}})
                        .error()
                        .starts_with("Not allowed to open " + target.substr(0, 20)));
    }
}

// Both plugins open allowed addresses with the user's default handler: here a handler of the
// test's own that writes down what it is given.
TEST(UrlScope, AllowedAddressesReachTheDefaultHandler) {
    TempDir home;
    // Data and config point at the temporary home, so the desktop entry and mimeapps.list written
    // below become the default handler for https and mailto.
    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    fs::path record = home / "opened.txt";
    // The Exec line passes the address (%u) to sh as $1 and appends it, with a newline, to record.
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
    // However long the address, matching it costs a look at its first few characters.
    const std::string long_address = "https://_" + std::string(40'000, 'a');
    auto long_shell = page.call("plugin:shell|open", Json{{"path", long_address}});
    EXPECT_TRUE(long_shell.ok) << long_shell.error().substr(0, 200);

    std::string seen;
    // The handler runs apart from the call, so the file is polled up to 300 times at 100 ms, about
    // 30 s, until both later addresses appear.
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(record);
        seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (seen.find("mailto:") != std::string::npos &&
            seen.find(long_address) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(seen.find("https://example.com/a?b=1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("mailto:team@example.com\n"), std::string::npos) << seen;
    // The long address is checked whole, so it reached the handler uncut.
    EXPECT_NE(seen.find(long_address + "\n"), std::string::npos);
}

TEST(Glob, SeparatorsAndStars) {
    using aerie::plugins::glob_matches;
    // "**" crosses separators but needs at least one more name, so "/a" does not match.
    EXPECT_TRUE(glob_matches("/a/**", "/a/b/c", true));
    EXPECT_FALSE(glob_matches("/a/**", "/a", true));
    // With true as the last argument "*" stops at "/"; with false, as at the https case, it
    // crosses "/".
    EXPECT_FALSE(glob_matches("/a/*", "/a/b/c", true));
    EXPECT_TRUE(glob_matches("/a/*", "/a/b", true));
    EXPECT_TRUE(glob_matches("https://*", "https://x/y/z", false));
    // A pattern without stars must match the whole text, not a prefix.
    EXPECT_FALSE(glob_matches("/a", "/ab", true));
}

} // namespace
