/*
 * Builds the framework's built-in permission manifests. Each plugin gets one allow- and one deny-
 * permission per command, plus a default set of names. The fs and opener manifests also add scope
 * permissions, and fs adds named sets that its default set refers to. framework_manifests returns
 * the manifests in a fixed order, starting with a core manifest that has no commands and whose
 * default set lists entries of the form core:<name>:default. Every allow or deny name in a default
 * set or named set must be spelled exactly as permission_name would derive it from the command.
 */
#include "framework/plugins/permission_manifests.hpp"

#include "framework/core/app_paths.hpp"
#include "framework/core/json.hpp"

#include <string>

namespace aerie::plugins {
namespace {

// "read_text_file" is granted by "allow-read-text-file" and refused by "deny-read-text-file".
std::string permission_name(std::string_view prefix, std::string_view command) {
    // Only '_' is changed; an empty command gives just the prefix.
    std::string name(prefix);
    for (char c : command)
        name += c == '_' ? '-' : c;
    return name;
}

// A manifest with an allow and a deny permission for each of `commands`.
PermissionManifest manifest(std::string name, std::string plugin,
                            const std::vector<std::string>& commands,
                            std::vector<std::string> default_set) {
    // The manifest starts with no permissions and no sets; only the loop below and the callers add
    // them.
    PermissionManifest m{std::move(name), std::move(plugin), {}, {}, std::move(default_set)};
    for (const auto& command : commands) {
        // Two permissions per command: the allow one lists the command as allowed, the deny one as
        // denied. The 19 fs commands therefore give 38 permissions before the scope permissions
        // are added.
        m.permissions.push_back({permission_name("allow-", command), {command}, {}});
        m.permissions.push_back({permission_name("deny-", command), {}, {command}});
    }
    return m;
}

// The default set of a manifest that allows all of `commands`.
std::vector<std::string> allow_all(const std::vector<std::string>& commands) {
    // For example {"set_icon"} gives {"allow-set-icon"}.
    std::vector<std::string> set;
    for (const auto& command : commands)
        set.push_back(permission_name("allow-", command));
    return set;
}

Json path_entries(const std::vector<std::string>& paths) {
    // For example {"$APPDATA"} gives [{"path": "$APPDATA"}].
    Json entries = Json::array();
    for (const auto& path : paths)
        entries.push_back(Json{{"path", path}});
    return entries;
}

PermissionManifest fs_manifest() {
    // The default set names the three sets defined below, not permissions. None of those sets
    // contains a write, remove, rename, copy, create, open or truncate permission, so by default
    // only mkdir, exists and the read commands are granted.
    auto m = manifest(
        "fs", "fs",
        {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
         "read_text_file_lines_next", "write_file", "write_text_file", "remove", "rename",
         "copy_file", "create", "open", "stat", "lstat", "truncate", "watch", "unwatch"},
        {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
    // The fourth member lists allowed paths and the fifth denied paths, as deny-webview-data below
    // shows; here only the five app folders themselves are allowed, not their contents.
    m.permissions.push_back(
        {"scope-app-index",
         {},
         {},
         path_entries({"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}),
         Json::array()});
    m.permissions.push_back(
        {"scope-app-recursive",
         {},
         {},
         path_entries({"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
                       "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}),
         Json::array()});
    // The web view's own folders lie inside the local-data folder and are never the page's:
    // neither the folder itself nor anything below it.
    const std::string webview_data = "$APPLOCALDATA/" + std::string(webview_data_folder);
    m.permissions.push_back({"deny-webview-data",
                             {},
                             {},
                             Json::array(),
                             path_entries({webview_data, webview_data + "/**"})});
    // mkdir is paired with the index scope, so by default only the app folders themselves can be
    // created.
    m.sets.push_back({"create-app-specific-dirs", {"allow-mkdir", "scope-app-index"}});
    // The read commands and exists are paired with the recursive scope, so they reach anything
    // inside the app folders.
    m.sets.push_back(
        {"read-app-specific-dirs-recursive",
         {"allow-read-dir", "allow-read-file", "allow-read-text-file", "allow-read-text-file-lines",
          "allow-read-text-file-lines-next", "allow-exists", "scope-app-recursive"}});
    m.sets.push_back({"deny-default", {"deny-webview-data"}});
    return m;
}

PermissionManifest opener_manifest() {
    auto m = manifest("opener", "opener", {"open_url", "open_path", "reveal_item_in_dir"},
                      {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    Json urls = Json::array();
    // These four schemes match the ones the shell plugin's open pattern accepts.
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        urls.push_back(Json{{"url", url}});
    m.permissions.push_back({"allow-default-urls", {}, {}, urls, Json::array()});
    return m;
}

} // namespace

std::vector<PermissionManifest> framework_manifests() {
    std::vector<PermissionManifest> manifests;
    // The core manifest has an empty plugin name and no commands; it only groups the default sets
    // named here.
    manifests.push_back({"core",
                         "",
                         {},
                         {},
                         {"core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"}});

    // Only the query and listener commands are in the app default; app_show, app_hide,
    // default_window_icon and set_app_theme have permissions but need an explicit grant.
    const std::vector<std::string> app_defaults = {
        "bundle_type",       "identifier",      "name",
        "register_listener", "remove_listener", "supports_multiple_windows",
        "version",           "aerie_version"};
    manifests.push_back(
        manifest("core:app", "app",
                 {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                  "supports_multiple_windows", "version", "aerie_version", "app_show", "app_hide",
                  "default_window_icon", "set_app_theme"},
                 allow_all(app_defaults)));

    const std::vector<std::string> event_commands = {"emit", "emit_to", "listen", "unlisten"};
    // Event, image, menu, path and tray commands are all allowed by default.
    manifests.push_back(manifest("core:event", "event", event_commands, allow_all(event_commands)));

    const std::vector<std::string> image_commands = {"from_bytes", "from_path", "new", "rgba",
                                                     "size"};
    manifests.push_back(manifest("core:image", "image", image_commands, allow_all(image_commands)));

    const std::vector<std::string> menu_commands = {"append",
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
                                                    "text"};
    manifests.push_back(manifest("core:menu", "menu", menu_commands, allow_all(menu_commands)));

    const std::vector<std::string> path_commands = {
        "basename", "dirname",   "extname", "is_absolute",
        "join",     "normalize", "resolve", "resolve_directory"};
    manifests.push_back(manifest("core:path", "path", path_commands, allow_all(path_commands)));

    manifests.push_back(manifest("core:resources", "resources", {"close"}, {"allow-close"}));

    const std::vector<std::string> tray_commands = {"get_by_id",
                                                    "new",
                                                    "remove_by_id",
                                                    "set_icon",
                                                    "set_icon_as_template",
                                                    "set_icon_with_as_template",
                                                    "set_menu",
                                                    "set_show_menu_on_left_click",
                                                    "set_temp_dir_path",
                                                    "set_title",
                                                    "set_tooltip",
                                                    "set_visible"};
    manifests.push_back(manifest("core:tray", "tray", tray_commands, allow_all(tray_commands)));

    // Only the four query commands are in the webview default; creating, closing, resizing,
    // moving, focusing, zooming, showing, hiding, printing, reparenting and clearing data all need
    // explicit grants.
    manifests.push_back(manifest(
        "core:webview", "webview",
        {"get_all_webviews", "internal_toggle_devtools", "print", "webview_position",
         "webview_size", "create_webview", "create_webview_window", "webview_close",
         "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
         "webview_hide", "webview_show", "clear_all_browsing_data", "reparent"},
        allow_all(
            {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"})));

    // These 28 commands form the window default, internal_toggle_maximize among them.
    const std::vector<std::string> window_queries = {
        "activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"};
    std::vector<std::string> window_commands = window_queries;
    // The 23 commands appended here get allow and deny permissions but stay out of the window
    // default.
    for (const char* command : {"create",
                                "close",
                                "destroy",
                                "minimize",
                                "maximize",
                                "unmaximize",
                                "toggle_maximize",
                                "set_size",
                                "set_position",
                                "set_title",
                                "show",
                                "hide",
                                "set_focus",
                                "start_dragging",
                                "set_fullscreen",
                                "set_resizable",
                                "set_min_size",
                                "set_max_size",
                                "set_always_on_top",
                                "set_decorations",
                                "center",
                                "set_icon",
                                "request_user_attention"})
        window_commands.push_back(command);
    manifests.push_back(
        manifest("core:window", "window", window_commands, allow_all(window_queries)));

    // ask and confirm have permissions but are not in the dialog default.
    manifests.push_back(manifest("dialog", "dialog", {"message", "save", "open", "ask", "confirm"},
                                 {"allow-message", "allow-save", "allow-open"}));
    manifests.push_back(fs_manifest());
    manifests.push_back(opener_manifest());
    manifests.push_back(
        manifest("process", "process", {"exit", "restart"}, {"allow-exit", "allow-restart"}));
    // Only open is in the shell default; execute, spawn, kill and stdin_write need an explicit
    // grant.
    manifests.push_back(manifest(
        "shell", "shell", {"open", "execute", "spawn", "kill", "stdin_write"}, {"allow-open"}));
    const std::vector<std::string> updater_commands = {"check", "download", "download_and_install",
                                                       "install"};
    // All four updater commands are allowed by default.
    manifests.push_back(
        manifest("updater", "updater", updater_commands, allow_all(updater_commands)));
    // The manifests keep the order in which they were pushed: core, the core:* manifests, dialog,
    // fs, opener, process, shell, updater.
    return manifests;
}

} // namespace aerie::plugins
