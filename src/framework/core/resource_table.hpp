#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace aerie {

// Objects the page refers to by a number between calls (an update found by a check, an open
// line reader, an image). Safe on any thread.
class ResourceTable {
public:
    using Rid = std::uint32_t;

    template <class T> Rid add(std::shared_ptr<T> resource) {
        std::lock_guard lock(mutex_);
        Rid rid = next_++;
        resources_.emplace(rid, Entry{std::type_index(typeid(T)), std::move(resource)});
        return rid;
    }

    // The resource `rid` if it is of type T.
    template <class T> std::shared_ptr<T> get(Rid rid) const {
        std::lock_guard lock(mutex_);
        auto found = resources_.find(rid);
        if (found == resources_.end() || found->second.type != std::type_index(typeid(T)))
            return nullptr;
        return std::static_pointer_cast<T>(found->second.resource);
    }

    // Answers whether `rid` was there.
    bool close(Rid rid) {
        std::shared_ptr<void> released;
        std::lock_guard lock(mutex_);
        auto found = resources_.find(rid);
        if (found == resources_.end())
            return false;
        released = std::move(found->second.resource);
        resources_.erase(found);
        return true;
    }

    void clear() {
        std::map<Rid, Entry> released;
        std::lock_guard lock(mutex_);
        released.swap(resources_);
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> resource;
    };

    mutable std::mutex mutex_;
    std::map<Rid, Entry> resources_;
    Rid next_ = 1;
};

} // namespace aerie
