/*
 * Calls the built-in framework commands through a TestPage, which registers the framework plugins
 * on a builder with a generated context and answers each call with ok, a value, error text or a
 * raw body. The tests check identity values, path arithmetic, per-user folders from XDG variables,
 * images held as resources by id, and the exact errors for commands this setup cannot serve or
 * arguments of the wrong type. Each TEST_F builds its own page from the fixture.
 */
#include "framework_page.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using aerie::Json;
using kestrune::testing::ScopedEnv;
using kestrune::testing::TempDir;
using kestrune::testing::TestPage;

class CorePlugins : public ::testing::Test {
protected:
    TestPage page{[](aerie::Builder& b) { kestrune::testing::add_framework_plugins(b); },
                  kestrune::testing::generated_test_context()};
};

TEST_F(CorePlugins, IdentityQueries) {
    EXPECT_EQ(page.call("plugin:app|name").value, "Kestrune");
    EXPECT_EQ(page.call("plugin:app|version").value, "0.11.7");
    EXPECT_EQ(page.call("plugin:app|identifier").value, "com.kestrune.app");
    EXPECT_EQ(page.call("plugin:app|aerie_version").value, "1.0.0");
    EXPECT_EQ(page.call("plugin:app|supports_multiple_windows").value, true);
    EXPECT_TRUE(page.call("plugin:app|bundle_type").ok);

    Json listener{{"event", "back-button"}, {"handler", 7}};
    EXPECT_TRUE(page.call("plugin:app|register_listener", listener).ok);
    EXPECT_TRUE(page.call("plugin:app|remove_listener", listener).ok);
    // A second removal of the same listener fails, naming the handler id and the event.
    EXPECT_EQ(page.call("plugin:app|remove_listener", listener).error(),
              "no listener 7 for event back-button");
}

TEST_F(CorePlugins, PathCommands) {
    struct Case {
        const char* command;
        Json args;
        Json expected;
    };
    // join and resolve both fold ".." away; resolve restarts at an absolute segment, so /d
    // discards /a, b and ../c. dirname ignores a trailing slash, extname gives the last extension
    // without its dot, and an empty path normalises to ".".
    const std::vector<Case> cases = {
        {"join", {{"paths", {"a", "b/../c", "d.txt"}}}, "a/c/d.txt"},
        {"join", {{"paths", {"/root", "x"}}}, "/root/x"},
        {"normalize", {{"path", "/a/./b/../c"}}, "/a/c"},
        {"normalize", {{"path", ""}}, "."},
        {"dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
        {"dirname", {{"path", "/a/b/"}}, "/a"},
        {"extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
        {"basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
        {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, "c"},
        {"is_absolute", {{"path", "/a"}}, true},
        {"is_absolute", {{"path", "a"}}, false},
        {"resolve", {{"paths", {"/a", "b", "../c", "/d", "e"}}}, "/d/e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto answer = page.call(std::string("plugin:path|") + c.command, c.args);
        EXPECT_TRUE(answer.ok) << answer.error();
        EXPECT_EQ(answer.value, c.expected);
    }
    EXPECT_EQ(page.call("plugin:path|dirname", Json{{"path", "/"}}).error(),
              "path has no parent: /");
    EXPECT_EQ(page.call("plugin:path|extname", Json{{"path", "/a/b"}}).error(),
              "path has no extension: /a/b");
    // A non-string element fails argument checking; only the start of the message is fixed.
    EXPECT_TRUE(page.call("plugin:path|join", Json{{"paths", {"a", 1}}})
                    .error()
                    .starts_with("invalid args `paths` for command `plugin:path|join`"));
}

TEST_F(CorePlugins, ApplicationFolders) {
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").string());
    // Asks for a named folder, with path joined on when given.
    auto dir = [&](const char* name, const char* path = nullptr) {
        Json args{{"directory", name}};
        if (path)
            args["path"] = path;
        return page.call("plugin:path|resolve_directory", args).value;
    };
    // appData and appLocalData both resolve to the identifier folder under XDG_DATA_HOME, appLog
    // to its logs subfolder, and config to XDG_CONFIG_HOME itself, with no identifier added.
    EXPECT_EQ(dir("appData"), (home / "data/com.kestrune.app").string());
    EXPECT_EQ(dir("appLocalData"), (home / "data/com.kestrune.app").string());
    EXPECT_EQ(dir("appConfig", "settings.json"),
              (home / "config/com.kestrune.app/settings.json").string());
    EXPECT_EQ(dir("appCache"), (home / "cache/com.kestrune.app").string());
    EXPECT_EQ(dir("appLog"), (home / "data/com.kestrune.app/logs").string());
    EXPECT_EQ(dir("config"), (home / "config").string());
    EXPECT_EQ(page.call("plugin:path|resolve_directory", Json{{"directory", "nowhere"}}).error(),
              "unknown directory `nowhere`");
}

TEST_F(CorePlugins, ImagesAreResources) {
    Json pixels = Json::array();
    // 2 x 3 pixels of 4 bytes is 24 values, 0 to 23, so byte 5 of the returned body must be 5.
    for (int i = 0; i < 2 * 3 * 4; ++i)
        pixels.push_back(i);
    auto rid = page.call("plugin:image|new", Json{{"rgba", pixels}, {"width", 2}, {"height", 3}});
    ASSERT_TRUE(rid.ok) << rid.error();
    EXPECT_EQ(page.call("plugin:image|size", Json{{"rid", rid.value}}).value,
              (Json{{"width", 2}, {"height", 3}}));
    auto rgba = page.call("plugin:image|rgba", Json{{"rid", rid.value}});
    // The pixels come back as a raw body, not as JSON.
    ASSERT_TRUE(rgba.raw);
    EXPECT_EQ(rgba.raw_body.size(), 24u);
    EXPECT_EQ(rgba.raw_body[5], 5);
    EXPECT_TRUE(page.call("plugin:resources|close", Json{{"rid", rid.value}}).ok);
    // After close the id no longer names a resource.
    EXPECT_EQ(page.call("plugin:image|size", Json{{"rid", rid.value}}).error(),
              "resource id " + rid.value.dump() + " is invalid");
    EXPECT_EQ(
        page.call("plugin:image|new", Json{{"rgba", {1, 2}}, {"width", 2}, {"height", 3}}).error(),
        "the pixels do not fill a 2x3 RGBA image");

    auto png = page.call("plugin:image|from_path", Json{{"path", ICONS_DIR "/128x128.png"}});
    ASSERT_TRUE(png.ok) << png.error();
    EXPECT_EQ(page.call("plugin:image|size", Json{{"rid", png.value}}).value,
              (Json{{"width", 128}, {"height", 128}}));
    // Three bytes form no image the decoder accepts, so from_bytes fails.
    EXPECT_FALSE(page.call("plugin:image|from_bytes", Json{{"bytes", {1, 2, 3}}}).ok);
}

// Menus and tray icons fail because the application made none, and the two platform-only commands
// say where they are available.
TEST_F(CorePlugins, CommandsThisPlatformCannotServeSaySo) {
    EXPECT_EQ(
        page.call("plugin:menu|new").error(),
        "plugin:menu|new: native menus are not available: the application's window has no menu");
    EXPECT_EQ(page.call("plugin:menu|set_as_help_menu_for_nsapp").error(),
              "plugin:menu|set_as_help_menu_for_nsapp is only available on macOS");
    EXPECT_EQ(
        page.call("plugin:tray|get_by_id").error(),
        "plugin:tray|get_by_id: tray icons are not available: the application has no tray icon");
    EXPECT_EQ(page.call("plugin:window|activity_name").error(),
              "plugin:window|activity_name is only available on mobile platforms");
    // Without a window, the window's queries and the dialogs say what they lack.
    for (const char* command : {"plugin:window|title", "plugin:webview|webview_size",
                                "plugin:dialog|open", "plugin:process|restart"})
        EXPECT_EQ(page.call(command).error(),
                  std::string(command) + " needs the application's window, which is not open");
}

TEST_F(CorePlugins, WrongTypedDialogOptionsAreArgumentErrors) {
    // Each option is type-checked before the window is needed, and the message gives the option's
    // value and the expected type; a null multiple is accepted.
    const std::pair<Json, std::string> cases[] = {
        {Json{{"directory", 1}}, "invalid type: integer `1`, expected a boolean"},
        {Json{{"multiple", 1}}, "invalid type: integer `1`, expected a boolean"},
        {Json{{"directory", false}, {"multiple", "yes"}},
         "invalid type: string \"yes\", expected a boolean"},
    };
    // Both dialog commands share the option checks; in the last case directory passes and multiple
    // fails.
    for (const char* command : {"plugin:dialog|open", "plugin:dialog|save"})
        for (const auto& [options, reason] : cases)
            EXPECT_EQ(page.call(command, Json{{"options", options}}).error(),
                      "invalid args `options` for command `" + std::string(command) +
                          "`: " + reason)
                << options.dump();
    // Sound options get as far as the missing window.
    EXPECT_EQ(page.call("plugin:dialog|open",
                        Json{{"options", {{"directory", true}, {"multiple", nullptr}}}})
                  .error(),
              "plugin:dialog|open needs the application's window, which is not open");
}

} // namespace
