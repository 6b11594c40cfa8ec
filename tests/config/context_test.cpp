/*
 * Checks the generated application context that generated_test_context builds. It covers the
 * single main window's settings, the product's identity, package version, bundle icons and window
 * icon, the global scripts, and the updater plugin's settings. The updater's public key is checked
 * by parsing it rather than by comparing its text.
 */
#include "framework/plugins/updater/minisign.hpp"
#include "framework_page.hpp"

#include <gtest/gtest.h>

namespace {

using kestrune::testing::generated_test_context;

TEST(GeneratedContext, TheOneWindow) {
    auto context = generated_test_context();
    // There is exactly one window, so index 0 is the main one.
    ASSERT_EQ(context.config.windows.size(), 1u);
    const auto& w = context.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Kestrune");
    EXPECT_EQ(w.width, 1400);
    EXPECT_EQ(w.height, 900);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 600);
    // No maximum size is set, so both optionals must be empty.
    EXPECT_FALSE(w.max_width || w.max_height);
    EXPECT_TRUE(w.maximized);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_TRUE(w.devtools);
    EXPECT_TRUE(w.create && w.resizable && w.visible && w.decorations);
    EXPECT_FALSE(w.center || w.fullscreen);
}

TEST(GeneratedContext, IdentityPackageAndIcon) {
    auto context = generated_test_context();
    EXPECT_EQ(context.config.product_name, "Kestrune");
    EXPECT_EQ(context.config.version, "0.11.7");
    EXPECT_EQ(context.config.identifier, "com.kestrune.app");
    EXPECT_EQ(context.package.name, "Kestrune");
    EXPECT_EQ(context.package.package_name, "kestrune-desktop");
    EXPECT_EQ(aerie::to_string(context.package.version), "0.11.7");
    EXPECT_EQ(context.package.version.minor, 11u);
    EXPECT_TRUE(context.package.version.pre_release.empty() &&
                context.package.version.build.empty());
    EXPECT_EQ(context.config.frontend_dist, "../out");
    EXPECT_EQ(
        context.config.bundle_icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(context.window_icon.width, 32u);
    EXPECT_EQ(context.window_icon.height, 32u);
    // 32 × 32 pixels at four RGBA bytes each give 4096 bytes.
    EXPECT_EQ(context.window_icon.rgba.size(), 4096u);
    EXPECT_EQ(context.global_scripts.size(), 7u);
    // Every one of the seven scripts must refer to window.__AERIE__.
    for (const auto& script : context.global_scripts)
        EXPECT_NE(script.find("window.__AERIE__"), std::string::npos);
}

TEST(GeneratedContext, UpdaterSettings) {
    auto context = generated_test_context();
    const auto& plugins = context.config.plugins;
    // updater is the only plugin with settings, and it has exactly two of them: endpoints and
    // pubkey.
    ASSERT_EQ(plugins.size(), 1u);
    const auto& updater = plugins.at("updater");
    ASSERT_EQ(updater.size(), 2u);
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    std::string endpoint = updater.at("endpoints")[0].get<std::string>();
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/desktop/updates.json"));
    // The endpoint is not compared in full. Only its scheme, the end of its path and the absence
    // of any '{' are checked.
    EXPECT_EQ(endpoint.find('{'), std::string::npos);
    std::string pubkey = updater.at("pubkey").get<std::string>();
    // The key must be 152 characters long and must parse as a minisign public key.
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_TRUE(aerie::plugins::parse_minisign_public_key(pubkey).ok());
}

} // namespace
