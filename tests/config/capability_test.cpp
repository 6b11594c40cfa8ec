/*
 * Checks the capability set built into the generated test context. It covers which plugin commands
 * the access list allows, how each grant is scoped, and the global fs and opener scopes. It also
 * checks that a call is tested against the list before any plugin or the app's own handler sees
 * it. expected_allow_list writes out the allowed commands per plugin and turns each one into a
 * "plugin:<name>|<command>" key, the form the access list uses.
 */
#include "framework_page.hpp"

#include <gtest/gtest.h>
#include <set>

namespace {

using kestrune::testing::generated_test_context;
using kestrune::testing::TestPage;

// The commands allowed for each plugin. Any command missing here is expected to be refused.
std::set<std::string> expected_allow_list() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> by_plugin = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "aerie_version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
          "read_text_file_lines_next"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "print", "webview_position",
          "webview_size"}},
        {"window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    std::set<std::string> keys;
    // For example, plugin "fs" and command "exists" give "plugin:fs|exists". The set drops
    // duplicates, which the size check in the test would reveal.
    for (const auto& [plugin, commands] : by_plugin)
        for (const auto& command : commands)
            keys.insert("plugin:" + plugin + "|" + command);
    return keys;
}

TEST(CapabilitySet, AllowListHoldsExactlyTheGrantedCommands) {
    auto context = generated_test_context();
    std::set<std::string> keys;
    // Each allowed key must carry exactly one grant. That grant is limited to local origins,
    // matches every window through "*", and names no webview.
    for (const auto& [key, grants] : context.access.allowed()) {
        keys.insert(key);
        ASSERT_EQ(grants.size(), 1u) << key;
        EXPECT_TRUE(grants[0].local_origin_only) << key;
        EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"*"}) << key;
        EXPECT_TRUE(grants[0].webview_patterns.empty()) << key;
    }
    auto expected = expected_allow_list();
    // 112 is the sum of the lists above, so a duplicate or dropped row in the table shows up here
    // before the set comparison.
    EXPECT_EQ(expected.size(), 112u);
    EXPECT_EQ(keys, expected);
    // Nothing is denied explicitly, and the context carries 16 manifests.
    EXPECT_TRUE(context.access.denied().empty());
    EXPECT_EQ(context.access.manifests().size(), 16u);
}

TEST(CapabilitySet, GlobalScopes) {
    auto context = generated_test_context();
    aerie::Json fs_allowed = aerie::Json::array();
    // The allow list is compared in order and with its repeats. Each bare app folder appears once
    // on its own and again next to its recursive pattern.
    for (const char* path :
         {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG", "$APPCONFIG",
          "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**",
          "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"})
        fs_allowed.push_back({{"path", path}});
    EXPECT_EQ(context.access.global_scope("fs").at("allow"), fs_allowed);
    // Deny holds only the local-data webkit folder and everything under it.
    EXPECT_EQ(context.access.global_scope("fs").at("deny"),
              aerie::Json::array(
                  {{{"path", "$APPLOCALDATA/webkit"}}, {{"path", "$APPLOCALDATA/webkit/**"}}}));
    aerie::Json urls = aerie::Json::array();
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        urls.push_back({{"url", url}});
    // Opener may open mail and phone links and any http or https URL, and nothing is denied.
    EXPECT_EQ(context.access.global_scope("opener").at("allow"), urls);
    EXPECT_EQ(context.access.global_scope("opener").at("deny"), aerie::Json::array());
}

TEST(CapabilitySet, CallsAreCheckedBeforeTheirPlugin) {
    auto context = generated_test_context();
    // Grants a command of a plugin that is not registered, to show that the list passes it on and
    // the missing plugin answers instead.
    context.access.allow("plugin:nothere|thing");
    TestPage page(
        [](aerie::Builder& b) {
            kestrune::testing::add_framework_plugins(b);
            // The app handler answers every command it gets with "app command", so that answer
            // proves a call got past the list to the app.
            b.invoke_handler([](aerie::CommandInvocation call) {
                call.resolver.resolve(aerie::InvokeAnswer::success(aerie::Json("app command")));
                return true;
            });
        },
        std::move(context));
    // These commands belong to registered plugins but are not on the allow list, so each is
    // refused with the ACL message before its plugin runs.
    for (const char* refused :
         {"plugin:webview|create_webview_window", "plugin:dialog|confirm", "plugin:dialog|ask",
          "plugin:fs|write_file", "plugin:fs|remove", "plugin:shell|execute", "plugin:window|close",
          "plugin:window|set_size", "plugin:opener|open_path", "plugin:app|app_hide"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(page.call(refused).error(),
                  "Command " + std::string(refused) + " not allowed by ACL");
    }
    // Allowed: the plugin itself answers (here without a window to show anything in).
    for (const char* allowed : {"plugin:webview|print", "plugin:dialog|message"}) {
        SCOPED_TRACE(allowed);
        // The page has no window, so an allowed call reaches its plugin, which then fails for its
        // own reason rather than the list's.
        auto answer = page.call(allowed, aerie::Json{{"message", "hello"}});
        EXPECT_EQ(answer.error().find("not allowed by ACL"), std::string::npos) << answer.error();
        EXPECT_NE(answer.error().find("needs the application's window"), std::string::npos);
    }
    EXPECT_EQ(page.call("plugin:nothere|thing").error(), "plugin nothere not found");
    // A command without the plugin: prefix is not on the list, yet it reaches the app handler.
    EXPECT_EQ(page.call("gateway_get_port").value, "app command");
}

} // namespace
