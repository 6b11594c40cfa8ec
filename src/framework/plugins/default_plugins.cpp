#include "framework/plugins/default_plugins.hpp"

#include "framework/core/command_results.hpp"

#include <string>

namespace aerie::plugins {
namespace {

// A plugin whose commands are not served on this platform yet.
class UnservedPlugin final : public Plugin {
public:
    explicit UnservedPlugin(std::string name) : name_(std::move(name)) {}

    std::string_view name() const override { return name_; }

    void invoke(std::string_view command, CommandInvocation call) override {
        reject(call,
               "plugin:" + name_ + "|" + std::string(command) + " is not available in this build");
    }

private:
    std::string name_;
};

} // namespace

std::vector<std::unique_ptr<Plugin>> default_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (const char* name : {"opener", "dialog", "fs", "shell", "process", "updater"})
        plugins.push_back(std::make_unique<UnservedPlugin>(name));
    return plugins;
}

} // namespace aerie::plugins
