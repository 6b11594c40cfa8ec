#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace aerie::gtk {

// Lets `view` ask in the program's own words before its page is left while it asks to be kept
// (its beforeunload handler: unsaved edits), in place of WebKit's browser dialog: a question
// over `window` whose focused answer, taken by Enter or Escape, keeps the page; the page goes
// only by the explicit other answer. Closing, reloading and going to another page are told
// apart in its wording. Lives as long as the view.
void ask_before_leaving(WebKitWebView* view, GtkWindow* window, std::string product_name);

// The window is asked to close (its title bar's close button). The page's beforeunload
// handlers are run by the window host itself, not through WebKit's own close, which closes the
// page anyway when its web process takes more than a moment to start them; the window closes
// once they let it go or the user says so. While a question is open it is shown again; asked
// again while the page has not answered for a few seconds (or does not respond), it asks
// whether to close without the page's answer. False when `view` does not ask before leaving.
bool request_close(WebKitWebView* view);

} // namespace aerie::gtk
