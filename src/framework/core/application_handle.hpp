#pragma once

#include "framework/core/app_paths.hpp"
#include "framework/core/event_sink.hpp"
#include "framework/core/json.hpp"
#include "framework/core/resource_table.hpp"
#include "framework/core/result.hpp"
#include "framework/core/state_registry.hpp"
#include "framework/core/task_pool.hpp"
#include "framework/core/window_host.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace aerie {

// What one running application shares with every handle to it.
struct AppRuntime {
    AppRuntime(std::string identifier, std::shared_ptr<EventSink> sink)
        : paths(std::move(identifier)), events(std::move(sink)) {}

    // Ends the application's work: the states end what tasks wait on, then every task ends.
    // The task pool is the last member, so no task outlives the states it uses.
    void shutdown() {
        states.shutdown();
        tasks.shutdown();
        resources.clear();
    }

    AppPaths paths;
    std::shared_ptr<EventSink> events;
    // Set by the toolkit host before the first call is served; null without a window.
    std::atomic<WindowHost*> window_host{nullptr};
    ResourceTable resources;
    StateRegistry states;
    TaskPool tasks;
};

// The framework's handle to the running application: emits events, finds managed states,
// resolves the application's folders and runs tasks. Cheap to copy; safe on any thread.
class ApplicationHandle {
public:
    ApplicationHandle() = default;
    explicit ApplicationHandle(std::shared_ptr<AppRuntime> runtime)
        : runtime_(std::move(runtime)) {}

    // Sends `event` with `payload` to every listener of the page. The page receives it on
    // the main thread, in emit order.
    // A record's members arrive in the order the `OrderedJson` holds them; a `Json` payload's
    // keys arrive in ascending order.
    Status emit(std::string_view event, const OrderedJson& payload) const;
    Status emit(std::string_view event, const Json& payload) const {
        return emit(event, to_ordered(payload));
    }
    Status emit(std::string_view event, std::nullptr_t) const {
        return emit(event, OrderedJson(nullptr));
    }
    // Sends `event` as one of the events of `flow` (see `EventFlow`), which keep their order
    // and are paced by the pages that take them.
    Status emit_in_flow(std::string_view event, const OrderedJson& payload,
                        const std::shared_ptr<FlowAccount>& flow) const;

    // The managed state of type T. Start-up places every state before the first command, so
    // a missing state is a broken build and ends the process.
    template <class T> T& state() const {
        if (T* found = runtime_->states.find<T>())
            return *found;
        std::fprintf(stderr, "state not managed: %s\n", typeid(T).name());
        std::abort();
    }

    template <class T> T* try_state() const { return runtime_->states.find<T>(); }

    const AppPaths& paths() const { return runtime_->paths; }
    Result<std::filesystem::path> app_data_dir() const { return runtime_->paths.data_dir(); }

    TaskPool& tasks() const { return runtime_->tasks; }

    // Objects the page holds by number (see `ResourceTable`).
    ResourceTable& resources() const { return runtime_->resources; }

    // The toolkit host, or null when the application runs without a window (as in tests).
    WindowHost* window_host() const { return runtime_->window_host.load(); }

    bool valid() const { return runtime_ != nullptr; }

private:
    std::shared_ptr<AppRuntime> runtime_;
};

} // namespace aerie
