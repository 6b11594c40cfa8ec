#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace aerie::gtk {

// The open windows by label, each with its one web view. Changed on the main thread only;
// lookups are safe from any thread, but the objects found are touched on the main thread.
class WindowRegistry {
public:
    void add(std::string label, GtkWindow* window, WebKitWebView* view);
    // Forgets the window; answers how many remain open.
    std::size_t remove(GtkWindow* window);

    GtkWindow* window(std::string_view label) const;
    WebKitWebView* webview(std::string_view label) const;
    std::optional<std::string> label_of(const WebKitWebView* view) const;
    // The web view of the first window, which automation drives.
    WebKitWebView* first_webview() const;

private:
    struct Entry {
        std::string label;
        GtkWindow* window;
        WebKitWebView* view;
    };

    const Entry* find(std::string_view label) const;

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace aerie::gtk
