#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace aerie {

// Managed states, keyed by type: each type is placed once and found by type. States are
// released in the reverse order of their placement. A state with a `shutdown()` member has it
// called when the application ends, before the task pool is joined, so that it can end what
// its tasks wait on (child processes, transfers, watchers).
class StateRegistry {
public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;
    StateRegistry(StateRegistry&&) = default;
    StateRegistry& operator=(StateRegistry&&) = default;

    ~StateRegistry() {
        while (!states_.empty())
            states_.pop_back();
    }

    // Places `state` unless a state of its type is already there; answers whether it was placed.
    template <class T> bool manage(std::shared_ptr<T> state) {
        if (find<T>())
            return false;
        if constexpr (requires(T & t) { t.shutdown(); })
            stops_.push_back([raw = state.get()] { raw->shutdown(); });
        states_.emplace_back(std::type_index(typeid(T)), std::move(state));
        return true;
    }

    template <class T> T* find() const {
        for (const auto& [type, state] : states_)
            if (type == std::type_index(typeid(T)))
                return static_cast<T*>(state.get());
        return nullptr;
    }

    // Calls every state's `shutdown()`, the last placed first.
    void shutdown() {
        for (auto it = stops_.rbegin(); it != stops_.rend(); ++it)
            (*it)();
        stops_.clear();
    }

private:
    std::vector<std::function<void()>> stops_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
};

} // namespace aerie
