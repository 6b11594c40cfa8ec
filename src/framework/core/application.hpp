#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/context.hpp"
#include "framework/core/event_bus.hpp"
#include "framework/core/invocation.hpp"
#include "framework/core/plugin.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace aerie {

// Runs once when the application starts, on the main thread, before the first call is served.
using SetupHook = std::function<Status(const ApplicationHandle&)>;
// Takes every call whose name does not begin with "plugin:"; answers whether it serves it.
using InvokeHandler = std::function<bool(CommandInvocation)>;

// A built application: its context, plugins, managed states and call routing. The toolkit
// host (window, page, event loop) runs it.
class Application {
public:
    Application(ApplicationContext context, std::vector<std::unique_ptr<Plugin>> plugins,
                StateRegistry states, SetupHook setup, InvokeHandler handler,
                std::shared_ptr<EventSink> sink);
    ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    ApplicationHandle handle() const { return ApplicationHandle(runtime_); }
    const ApplicationContext& context() const { return context_; }
    EventBus& events() { return *events_; }

    // Routes one call: a framework command through the access check to its plugin, any other
    // name to the invoke handler. Every call is answered exactly once.
    void invoke(CommandInvocation call);

    Status run_setup();

    // Called by the toolkit host when it starts and, with null, when it ends.
    void attach_window_host(WindowHost* host) { runtime_->window_host.store(host); }

    // Ends the states' work and joins every task. Called once when the event loop ends.
    void shutdown();

private:
    void route(CommandInvocation call);
    Plugin* find_plugin(std::string_view name) const;

    ApplicationContext context_;
    std::shared_ptr<EventBus> events_;
    std::shared_ptr<AppRuntime> runtime_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    InvokeHandler handler_;
};

// Assembles an application: plugins in registration order, managed states by type, the
// setup hook and the invoke handler.
class Builder {
public:
    Builder();

    Builder& plugin(std::unique_ptr<Plugin> plugin);

    // Places a managed state; a second state of the same type is ignored.
    template <class T> Builder& manage(std::shared_ptr<T> state) {
        states_.manage(std::move(state));
        return *this;
    }

    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);

    // Sends emitted events to `sink` in place of the page's listeners (test pages use this).
    Builder& event_sink(std::shared_ptr<EventSink> sink);

    Result<std::unique_ptr<Application>> build(ApplicationContext context);

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    StateRegistry states_;
    SetupHook setup_;
    InvokeHandler handler_;
    std::shared_ptr<EventSink> sink_;
};

} // namespace aerie
