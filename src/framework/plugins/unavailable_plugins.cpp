#include "framework/core/command_results.hpp"
#include "framework/plugins/plugin_factories.hpp"

#include <string>

namespace aerie::plugins {
namespace {

// A plugin whose commands this platform cannot serve: every call is answered with `reason`,
// or with `macos_reason` for the commands that exist only on macOS.
class UnavailablePlugin final : public Plugin {
public:
    UnavailablePlugin(std::string name, std::string reason)
        : name_(std::move(name)), reason_(std::move(reason)) {}

    std::string_view name() const override { return name_; }

    void invoke(std::string_view command, CommandInvocation call) override {
        std::string full = "plugin:" + name_ + "|" + std::string(command);
        if (command.ends_with("_for_nsapp") || command == "set_as_app_menu" ||
            command.starts_with("set_icon_as_template") || command == "set_icon_with_as_template")
            return reject(call, full + " is only available on macOS");
        reject(call, full + ": " + reason_);
    }

private:
    std::string name_;
    std::string reason_;
};

} // namespace

std::unique_ptr<Plugin> make_menu_plugin() {
    return std::make_unique<UnavailablePlugin>(
        "menu", "native menus are not available: the application's window has no menu");
}

std::unique_ptr<Plugin> make_tray_plugin() {
    return std::make_unique<UnavailablePlugin>(
        "tray", "tray icons are not available: the application has no tray icon");
}

} // namespace aerie::plugins
