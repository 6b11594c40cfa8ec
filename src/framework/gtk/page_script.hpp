#pragma once

#include <string>
#include <string_view>

namespace aerie::gtk {

// The framework's own script for a page of the application's origin shown in the web view
// `webview_label`: defines `window.__AERIE_INTERNALS__` (invoke, callbacks, metadata) and the
// global API object `window.__AERIE__` (core and event), over the channel that the
// web-process extension gives such documents.
std::string core_page_script(std::string_view webview_label);

} // namespace aerie::gtk
