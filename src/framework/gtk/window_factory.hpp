#pragma once

#include "framework/core/context.hpp"

#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace aerie::gtk {

// What every window shares: the web context, the scripts added to pages of the application's
// origin (in order), the icon and the product's name, which its questions use.
struct WindowParts {
    WebKitWebContext* web_context = nullptr;
    std::vector<std::string> page_scripts;
    const WindowIcon* icon = nullptr;
    std::string product_name;
    // The web view is driven by WebKitWebDriver, which answers the page's prompts itself.
    bool controlled_by_automation = false;
};

struct OpenedWindow {
    GtkWindow* window;
    WebKitWebView* view;
};

// Creates and shows a window with its web view, as `config` sets it up; loads no page yet.
OpenedWindow open_window(const WindowConfig& config, const WindowParts& parts);

} // namespace aerie::gtk
