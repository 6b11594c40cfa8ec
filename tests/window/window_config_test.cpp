/*
 * Checks what the page sees of the program's configuration: the app's name, version and
 * identifier; the main window's title, size and resizability; and the single window and webview.
 * It also checks which plugin APIs are present and which calls the capability set refuses. Each
 * test reads everything in one page script and compares the returned object.
 */
#include "window_session.hpp"

namespace kestrune::testing {
namespace {

using aerie::Json;

TEST_F(WindowTest, WindowIdentityAndSizeFromTheConfiguration) {
    Json window = page(R"JS(
      const api = window.__AERIE__;
      return {
        name: await api.app.getName(), version: await api.app.getVersion(),
        identifier: await api.app.getIdentifier(), title: await api.window.title(),
        maximized: await api.window.isMaximized(), size: await api.window.innerSize(),
        scale: await api.window.scaleFactor(), resizable: await api.window.isResizable(),
        windows: await api.window.getAll(), webviews: await api.webview.getAll(),
      };
    )JS");
    EXPECT_EQ(window["name"], "Kestrune");
    EXPECT_EQ(window["version"], "0.11.7");
    EXPECT_EQ(window["identifier"], "com.kestrune.app");
    EXPECT_EQ(window["title"], "Kestrune");
    EXPECT_EQ(window["resizable"], true);
    EXPECT_EQ(window["windows"], Json::array({"main"}));
    EXPECT_EQ(window["webviews"], Json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
    // Without a window manager (as under Xvfb) nothing maximises the window, and it keeps the
    // size it is restored to.
    if (window["maximized"] == false) {
        // The expected size is 1400 by 900 multiplied by the scale factor, which is read as an
        // integer.
        int scale = window["scale"].get<int>();
        EXPECT_EQ(window["size"], (Json{{"width", 1400 * scale}, {"height", 900 * scale}}));
    }
}

TEST_F(WindowTest, PluginScriptsAreInPlaceAndTheCapabilitySetApplies) {
    // With no one to answer it, the page's confirm returns a Promise that resolves to false. The
    // last four calls each meet a different refusal: the ACL, the opener's URL check, the shell,
    // and the fs path scope.
    Json seen = page(R"JS(
      const api = window.__AERIE__;
      const settle = (p) => p.then((v) => ["ok", v], (e) => ["rejected", e]);
      const confirmed = window.confirm("Delete?");
      return {
        apis: ["dialog", "fs", "opener", "process", "shell", "updater", "app", "window", "webview",
               "path"].filter((name) => typeof api[name] === "object"),
        confirmIsAsync: confirmed instanceof Promise,
        confirmed: await confirmed,
        popout: await settle(api.core.invoke("plugin:webview|create_webview_window", {})),
        fileUrl: await settle(api.opener.openUrl("file:///etc/passwd")),
        localPath: await settle(api.shell.open("/etc/passwd")),
        vault: await settle(api.fs.readTextFile("/etc/hostname")),
      };
    )JS");
    // All ten names must be objects on the API; the dump shows which ones are missing.
    EXPECT_EQ(seen["apis"].size(), 10u) << seen.dump();
    EXPECT_EQ(seen["confirmIsAsync"], true);
    EXPECT_EQ(seen["confirmed"], false);
    EXPECT_EQ(
        seen["popout"],
        Json({"rejected", "Command plugin:webview|create_webview_window not allowed by ACL"}));
    EXPECT_EQ(seen["fileUrl"], Json({"rejected", "Not allowed to open url file:///etc/passwd"}));
    EXPECT_EQ(seen["localPath"][0], "rejected");
    EXPECT_EQ(seen["vault"], Json({"rejected", "forbidden path: /etc/hostname"}));
}

} // namespace
} // namespace kestrune::testing
