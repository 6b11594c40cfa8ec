/*
 * Owns a running application and routes each page call. The constructor puts the event plugin
 * first, then initializes every plugin with a handle to the shared runtime. `invoke` sends names
 * starting with "plugin:" through the access check to the named plugin, and every other name to
 * the invoke handler. `Builder` collects the parts, and `build` checks the identifier and plugin
 * names before constructing.
 */
#include "framework/core/application.hpp"

#include "framework/core/call_guard.hpp"
#include "framework/core/command_results.hpp"
#include "framework/core/event_plugin.hpp"

namespace aerie {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

} // namespace

Application::Application(ApplicationContext context, std::vector<std::unique_ptr<Plugin>> plugins,
                         StateRegistry states, SetupHook setup, InvokeHandler handler,
                         std::shared_ptr<EventSink> sink)
    : context_(std::move(context)), events_(std::make_shared<EventBus>()),
      runtime_(std::make_shared<AppRuntime>(context_.config.identifier,
                                            sink ? std::move(sink) : events_)),
      plugins_(std::move(plugins)), setup_(std::move(setup)), handler_(std::move(handler)) {
    runtime_->states = std::move(states);
    // It is inserted before the initialization loop, so the event plugin is initialized first and
    // `find_plugin` reaches it before any registered plugin.
    plugins_.insert(plugins_.begin(), make_event_plugin(events_));
    for (auto& p : plugins_)
        p->initialize(handle(), context_);
}

Application::~Application() {
    shutdown();
}

void Application::shutdown() {
    runtime_->shutdown();
}

Status Application::run_setup() {
    return setup_(handle());
}

Plugin* Application::find_plugin(std::string_view name) const {
    for (const auto& p : plugins_)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

void Application::invoke(CommandInvocation call) {
    // The resolver is copied before `call` is moved into `route`, so answer_escaped_exceptions
    // still holds it if routing throws.
    Resolver resolver = call.resolver;
    answer_escaped_exceptions(resolver, [&] { route(std::move(call)); });
}

void Application::route(CommandInvocation call) {
    const std::string name = call.message.command;
    if (!name.starts_with(plugin_prefix)) {
        // Copied before the call moves into the handler, since a false return still needs it for
        // the answer.
        Resolver resolver = call.resolver;
        if (!handler_(std::move(call)))
            respond_to_invoke(resolver, invoke_error_from_string("Command " + name + " not found"));
        return;
    }
    std::string_view rest = std::string_view(name).substr(plugin_prefix.size());
    std::size_t bar = rest.find('|');
    std::string_view plugin_name = rest.substr(0, bar);
    // "plugin:fs|read" gives plugin "fs" and command "read"; without a bar the whole rest is the
    // plugin name and the command is empty.
    std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);

    // The check uses the full name and runs before the plugin lookup, so an unauthorized call to
    // an unknown plugin gets the ACL refusal.
    auto allowed = context_.access.authorize(name, call.message.webview.window_label,
                                             call.message.webview.local_origin);
    if (!allowed) {
        reject(call, allowed.error());
        return;
    }
    Plugin* plugin = find_plugin(plugin_name);
    if (!plugin) {
        reject(call, "plugin " + std::string(plugin_name) + " not found");
        return;
    }
    plugin->invoke(command, std::move(call));
}

Builder::Builder()
    : setup_([](const ApplicationHandle&) { return success(); }),
      handler_([](CommandInvocation) { return false; }) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::event_sink(std::shared_ptr<EventSink> sink) {
    sink_ = std::move(sink);
    return *this;
}

Result<std::unique_ptr<Application>> Builder::build(ApplicationContext context) {
    if (context.config.identifier.empty())
        return error("the configuration has no identifier");
    // Plugins are compared pairwise by name in registration order, so the first duplicate pair is
    // the one reported.
    for (std::size_t i = 0; i < plugins_.size(); ++i)
        for (std::size_t j = i + 1; j < plugins_.size(); ++j)
            if (plugins_[i]->name() == plugins_[j]->name())
                return error("plugin " + std::string(plugins_[i]->name()) + " is registered twice");
    return std::make_unique<Application>(std::move(context), std::move(plugins_),
                                         std::move(states_), std::move(setup_), std::move(handler_),
                                         std::move(sink_));
}

} // namespace aerie
