/*
 * Serves the "app" plugin's commands. Six of them always answer a fixed value, read once when the
 * commands are registered. The other two add and remove (event, handler) pairs in a set guarded by
 * a mutex. Removing a pair that was never added is rejected, while adding the same pair twice
 * succeeds both times.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/core/framework_name.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/plugin_factories.hpp"

#include <cstdlib>
#include <mutex>
#include <set>

namespace aerie::plugins {
namespace {

// How the running program was installed, as far as this platform can tell.
Json bundle_type() {
    // A set, non-empty APPIMAGE variable gives "appimage"; otherwise the answer is JSON null.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage)
        return "appimage";
    return nullptr;
}

// The application's identity queries, and the page's listeners of application events. No
// application-level event (such as a mobile back button) arises on this platform, so the
// listeners are only kept until they are removed.
class AppPlugin final : public CommandPlugin {
public:
    AppPlugin() : CommandPlugin("app") {}

private:
    void register_commands(const ApplicationContext& context) override {
        // The value is copied into the handler once, so every later call answers that same value.
        auto constant = [this](std::string name, Json value) {
            add_command(std::move(name), [value](CommandInvocation call) {
                respond_to_invoke(call.resolver, InvokeAnswer::success(value));
            });
        };
        constant("name", context.config.product_name);
        constant("version", context.config.version);
        constant("identifier", context.config.identifier);
        constant("aerie_version", std::string(framework_version));
        constant("bundle_type", bundle_type());
        constant("supports_multiple_windows", true);
        add_command("register_listener", [this](CommandInvocation call) { listener(call, true); });
        add_command("remove_listener", [this](CommandInvocation call) { listener(call, false); });
    }

    void listener(const CommandInvocation& call, bool add) {
        // "event" must be a string and "handler" an unsigned number. A missing handler is read as
        // absent, then rejected in the same form as other missing required keys.
        auto event = parse_string_arg(call, "event");
        if (!event)
            return reject(call, event.error());
        auto handler = parse_optional_u64_arg(call, "handler");
        if (!handler)
            return reject(call, handler.error());
        if (!*handler)
            return reject(call, invalid_args_text(call.message.command, "handler",
                                                  "command " + call.message.command +
                                                      " missing required key handler"));
        std::lock_guard lock(mutex_);
        // A pair already in the set is left as it is and the call still succeeds. Removing an
        // absent pair, such as handler 7 for "focus", is rejected as "no listener 7 for event
        // focus".
        auto key = std::make_pair(*event, **handler);
        if (add)
            listeners_.insert(key);
        else if (!listeners_.erase(key))
            return reject(call,
                          "no listener " + std::to_string(**handler) + " for event " + *event);
        // Both adding and removing answer success with null.
        respond_to_invoke(call.resolver, InvokeAnswer::success(Json(nullptr)));
    }

    std::mutex mutex_;
    std::set<std::pair<std::string, std::uint64_t>> listeners_;
};

} // namespace

std::unique_ptr<Plugin> make_app_plugin() {
    return std::make_unique<AppPlugin>();
}

} // namespace aerie::plugins
