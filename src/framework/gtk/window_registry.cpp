/*
 * Keeps the open windows as a list of label, window and view entries, guarded by one mutex. Every
 * lookup scans the list. add does not check for duplicates, so a label lookup finds the earliest
 * matching entry.
 */
#include "framework/gtk/window_registry.hpp"

#include <algorithm>

namespace aerie::gtk {

void WindowRegistry::add(std::string label, GtkWindow* window, WebKitWebView* view) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(label), window, view});
}

std::size_t WindowRegistry::remove(GtkWindow* window) {
    std::lock_guard lock(mutex_);
    // Removes every entry of that window. The count left is read under the same lock.
    std::erase_if(entries_, [&](const Entry& e) { return e.window == window; });
    return entries_.size();
}

// Takes no lock; it is called only from methods that already hold mutex_.
const WindowRegistry::Entry* WindowRegistry::find(std::string_view label) const {
    for (const auto& e : entries_)
        if (e.label == label)
            return &e;
    return nullptr;
}

GtkWindow* WindowRegistry::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Entry* entry = find(label);
    return entry ? entry->window : nullptr;
}

WebKitWebView* WindowRegistry::webview(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Entry* entry = find(label);
    return entry ? entry->view : nullptr;
}

std::optional<std::string> WindowRegistry::label_of(const WebKitWebView* view) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.view == view)
            return e.label;
    return std::nullopt;
}

WebKitWebView* WindowRegistry::first_webview() const {
    std::lock_guard lock(mutex_);
    // The front entry is the earliest added window still registered.
    return entries_.empty() ? nullptr : entries_.front().view;
}

} // namespace aerie::gtk
